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
    // "[sudo] password for ann:", "Passwort:", "Mot de passe :", "Enter pass phrase for key.pem:",
    // "Enter PIN for 'token':", "Verification code:", "パスワード：" — the prompt ends the text, a
    // colon (or a full-width one) its last sign. The words of the nine catalogue languages for
    // password, passphrase, PIN, token and code.
    static const QRegularExpression prompt(
        QStringLiteral(
            R"((?:\b(?:password|passwort|kennwort|passphrase|pass\s*phrase|passcode|pin|otp|token|code|)"
            R"(mot\s+de\s+passe|phrase\s+(?:secr[eè]te|de\s+passe)|jeton|contrase[ñn]a|clave|c[oó]digo|)"
            R"(codice|senha|palavra-passe|frase\s+secreta|parola\s+d['’]ordine)\b)"
            R"(|パスワード|パスフレーズ|暗証番号|トークン|コード|비밀번호|암호|토큰|코드|密码|密碼|口令|令牌|验证码|驗證碼|代码))"
            R"([^\n]*[:：]\s*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return prompt.match(text).hasMatch();
}

namespace {

// Rows of output an undecided line waits for its echo; a line typed with echo off never shows.
constexpr int kEchoRows = 20;
// Undecided lines kept per session; older ones are dropped unrecorded.
constexpr qsizetype kMaxUndecided = 32;

// Terminal output without its control sequences (CSI, OSC, two-character escapes).
QString withoutEscapes(const QString &text) {
    static const QRegularExpression sequences(
        QStringLiteral(R"(\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?|\x1b[@-Z\\-_]|\x1b.?)"));
    QString out = text;
    out.remove(sequences);
    return out;
}

// What a row of output shows once its carriage returns have done their work.
QString visibleRow(QString row) {
    if (row.endsWith(QLatin1Char('\r'))) row.chop(1);
    const qsizetype cr = row.lastIndexOf(QLatin1Char('\r'));
    return cr >= 0 ? row.mid(cr + 1) : row;
}

}  // namespace

AppState::TypedLine AppState::classifyLine(const SSHSession &session, const QString &typed, bool requireEcho) const {
    // The line is complete but not yet sent: the cursor's row still shows what came before it, and,
    // unless the prompt turned echo off, the typed text after it.
    const SessionTerminal &terminal = *session.terminal;
    const CursorState cursor = terminal.cursor();
    const int line = terminal.scrollbackLineCount() + cursor.row;
    const QString rowText = terminal.lineText(line);
    QString shown = rowText.left(cursor.column);
    QString whole = rowText;
    // A prompt that wrapped onto this row continues the row above.
    for (int above = line - 1; above >= 0 && terminal.isLineWrapped(above + 1) && shown.size() < 4096; --above) {
        shown.prepend(terminal.lineText(above));
        whole.prepend(terminal.lineText(above));
    }
    // The shell's echo of the typed line is not part of the prompt ("$ echo password:").
    const QString echoed = typed.trimmed();
    QString before = shown;
    while (before.endsWith(QLatin1Char(' '))) before.chop(1);
    const bool echoedAtCursor = !echoed.isEmpty() && before.endsWith(echoed);
    if (!echoedAtCursor && endsInSecretPrompt(shown)) return TypedLine::secret;
    if (!requireEcho) return TypedLine::ordinary;
    const qsizetype at = echoed.isEmpty() ? -1 : whole.indexOf(echoed);
    if (at < 0) return TypedLine::awaitingEcho;
    // Echoed on a row with nothing before it: typed ahead while a program ran, before any prompt;
    // `sleep 3; read -s -p "Password: "` shows its prompt only afterwards.
    if (whole.left(at).trimmed().isEmpty()) return TypedLine::typedAhead;
    return TypedLine::ordinary;
}

void AppState::holdUndecided(SSHSession &session, const QString &command, TypedLine kind, const QString &rowAtEnter) {
    auto &held = m_undecided[session.id];
    if (!held) {
        held = std::make_unique<UndecidedLines>();
        held->session = &session;
        const auto alive = m_alive;
        const QString id = session.id;
        held->listening = session.output().listen(
            [this, alive, id](const QString &text) {
                if (*alive) onUndecidedOutput(id, text);
            },
            [this, alive, id] {
                // The session ended first: what is still undecided is not recorded.
                if (*alive) m_undecided.erase(id);
            });
    }
    if (held->lines.size() >= kMaxUndecided) held->lines.removeFirst();
    held->lines.append({command, kind, rowAtEnter, 0});
}

void AppState::onUndecidedOutput(const QString &sessionId, const QString &text) {
    const auto it = m_undecided.find(sessionId);
    if (it == m_undecided.end()) return;
    UndecidedLines &held = *it->second;
    held.partialRow += withoutEscapes(text);
    QStringList rows = held.partialRow.split(QLatin1Char('\n'));
    held.partialRow = rows.takeLast();
    QStringList toRecord;
    // Each complete row, then the row still being written (a password prompt waits on its row).
    for (qsizetype r = 0; r <= rows.size() && !held.lines.isEmpty(); ++r) {
        const bool complete = r < rows.size();
        const QString row = visibleRow(complete ? rows.at(r) : held.partialRow);
        for (qsizetype i = 0; i < held.lines.size();) {
            UndecidedLine &line = held.lines[i];
            std::optional<bool> secret;
            if (line.kind == TypedLine::typedAhead) {
                if (endsInSecretPrompt(row)) {
                    secret = true;
                } else if (complete && !row.trimmed().isEmpty()) {
                    secret = false;
                }
            } else {
                const QString seen = line.rowsSeen == 0 ? line.rowAtEnter + row : row;
                if (seen.contains(line.command.trimmed())) {
                    secret = false;
                } else if (complete && ++line.rowsSeen >= kEchoRows) {
                    secret = true;  // never echoed: typed with echo off
                }
            }
            if (!secret) {
                ++i;
                continue;
            }
            if (!*secret) toRecord << line.command;
            held.lines.removeAt(i);
        }
    }
    SSHSession *session = held.session;
    if (held.lines.isEmpty()) m_undecided.erase(it);
    for (const QString &command : std::as_const(toRecord)) recordCommand(*session, command);
}

void AppState::dispatchKeystroke(SSHSession &session, const QString &text) {
    if (m_showMultiexec && m_multiexec->contains(session)) {
        const QStringList lines = m_commandTracker.feed(text);
        const bool secret =
            !lines.isEmpty() && classifyLine(session, lines.last(), false) == TypedLine::secret;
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
    // A line typed at a password prompt is a secret: it goes to neither the history nor the journal;
    // nor does a line the terminal never echoed, whatever the prompt said.
    const TypedLine kind = classifyLine(session, command, true);
    switch (kind) {
        case TypedLine::secret:
            return;
        case TypedLine::typedAhead:
        case TypedLine::awaitingEcho: {
            const SessionTerminal &terminal = *session.terminal;
            const int row = terminal.scrollbackLineCount() + terminal.cursor().row;
            holdUndecided(session, command, kind, terminal.lineText(row));
            return;
        }
        case TypedLine::ordinary:
            break;
    }
    recordCommand(session, command);
}

void AppState::recordCommand(SSHSession &session, const QString &command) {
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
    } else if (session->hostKeyRefusal || session->loginFailed) {
        // The server is up and said no (a changed host key, a login turned down): another try would
        // only get the same answer, or lock the account. The tab stays in error with that line.
        cancelReconnect(id);
        notifyListeners();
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
