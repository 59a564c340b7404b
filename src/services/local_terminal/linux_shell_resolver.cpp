#include "services/local_terminal/linux_shell_resolver.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include <pwd.h>
#include <unistd.h>

namespace qo {

namespace {

const QString kPowerShellArgument = QStringLiteral("-NoLogo");

LocalShellChoice choiceForProgram(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    if (name == u"bash") return LocalShellChoice::bash;
    if (name == u"sh") return LocalShellChoice::sh;
    if (name == u"pwsh") return LocalShellChoice::pwsh;
    // Any other login shell (zsh, fish, ...) has no member of its own.
    return LocalShellChoice::automatic;
}

QString accountShell() {
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_shell) {
        return QString::fromLocal8Bit(entry->pw_shell);
    }
    return {};
}

}  // namespace

LinuxShellResolver::LinuxShellResolver(Environment environment, std::function<bool(const QString &)> isExecutable,
                                       QString loginShell)
    : m_environment(std::move(environment)),
      m_isExecutable(std::move(isExecutable)),
      m_loginShell(std::move(loginShell)) {}

QString LinuxShellResolver::shPath() { return QStringLiteral("/bin/sh"); }

std::optional<QString> LinuxShellResolver::findOnPath(const QString &program) const {
    for (const QString &part : m_environment.value(QStringLiteral("PATH")).split(u':')) {
        // An empty or relative entry would start whatever lies in the current folder: skip it.
        QString entry = part.trimmed();
        while (entry.size() > 1 && entry.endsWith(u'/')) entry.chop(1);
        if (!entry.startsWith(u'/')) continue;
        const QString candidate = (entry == u"/" ? QString() : entry) + u'/' + program;
        if (m_isExecutable(candidate)) return candidate;
    }
    return std::nullopt;
}

QString LinuxShellResolver::loginShellPath() const {
    for (const QString &candidate : {m_loginShell, m_environment.value(QStringLiteral("SHELL"))}) {
        // Accounts that may not log in carry nologin or false as their shell.
        const QString name = QFileInfo(candidate).fileName();
        if (candidate.startsWith(u'/') && name != u"nologin" && name != u"false" && m_isExecutable(candidate)) {
            return candidate;
        }
    }
    return shPath();
}

std::optional<QString> LinuxShellResolver::bashPath() const { return findOnPath(QStringLiteral("bash")); }

std::optional<QString> LinuxShellResolver::pwshPath() const { return findOnPath(QStringLiteral("pwsh")); }

ResolvedShell LinuxShellResolver::resolve(LocalShellChoice choice) const {
    switch (choice) {
        case LocalShellChoice::pwsh:
            if (const auto path = pwshPath()) return {*path, {kPowerShellArgument}, LocalShellChoice::pwsh};
            break;
        case LocalShellChoice::bash:
            if (const auto path = bashPath()) return {*path, {}, LocalShellChoice::bash};
            break;
        case LocalShellChoice::sh:
            return {shPath(), {}, LocalShellChoice::sh};
        case LocalShellChoice::automatic:
        case LocalShellChoice::windowsPowerShell:
        case LocalShellChoice::cmd:
        case LocalShellChoice::wsl:
            break;
    }
    const QString login = loginShellPath();
    const LocalShellChoice resolved = choiceForProgram(login);
    return {login, resolved == LocalShellChoice::pwsh ? QStringList{kPowerShellArgument} : QStringList{}, resolved};
}

QList<LocalShellChoice> LinuxShellResolver::available() const {
    QList<LocalShellChoice> out{LocalShellChoice::automatic};
    if (bashPath()) out << LocalShellChoice::bash;
    out << LocalShellChoice::sh;
    if (pwshPath()) out << LocalShellChoice::pwsh;
    return out;
}

std::unique_ptr<ShellResolver> platformShellResolver() {
    LinuxShellResolver::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys()) environment.insert(key, system.value(key));
    return std::make_unique<LinuxShellResolver>(
        std::move(environment),
        [](const QString &path) {
            const QFileInfo info(path);
            return info.isFile() && info.isExecutable();
        },
        accountShell());
}

}  // namespace qo
