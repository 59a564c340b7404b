#include "services/local_terminal/local_terminal_launcher.h"

#include "l10n/app_localizations.h"
#include "platform/pty/unix_pty_backend.h"
#include "platform/ssh/ssh_client.h"
#include "services/local_terminal/linux_shell_resolver.h"
#include "services/local_terminal/local_sshd_probe.h"
#include "services/session/ssh_session.h"

#include <QSysInfo>

#include <stdexcept>

namespace qo {

LocalTerminalLauncher::LocalTerminalLauncher(LocalTerminalPrefs prefs, SessionOpener sessionOpener,
                                             Collaborators collaborators)
    : m_prefs(std::move(prefs)), m_sessionOpener(std::move(sessionOpener)), m_collaborators(std::move(collaborators)) {
    Collaborators &c = m_collaborators;
    if (!c.available) c.available = [] { return UnixPtyBackend::isAvailable(); };
    if (!c.probeSshd) c.probeSshd = [] { return probeLocalSshd(); };
    if (!c.notify) c.notify = [](QObject *, const QString &) {};
    if (!c.runRemote) c.runRemote = runRemoteCommand;
    if (!c.hostname) c.hostname = [] { return QSysInfo::machineHostName(); };
    if (!c.username) {
        c.username = [] {
            if (qEnvironmentVariableIsSet("USERNAME")) return qEnvironmentVariable("USERNAME");
            return qEnvironmentVariable("USER", QStringLiteral(""));
        };
    }
    if (!c.shellResolver) c.shellResolver = [] { return platformShellResolver(); };
}

bool LocalTerminalLauncher::isAvailable() const { return m_collaborators.available(); }

std::unique_ptr<ShellResolver> LocalTerminalLauncher::shellResolver() const { return m_collaborators.shellResolver(); }

SSHConnection LocalTerminalLauncher::localConnection(const QString &title) const {
    // The Windows id on every platform: notes and journal entries kept for the own machine stay
    // with it, and a data set moved between machines still finds them.
    SSHConnection connection;
    connection.id = kLocalWindowsId;
    connection.name = title;
    connection.host = QStringLiteral("localhost");
    connection.port = 0;
    connection.username = m_collaborators.username();
    connection.protocol = ConnectionProtocol::local;
    return connection;
}

QCoro::Task<std::shared_ptr<SSHSession>> LocalTerminalLauncher::launch(QObject *context) {
    const auto texts = AppLocalizations::of(context);
    // The task is made in a statement of its own: g++ 12 destroys a temporary argument of a
    // coroutine called inside a co_await expression twice.
    auto opening = m_sessionOpener(context, localConnection(texts->localTerminalTitle()));
    co_return co_await std::move(opening);
}

QCoro::Task<SshExecResult> runRemoteCommand(std::shared_ptr<SSHSession> session, QString command) {
    if (!session || !session->client) throw std::logic_error("No SSH client");
    // The client stays alive for the command even if the session lets go of it meanwhile.
    const std::shared_ptr<SshClient> client = session->client;
    auto running = client->exec(std::move(command));
    co_return co_await std::move(running);
}

}  // namespace qo
