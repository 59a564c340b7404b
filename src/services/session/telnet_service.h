#pragma once

#include "core/clock.h"
#include "services/session/ssh_session.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// Runs telnet sessions: a plain TCP connection on which every option the server offers or asks for
// is refused, so the link stays a network virtual terminal. What the server sends is shown in the
// terminal and added to the session's output (so recordings see it); typed text is sent as UTF-8.
// Status lines are fixed English. It fills the session record its caller made and never throws to
// that caller. One service lives for the whole run, on the UI thread.
class TelnetService {
public:
    using CommandCallback = std::function<void(SSHSession &session, const QString &line)>;
    using InputCallback = std::function<void(SSHSession &session, const QString &text)>;
    using StateCallback = std::function<void(SessionState state)>;

    explicit TelnetService(Clock &clock = Clock::system());
    ~TelnetService();
    TelnetService(const TelnetService &) = delete;
    TelnetService &operator=(const TelnetService &) = delete;

    // Connects the session; completes when it is connected or has failed. onCommand gets each typed
    // command line, onInput the typed text (to send it on), onStateChange each new state. A session
    // the user closed meanwhile is left as it is. Connecting again replaces the earlier connection.
    QCoro::Task<void> connect(std::shared_ptr<SSHSession> session, CommandCallback onCommand, InputCallback onInput,
                              StateCallback onStateChange);

private:
    struct Run;

    bool isCurrent(const std::shared_ptr<Run> &run) const;
    void onText(const std::shared_ptr<Run> &run, const QString &text);
    void onEnd(const std::shared_ptr<Run> &run, const QString &error);
    // Ends the connect or the connection in `state` with its line, unless the user closed the session.
    void finish(const std::shared_ptr<Run> &run, SessionState state, const std::optional<QString> &error,
                const QString &line);
    void setState(const std::shared_ptr<Run> &run, SessionState state);

    Clock &m_clock;
    // The latest connect of each session (by id); what older ones report is dropped.
    QHash<QString, std::weak_ptr<Run>> m_runs;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The lines a telnet session writes into its terminal.
QString telnetConnectingLines(const QString &host, qint64 port);
QString telnetClosedLine();
QString telnetErrorLine(const QString &error);
QString telnetConnectFailedLine(const QString &error);

}  // namespace qo
