#include "services/session/telnet_service.h"

#include "platform/net/net_error.h"
#include "services/session/telnet_link.h"
#include "services/session/terminal_command_tracker.h"
#include "services/session/terminal_messages.h"

#include <QCoroTask>

namespace qo {

namespace {

// The link may be let go inside one of its own signals, so it is deleted from the event loop.
struct DeleteLater {
    void operator()(TelnetLink *link) const {
        link->destroy();
        link->deleteLater();
    }
};

}  // namespace

QString telnetConnectingLines(const QString &host, qint64 port) {
    return QStringLiteral("Telnet connecting to ") + host + QLatin1Char(':') + QString::number(port) +
           QStringLiteral("...\r\n\x1b[33m[plaintext \u2014 do NOT enter sensitive credentials over public "
                          "networks]\x1b[0m\r\n");
}

QString telnetClosedLine() { return framedStatusLine(QStringLiteral("Telnet connection closed")); }

QString telnetErrorLine(const QString &error) { return framedStatusLine(QStringLiteral("Telnet error: ") + error); }

QString telnetConnectFailedLine(const QString &error) {
    return framedStatusLine(QStringLiteral("Telnet connection failed: ") + error);
}

// One connect of one session.
struct TelnetService::Run {
    std::weak_ptr<SSHSession> session;
    CommandCallback onCommand;
    InputCallback onInput;
    StateCallback onStateChange;
    std::unique_ptr<TelnetLink, DeleteLater> link;
    TerminalCommandTracker tracker;
};

TelnetService::TelnetService(Clock &clock) : m_clock(clock) {}

TelnetService::~TelnetService() = default;

bool TelnetService::isCurrent(const std::shared_ptr<Run> &run) const {
    const auto session = run->session.lock();
    return session && m_runs.value(session->id).lock() == run;
}

void TelnetService::setState(const std::shared_ptr<Run> &run, SessionState state) {
    if (const auto session = run->session.lock()) session->state = state;
    if (run->onStateChange) run->onStateChange(state);
}

QCoro::Task<void> TelnetService::connect(std::shared_ptr<SSHSession> session, CommandCallback onCommand,
                                         InputCallback onInput, StateCallback onStateChange) {
    auto run = std::make_shared<Run>();
    run->session = session;
    run->onCommand = std::move(onCommand);
    run->onInput = std::move(onInput);
    run->onStateChange = std::move(onStateChange);
    // An earlier connection of this record can no longer be reached once its writer and kill hook
    // are replaced, so it ends here.
    if (const auto earlier = m_runs.value(session->id).lock()) earlier->link.reset();
    m_runs.insert(session->id, run);

    setState(run, SessionState::connecting);
    const SSHConnection &connection = session->connection;
    session->terminal->write(telnetConnectingLines(connection.host, connection.port));

    run->link.reset(new TelnetLink(m_clock));
    const std::weak_ptr<Run> weakRun = run;
    // The links outlive the service only at the program's end; what they report then is dropped.
    const std::weak_ptr<bool> alive = m_alive;
    QObject::connect(run->link.get(), &TelnetLink::textReceived, run->link.get(),
                     [this, weakRun, alive](const QString &text) {
                         const auto r = weakRun.lock();
                         if (r && alive.lock()) onText(r, text);
                     });
    QObject::connect(run->link.get(), &TelnetLink::ended, run->link.get(), [this, weakRun, alive] {
        const auto r = weakRun.lock();
        if (r && alive.lock()) onEnd(r, {});
    });
    QObject::connect(run->link.get(), &TelnetLink::failed, run->link.get(), [this, weakRun, alive](const QString &error) {
        const auto r = weakRun.lock();
        if (r && alive.lock()) onEnd(r, error);
    });

    std::optional<QString> failure;
    try {
        // The task is a local first: g++ 12 destroys a temporary argument of a coroutine called
        // inside a co_await expression twice.
        auto opening = run->link->open(connection.host, connection.port);
        co_await std::move(opening);
    } catch (const NetError &e) {
        failure = e.text();
    }
    if (!alive.lock()) co_return;
    if (failure) {
        finish(run, SessionState::error, failure, telnetConnectFailedLine(*failure));
        co_return;
    }
    if (!isCurrent(run)) co_return;
    if (session->closedByUser()) {
        run->link.reset();
        co_return;
    }

    session->kill = [run] { run->link.reset(); };
    session->connectedAt = m_clock.nowLocal();
    setState(run, SessionState::connected);
    session->stdinWriter = [weakRun](const QString &text) {
        const auto r = weakRun.lock();
        if (r && r->link) r->link->sendText(text);
    };
    session->terminal->onInput = [weakRun](const QString &text) {
        const auto r = weakRun.lock();
        const auto s = r ? r->session.lock() : nullptr;
        if (!s) return;
        for (const QString &line : r->tracker.feed(text)) {
            if (r->onCommand) r->onCommand(*s, line);
        }
        if (r->onInput) r->onInput(*s, text);
    };
}

void TelnetService::onText(const std::shared_ptr<Run> &run, const QString &text) {
    const auto session = run->session.lock();
    if (!session || !isCurrent(run)) return;
    session->terminal->write(text);
    session->emitOutput(text);
}

void TelnetService::onEnd(const std::shared_ptr<Run> &run, const QString &error) {
    if (error.isEmpty()) {
        finish(run, SessionState::disconnected, std::nullopt, telnetClosedLine());
    } else {
        finish(run, SessionState::error, error, telnetErrorLine(error));
    }
}

void TelnetService::finish(const std::shared_ptr<Run> &run, SessionState state, const std::optional<QString> &error,
                           const QString &line) {
    const auto session = run->session.lock();
    // A session the user closed, or one connected again since, hears nothing more from this connect.
    if (!session || !isCurrent(run) || session->closedByUser()) return;
    session->state = state;
    if (error) session->error = *error;
    session->terminal->write(line);
    if (run->onStateChange) run->onStateChange(state);
}

}  // namespace qo
