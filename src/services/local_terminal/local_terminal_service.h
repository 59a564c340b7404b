#pragma once

#include "core/clock.h"
#include "platform/pty/pty_backend.h"
#include "services/local_terminal/local_shell_choice.h"
#include "services/local_terminal/local_shell_connection.h"
#include "services/session/ssh_session.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace qo {

class LocalTerminalPrefs;

// Runs sessions whose connection stands for the own machine: starts the chosen shell on a pseudo
// terminal, feeds its output into the session's terminal, sends typed text and size changes to it,
// and reports the session's state through the callbacks every session engine gets.
class LocalTerminalService {
public:
    using ShellResolverFunction = std::function<ResolvedShell()>;
    using WorkingDirectoryFunction = std::function<QString()>;

    // A completed typed command line; the typed text (for the central keystroke dispatcher); the
    // session's new state, after every change.
    using CommandHandler = std::function<void(SSHSession &session, const QString &command)>;
    using InputHandler = std::function<void(SSHSession &session, const QString &text)>;
    using StateHandler = std::function<void(SessionState state)>;

    LocalTerminalService(ShellResolverFunction shellResolver, PtySpawnFunction spawn,
                         WorkingDirectoryFunction workingDirectory = defaultWorkingDirectory,
                         Clock &clock = Clock::system());

    // The folder a shell starts in: the home folder, or "/" when there is none.
    static QString defaultWorkingDirectory();
    // The shell of the stored choice on this machine, resolved anew at every call so that a changed
    // setting applies to the next session.
    static ShellResolverFunction storedChoiceResolver(LocalTerminalPrefs prefs);

    // Starts the shell for the session; completes once it runs or has failed, not when it ends.
    // Never throws: a failure puts the session in error with the reason in its terminal.
    QCoro::Task<void> connect(std::shared_ptr<SSHSession> session, CommandHandler onCommand, InputHandler onInput,
                              StateHandler onStateChange);

    // The shell currently running for a session, if any (a reconnect replaces it).
    std::shared_ptr<PtyBackend> currentBackend(const SSHSession &session) const;

    ~LocalTerminalService();
    LocalTerminalService(const LocalTerminalService &) = delete;
    LocalTerminalService &operator=(const LocalTerminalService &) = delete;

private:
    struct Current {
        std::weak_ptr<SSHSession> session;
        std::shared_ptr<LocalShellConnection> connection;
    };
    void setCurrent(const std::shared_ptr<SSHSession> &session, std::shared_ptr<LocalShellConnection> connection);
    // Takes the connection out when it is still the session's current one; tells whether it was.
    bool takeIfCurrent(const SSHSession &session, const LocalShellConnection *connection);
    void onShellExit(SSHSession &session, const LocalShellConnection *connection, int code,
                     const StateHandler &onStateChange);

    ShellResolverFunction m_shellResolver;
    PtySpawnFunction m_spawn;
    WorkingDirectoryFunction m_workingDirectory;
    Clock &m_clock;
    // The shell running for each session; an entry goes when its shell is reported ended, when it is
    // replaced, or with its session.
    std::vector<Current> m_current;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
