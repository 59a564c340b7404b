// Typed input, typed commands and the automatic reconnect of AppState.

#include "services/app/app_state.h"

#include "core/log.h"
#include "services/multiexec/multiexec_controller.h"
#include "services/storage/storage_service.h"

#include <QCoroTask>
#include <QRegularExpression>

namespace qo {

namespace {
const QString kComponent = QStringLiteral("app-state");
}

// --- typed input

bool AppState::endsInSecretPrompt(const QString &text) {
    // "[sudo] password for ann:", "Password:", "Enter passphrase for key '/k':", "Password for
    // 'https://host':", "Enter PIN for 'token':" — the prompt ends the text, a colon its last sign.
    static const QRegularExpression prompt(QStringLiteral(R"((password|passphrase|\bPIN\b)[^\n]*:\s*$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    return prompt.match(text).hasMatch();
}

bool AppState::isSecretLine(const SSHSession &session, const QString &typed) const {
    // The line is complete but not yet sent: the cursor's row still shows what came before it, and,
    // unless the prompt turned echo off, the typed text after it.
    const SessionTerminal &terminal = *session.terminal;
    const CursorState cursor = terminal.cursor();
    const int line = terminal.scrollbackLineCount() + cursor.row;
    QString shown = terminal.lineText(line).left(cursor.column);
    // A prompt that wrapped onto this row continues the row above.
    for (int above = line - 1; above >= 0 && terminal.isLineWrapped(above + 1) && shown.size() < 4096; --above) {
        shown.prepend(terminal.lineText(above));
    }
    // The shell's echo of the typed line is not part of the prompt ("$ echo password:").
    const QString echoed = typed.trimmed();
    QString before = shown;
    while (before.endsWith(QLatin1Char(' '))) before.chop(1);
    if (!echoed.isEmpty() && before.endsWith(echoed)) return false;
    return endsInSecretPrompt(shown);
}

void AppState::dispatchKeystroke(SSHSession &session, const QString &text) {
    if (m_showMultiexec && m_multiexec->contains(session)) {
        const QStringList lines = m_commandTracker.feed(text);
        const bool secret = !lines.isEmpty() && isSecretLine(session, lines.last());
        const QList<SessionPtr> targets = m_multiexec->broadcast(text);
        if (secret) return;
        const QString count = QString::number(targets.size());
        for (const QString &line : lines) {
            for (const SessionPtr &target : targets) {
                fireAndForget(m_journal->record(JournalKind::multiexecRun, line, target->connection.id,
                                                {{QStringLiteral("targets"), count}}),
                              QStringLiteral("journal"));
            }
        }
        return;
    }
    if (!session.broadcast) {
        session.writeStdin(text);
        return;
    }
    const QList<SessionPtr> tabs = m_sessions;
    for (const SessionPtr &tab : tabs) {
        if (tab->broadcast) tab->writeStdin(text);
    }
}

void AppState::onSessionCommand(SSHSession &session, const QString &command) {
    // A line typed at a password prompt is a secret: it goes to neither the history nor the journal.
    if (isSecretLine(session, command)) return;
    fireAndForget(addCommand(command), QStringLiteral("command history"));
    if (session.id.startsWith(QLatin1String("fleet:"))) return;
    fireAndForget(m_journal->record(JournalKind::commandTyped, command, session.connection.id, {},
                                    session.connection.journalCommands),
                  QStringLiteral("journal"));
}

QCoro::Task<void> AppState::addCommand(QString command) {
    co_await storeThen(m_storage.addCommand(command), [this] { m_commandHistory = m_storage.getCommandHistory(); });
}

void AppState::toggleBroadcast(int index) {
    if (index < 0 || index >= m_sessions.size()) return;
    SSHSession &session = *m_sessions.at(index);
    session.broadcast = !session.broadcast;
    notifyListeners();
}

int AppState::broadcastTabCount() const {
    return int(std::count_if(m_sessions.cbegin(), m_sessions.cend(), [](const SessionPtr &s) { return s->broadcast; }));
}

void AppState::focusMultiexecTile(int index) {
    if (index < 0 || index >= m_sessions.size()) return;
    m_activeIndex = index;
    notifyListeners();
}

void AppState::onMultiexecChanged() {
    if (m_showMultiexec && !m_multiexec->isActive()) {
        m_showMultiexec = false;
        m_multiexecOpenedAt.reset();
    }
    notifyListeners();
}

// --- automatic reconnect

std::optional<std::chrono::seconds> AppState::reconnectDelay(int attempt) {
    switch (attempt) {
        case 1:
            return std::chrono::seconds(2);
        case 2:
            return std::chrono::seconds(4);
        case 3:
            return std::chrono::seconds(8);
        case 4:
            return std::chrono::seconds(15);
        case 5:
            return std::chrono::seconds(30);
        default:
            return std::nullopt;
    }
}

int AppState::maxReconnectAttemptsFor(const QList<ConnectivityResult> &results) {
    const bool mobile = results.contains(ConnectivityResult::mobile);
    const bool fixed = results.contains(ConnectivityResult::wifi) || results.contains(ConnectivityResult::ethernet);
    return mobile && !fixed ? 2 : 5;
}

void AppState::onUnexpectedDisconnect(const SessionPtr &session) {
    if (m_disposed || session->closedByUser() || !m_settings.autoReconnect || !session->connectedAt) return;
    if (m_reconnectTimers.count(session->id)) return;
    m_reconnectAttempts[session->id] = 0;
    m_reconnectMaxAttempts[session->id] = 5;
    m_reconnectTimers[session->id] = nullptr;
    fireAndForget(startReconnectCycle(session), QStringLiteral("reconnect"));
}

QCoro::Task<void> AppState::startReconnectCycle(SessionPtr session) {
    const auto alive = m_alive;
    int maximum = 5;
    try {
        auto checking = m_connectivity->checkConnectivity();
        maximum = maxReconnectAttemptsFor(co_await std::move(checking));
    } catch (const std::exception &e) {
        debugLog(kComponent, QStringLiteral("connectivity: ") + QString::fromUtf8(e.what()));
        maximum = 5;
    }
    if (!*alive || m_disposed) co_return;
    if (session->closedByUser()) {
        cancelReconnect(session->id);
        co_return;
    }
    // Cancelled while the connectivity was asked (a manual reconnect, say).
    if (!m_reconnectTimers.count(session->id)) co_return;
    m_reconnectMaxAttempts[session->id] = maximum;
    scheduleReconnect(session);
}

void AppState::scheduleReconnect(const SessionPtr &session) {
    const QString id = session->id;
    const int attempt = m_reconnectAttempts.value(id, 0) + 1;
    const int maximum = m_reconnectMaxAttempts.value(id, 5);
    const std::optional<std::chrono::seconds> delay = reconnectDelay(attempt);
    if (attempt > maximum || !delay) {
        m_reconnectTimers.erase(id);
        m_reconnectAttempts.remove(id);
        m_reconnectMaxAttempts.remove(id);
        session->state = SessionState::error;
        session->terminal->write(framedStatusLine(m_sshService->messages.autoReconnectGaveUp));
        notifyListeners();
        return;
    }
    m_reconnectAttempts[id] = attempt;
    session->state = SessionState::connecting;
    session->terminal->write(
        framedStatusLine(m_sshService->messages.reconnecting(int(delay->count()), attempt, maximum)));
    notifyListeners();
    std::unique_ptr<Timer> timer = m_clock->createTimer();
    const auto alive = m_alive;
    std::weak_ptr<SSHSession> weak = session;
    timer->onTimeout = [this, alive, weak, id] {
        if (!*alive) return;
        // The timer that fires cannot be destroyed inside its own call: it is parked until the next
        // one fires (none of the parked ones is running then).
        m_spentTimers.clear();
        const auto it = m_reconnectTimers.find(id);
        if (it != m_reconnectTimers.end() && it->second) m_spentTimers.push_back(std::move(it->second));
        const SessionPtr s = weak.lock();
        if (!s) return;
        fireAndForget(runAutoReconnectAttempt(s), QStringLiteral("reconnect"));
    };
    timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(*delay), true);
    m_reconnectTimers[id] = std::move(timer);
}

QCoro::Task<void> AppState::runAutoReconnectAttempt(SessionPtr session) {
    const QString id = session->id;
    if (session->closedByUser()) {
        cancelReconnect(id);
        co_return;
    }
    // The cycle goes on without a pending timer while the attempt runs.
    if (const auto it = m_reconnectTimers.find(id); it != m_reconnectTimers.end() && it->second) {
        it->second->stop();
        m_spentTimers.push_back(std::move(it->second));
    }
    const auto alive = m_alive;
    auto reconnecting = reconnectSession(session);
    co_await std::move(reconnecting);
    if (!*alive || m_disposed) co_return;
    if (session->closedByUser()) {
        cancelReconnect(id);
    } else if (session->state == SessionState::connected) {
        cancelReconnect(id);
    } else if (m_reconnectTimers.count(id)) {
        scheduleReconnect(session);
    }
}

void AppState::cancelReconnect(const QString &sessionId) {
    const auto it = m_reconnectTimers.find(sessionId);
    if (it != m_reconnectTimers.end()) {
        if (it->second) it->second->stop();
        m_reconnectTimers.erase(it);
    }
    m_reconnectAttempts.remove(sessionId);
    m_reconnectMaxAttempts.remove(sessionId);
}

QCoro::Task<void> AppState::manualReconnect(SessionPtr session) {
    cancelReconnect(session->id);
    auto reconnecting = reconnectSession(session);
    co_await std::move(reconnecting);
}

}  // namespace qo
