#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "platform/pty/pty_backend.h"
#include "services/local_terminal/local_shell_choice.h"
#include "services/local_terminal/local_shell_connection.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qo {

class LocalTerminalPrefs;
class SessionTerminal;

// The states a session moves through, in the session record's order.
enum class LocalSessionState { connecting, connected, disconnected, error };

// The session record as the local terminal service reads and writes it. The live session record
// implements it (its fields have the same names); tests use a record of their own.
class LocalTerminalSession {
public:
    virtual ~LocalTerminalSession() = default;

    virtual SessionTerminal &terminal() = 0;
    // The user closed the session: nothing may change it any more.
    virtual bool closedByUser() const = 0;
    // The hook that tears down the session's transport; empty when there is none.
    virtual std::function<void()> kill() const = 0;
    virtual void setKill(std::function<void()> kill) = 0;
    virtual void setExitCode(std::optional<int> code) = 0;
    virtual void setState(LocalSessionState state) = 0;
    virtual void setError(const QString &text) = 0;
    virtual void setConnectedAt(const DateTime &time) = 0;
    virtual void setStdinWriter(std::function<void(const QString &text)> writer) = 0;
    // Adds text to the session's output stream (recordings and other listeners read it).
    virtual void emitOutput(const QString &text) = 0;
};

// Runs sessions whose connection stands for the own machine: starts the chosen shell on a pseudo
// terminal, feeds its output into the session's terminal, sends typed text and size changes to it,
// and reports the session's state through the callbacks every session engine gets.
class LocalTerminalService {
public:
    using ShellResolverFunction = std::function<ResolvedShell()>;
    using WorkingDirectoryFunction = std::function<QString()>;
    // Rebuilds typed command lines from terminal input: a new one per connect.
    using CommandTracker = std::function<QStringList(const QString &typed)>;
    using CommandTrackerFactory = std::function<CommandTracker()>;

    using CommandHandler = std::function<void(LocalTerminalSession &session, const QString &command)>;
    using InputHandler = std::function<void(LocalTerminalSession &session, const QString &text)>;
    using StateHandler = std::function<void(LocalSessionState state)>;

    LocalTerminalService(ShellResolverFunction shellResolver, PtySpawnFunction spawn, CommandTrackerFactory trackers,
                         WorkingDirectoryFunction workingDirectory = defaultWorkingDirectory, Clock &clock = Clock::system());

    // The folder a shell starts in: the home folder, or "/" when there is none.
    static QString defaultWorkingDirectory();
    // The shell of the stored choice on this machine, resolved anew at every call so that a changed
    // setting applies to the next session.
    static ShellResolverFunction storedChoiceResolver(LocalTerminalPrefs prefs);

    // Starts the shell for the session; completes once it runs or has failed, not when it ends.
    // Never throws: a failure puts the session in error with the reason in its terminal.
    QCoro::Task<void> connect(std::shared_ptr<LocalTerminalSession> session, CommandHandler onCommand,
                              InputHandler onInput, StateHandler onStateChange);

    // The shell currently running for a session, if any (a reconnect replaces it).
    std::shared_ptr<PtyBackend> currentBackend(const LocalTerminalSession &session) const;

    ~LocalTerminalService();
    LocalTerminalService(const LocalTerminalService &) = delete;
    LocalTerminalService &operator=(const LocalTerminalService &) = delete;

private:
    struct Current {
        std::weak_ptr<LocalTerminalSession> session;
        std::shared_ptr<LocalShellConnection> connection;
    };
    void setCurrent(const std::shared_ptr<LocalTerminalSession> &session, std::shared_ptr<LocalShellConnection> connection);
    // Takes the connection out when it is still the session's current one; tells whether it was.
    bool takeIfCurrent(const LocalTerminalSession &session, const LocalShellConnection *connection);
    void onShellExit(const std::shared_ptr<LocalTerminalSession> &session, const LocalShellConnection *connection,
                     int code, const StateHandler &onStateChange);

    ShellResolverFunction m_shellResolver;
    PtySpawnFunction m_spawn;
    CommandTrackerFactory m_trackers;
    WorkingDirectoryFunction m_workingDirectory;
    Clock &m_clock;
    // The shell running for each session; an entry goes when its shell is reported ended, when it is
    // replaced, or with its session.
    std::vector<Current> m_current;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
