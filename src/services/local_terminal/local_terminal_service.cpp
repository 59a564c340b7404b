#include "services/local_terminal/local_terminal_service.h"

#include "platform/terminal/session_terminal.h"
#include "services/local_terminal/linux_shell_resolver.h"
#include "services/local_terminal/local_terminal_prefs.h"
#include "services/session/terminal_command_tracker.h"

#include <QDir>

#include <algorithm>

namespace qo {

namespace {

QString failureText(const std::exception &e) {
    if (const auto *ptyError = dynamic_cast<const PtyError *>(&e)) return ptyError->text();
    return QString::fromUtf8(e.what());
}

}  // namespace

LocalTerminalService::LocalTerminalService(ShellResolverFunction shellResolver, PtySpawnFunction spawn,
                                           WorkingDirectoryFunction workingDirectory, Clock &clock)
    : m_shellResolver(std::move(shellResolver)),
      m_spawn(std::move(spawn)),
      m_workingDirectory(workingDirectory ? std::move(workingDirectory) : defaultWorkingDirectory),
      m_clock(clock) {}

LocalTerminalService::~LocalTerminalService() { *m_alive = false; }

QString LocalTerminalService::defaultWorkingDirectory() {
    const QString home = QDir::homePath();
    return home.isEmpty() ? QDir::rootPath() : home;
}

LocalTerminalService::ShellResolverFunction LocalTerminalService::storedChoiceResolver(LocalTerminalPrefs prefs) {
    return [prefs = std::move(prefs)] { return platformShellResolver()->resolve(prefs.shell()); };
}

QCoro::Task<void> LocalTerminalService::connect(std::shared_ptr<SSHSession> session, CommandHandler onCommand,
                                                InputHandler onInput, StateHandler onStateChange) {
    // A shell left from before (a reconnect) goes first; its later exit is no longer the session's.
    if (const auto previous = std::exchange(session->kill, nullptr)) previous();
    session->exitCode.reset();
    session->state = SessionState::connecting;
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QString> failure;
    try {
        if (onStateChange) onStateChange(SessionState::connecting);
        const ResolvedShell shell = m_shellResolver();
        SessionTerminal &terminal = *session->terminal;
        // A terminal not laid out yet starts the shell at 80x24; its first resize sets the real size.
        const int columns = terminal.columns() < 1 ? 80 : terminal.columns();
        const int rows = terminal.rows() < 1 ? 24 : terminal.rows();
        const QString folder = m_workingDirectory();

        // The task is made in a statement of its own: g++ 12 destroys a temporary argument of a
        // coroutine called inside a co_await expression twice.
        auto spawning = m_spawn(PtySpawnRequest{shell.executable, shell.arguments, folder, columns, rows});
        const std::shared_ptr<PtyBackend> backend = co_await std::move(spawning);
        if (session->closedByUser() || !*alive) {
            // Closed while the shell was starting: it goes at once and the session stays as it was left.
            backend->kill();
            co_return;
        }

        auto connection = std::make_shared<LocalShellConnection>(backend);
        session->kill = [connection] { connection->kill(); };
        setCurrent(session, connection);

        session->state = SessionState::connected;
        session->connectedAt = m_clock.nowLocal();
        if (onStateChange) onStateChange(SessionState::connected);

        const std::weak_ptr<LocalShellConnection> weakConnection = connection;
        session->stdinWriter = [weakConnection](const QString &text) {
            if (const auto c = weakConnection.lock()) c->writeInput(text);
        };

        // What the user types passes the command tracker, then goes to the central dispatcher, which
        // sends it on through the session's writer (or to a broadcast group).
        const std::weak_ptr<SSHSession> weakSession = session;
        auto tracker = std::make_shared<TerminalCommandTracker>();
        terminal.onInput = [weakSession, tracker, onCommand, onInput](const QString &text) {
            const auto s = weakSession.lock();
            if (!s) return;
            for (const QString &line : tracker->feed(text)) {
                if (onCommand) onCommand(*s, line);
            }
            if (onInput) onInput(*s, text);
        };
        terminal.onResize = [weakConnection](int newColumns, int newRows, int, int) {
            if (const auto c = weakConnection.lock()) c->resize(newColumns, newRows);
        };

        const LocalShellConnection *key = connection.get();
        connection->start(
            [weakSession](const QString &text) {
                if (const auto s = weakSession.lock()) {
                    s->terminal->write(text);
                    s->emitOutput(text);
                }
            },
            [this, alive, weakSession, key, onStateChange](int code) {
                const auto s = weakSession.lock();
                if (*alive && s) onShellExit(*s, key, code, onStateChange);
            });
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (failure) {
        session->state = SessionState::error;
        session->error = *failure;
        session->terminal->write(localTerminalFailedLine(*failure));
        if (onStateChange) onStateChange(SessionState::error);
    }
}

void LocalTerminalService::onShellExit(SSHSession &session, const LocalShellConnection *connection, int code,
                                       const StateHandler &onStateChange) {
    if (!takeIfCurrent(session, connection) || session.closedByUser()) return;
    session.state = SessionState::disconnected;
    session.exitCode = code;
    session.terminal->write(localShellExitLine(code));
    if (onStateChange) onStateChange(SessionState::disconnected);
}

void LocalTerminalService::setCurrent(const std::shared_ptr<SSHSession> &session,
                                      std::shared_ptr<LocalShellConnection> connection) {
    std::erase_if(m_current, [&](const Current &c) {
        const auto s = c.session.lock();
        return !s || s == session;
    });
    m_current.push_back({session, std::move(connection)});
}

bool LocalTerminalService::takeIfCurrent(const SSHSession &session, const LocalShellConnection *connection) {
    const auto it = std::find_if(m_current.begin(), m_current.end(), [&](const Current &c) {
        return c.session.lock().get() == &session && c.connection.get() == connection;
    });
    if (it == m_current.end()) return false;
    m_current.erase(it);
    return true;
}

std::shared_ptr<PtyBackend> LocalTerminalService::currentBackend(const SSHSession &session) const {
    for (const Current &c : m_current) {
        if (c.session.lock().get() == &session) return c.connection->backend();
    }
    return nullptr;
}

}  // namespace qo
