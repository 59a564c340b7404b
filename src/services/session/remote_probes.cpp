#include "services/session/remote_probes.h"

#include "core/with_timeout.h"
#include "platform/ssh/ssh_client.h"
#include "utils/shell/shell_quote.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

namespace qo {

RemoteCommandRunner sshExecRunner(SshClient *client) {
    QPointer<SshClient> guard(client);
    return [guard](QString command) -> QCoro::Task<QString> {
        if (!guard) throw SshError(SshErrorKind::disconnected, QStringLiteral("The connection is gone"));
        auto running = guard->exec(command);
        const SshExecResult result = co_await std::move(running);
        co_return QString::fromUtf8(result.out + result.err);
    };
}

namespace RemoteProbes {

namespace {

TmuxInstallFamily familyOf(const std::optional<QString> &packageManager, const std::optional<QString> &system) {
    if (packageManager) {
        static const std::pair<const char *, TmuxInstallFamily> kManagers[] = {
            {"apt-get", TmuxInstallFamily::debian}, {"apt", TmuxInstallFamily::debian},
            {"dnf", TmuxInstallFamily::fedora},     {"yum", TmuxInstallFamily::rhel},
            {"pacman", TmuxInstallFamily::arch},    {"apk", TmuxInstallFamily::alpine},
            {"zypper", TmuxInstallFamily::suse},    {"brew", TmuxInstallFamily::macos},
            {"pkg", TmuxInstallFamily::bsd},
        };
        for (const auto &[name, family] : kManagers) {
            if (*packageManager == QLatin1String(name)) return family;
        }
    }
    const QString os = system.value_or(QString()).toLower();
    if (os.contains(QLatin1String("darwin"))) return TmuxInstallFamily::macos;
    if (os.contains(QLatin1String("bsd")) || os.contains(QLatin1String("dragonfly"))) return TmuxInstallFamily::bsd;
    return TmuxInstallFamily::unknown;
}

// The trimmed value after `prefix` on the first line that has a non-empty one.
void takeFirstValue(const QString &line, QLatin1String prefix, std::optional<QString> &slot) {
    if (slot || !line.startsWith(prefix)) return;
    const QString value = line.mid(prefix.size()).trimmed();
    if (!value.isEmpty()) slot = value;
}

template <typename T>
QCoro::Task<std::optional<T>> runProbe(RemoteCommandRunner run, QString command, Clock &clock,
                                       std::optional<T> (*parse)(const QString &)) {
    try {
        auto running = run(command);
        auto bounded = withTimeout(clock, kProbeTimeout, std::move(running));
        const std::optional<QString> output = co_await std::move(bounded);
        if (!output) co_return std::nullopt;
        co_return parse(*output);
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace

QByteArray cwdHookFileContent() {
    return QByteArrayLiteral(
        "__qo_cwd(){ printf \"\\033]7;file://%s%s\\033\\\\\" \"${HOST:-$HOSTNAME}\" \"$PWD\"; }; "
        "PROMPT_COMMAND=\"__qo_cwd${PROMPT_COMMAND:+;$PROMPT_COMMAND}\"; precmd_functions+=(__qo_cwd)\n");
}

QString cwdHookSourceLine() { return QStringLiteral(" . ~/") + QLatin1String(kCwdHookFileName) + QLatin1Char('\n'); }

QString tmuxProbeCommand() {
    return QStringLiteral(
        "command -v tmux >/dev/null 2>&1 && echo tmux=yes || echo tmux=no; for m in apt-get dnf yum pacman apk zypper "
        "brew pkg; do command -v $m >/dev/null 2>&1 && { echo pm=$m; break; }; done; echo os=$(uname -s 2>/dev/null)");
}

QString kelpoProbeCommand() {
    return QStringLiteral("command -v kelpo >/dev/null 2>&1 && echo kelpo=yes || echo kelpo=no");
}

std::optional<QString> tmuxAttachCommand(const SSHConnection &connection) {
    if (!connection.tmuxAutoAttach) return std::nullopt;
    const QString name = connection.tmuxSessionName.value_or(QString()).trimmed();
    if (!name.isEmpty()) return QStringLiteral(" tmux new -As ") + singleQuote(name);
    return QStringLiteral(" tmux attach 2>/dev/null || tmux new");
}

std::optional<TmuxProbeResult> parseTmuxProbe(const QString &text) {
    std::optional<bool> found;
    std::optional<QString> packageManager;
    std::optional<QString> system;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line == QLatin1String("tmux=yes")) found = true;
        if (line == QLatin1String("tmux=no")) found = false;
        takeFirstValue(line, QLatin1String("pm="), packageManager);
        takeFirstValue(line, QLatin1String("os="), system);
    }
    if (!found) return std::nullopt;
    return TmuxProbeResult{*found, familyOf(packageManager, system)};
}

std::optional<KelpoProbeResult> parseKelpoProbe(const QString &text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line == QLatin1String("kelpo=yes")) return kKelpoFound;
        if (line == QLatin1String("kelpo=no")) return kKelpoNotFound;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<TmuxProbeResult>> probeTmux(RemoteCommandRunner run, Clock &clock) {
    return runProbe<TmuxProbeResult>(std::move(run), tmuxProbeCommand(), clock, &parseTmuxProbe);
}

QCoro::Task<std::optional<KelpoProbeResult>> probeKelpo(RemoteCommandRunner run, Clock &clock) {
    return runProbe<KelpoProbeResult>(std::move(run), kelpoProbeCommand(), clock, &parseKelpoProbe);
}

}  // namespace RemoteProbes

}  // namespace qo
