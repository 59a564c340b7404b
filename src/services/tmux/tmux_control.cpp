#include "services/tmux/tmux_control.h"

#include "utils/shell/shell_quote.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <memory>

namespace qo {

namespace {

QString quoted(const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) throw TmuxNameError();
    return singleQuote(trimmed);
}

class Latch : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void settled();
};

// The command's output, or none when it failed or gave no answer within the time-out. A command
// still running after the time-out is left to finish; its output is ignored.
QCoro::Task<std::optional<QString>> runWithTimeout(TmuxRunner run, QString command, Clock &clock) {
    struct State {
        Latch latch;
        bool settled = false;
        std::optional<QString> output;
    };
    auto state = std::make_shared<State>();
    // Resumes the waiting coroutine from the event loop, never from inside the timer or the runner.
    auto settle = [](const std::shared_ptr<State> &s) {
        if (s->settled) return false;
        s->settled = true;
        QMetaObject::invokeMethod(
            &s->latch, [s] { Q_EMIT s->latch.settled(); }, Qt::QueuedConnection);
        return true;
    };
    auto timer = clock.createTimer();
    timer->onTimeout = [state, settle] { settle(state); };
    timer->start(TmuxControl::kTimeout, true);
    [](TmuxRunner run, QString command, std::shared_ptr<State> s, decltype(settle) done) -> QCoro::Task<void> {
        std::optional<QString> output;
        try {
            auto running = run(std::move(command));
            output = co_await std::move(running);
        } catch (...) {
            // A command that cannot run gives no output at all.
        }
        if (!s->settled) s->output = std::move(output);
        done(s);
    }(std::move(run), std::move(command), state, settle);
    auto settled = qCoro(&state->latch, &Latch::settled);
    co_await std::move(settled);
    timer->stop();
    co_return state->output;
}

}  // namespace

namespace TmuxControl {

QString listCommand() {
    return QStringLiteral("tmux list-sessions -F '#{session_name}|#{session_windows}|#{session_attached}' 2>/dev/null");
}

QString switchCommand(const QString &name) { return QStringLiteral("tmux switch-client -t ") + quoted(name); }

QString renameCommand(const QString &oldName, const QString &newName) {
    return QStringLiteral("tmux rename-session -t ") + quoted(oldName) + QLatin1Char(' ') + quoted(newName);
}

QString newCommand(const QString &name) {
    const QString q = quoted(name);
    return QStringLiteral("tmux new-session -d -s ") + q + QStringLiteral(" && tmux switch-client -t ") + q;
}

QList<TmuxSession> parseSessions(const QString &output) {
    QList<TmuxSession> sessions;
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        const qsizetype last = line.lastIndexOf(QLatin1Char('|'));
        if (last <= 0) continue;
        const qsizetype before = line.lastIndexOf(QLatin1Char('|'), last - 1);
        if (before <= 0) continue;
        const QString name = line.left(before);
        if (name.trimmed().isEmpty()) continue;
        bool windowsOk = false;
        bool attachedOk = false;
        const int windows = line.mid(before + 1, last - before - 1).toInt(&windowsOk, 10);
        const int attached = line.mid(last + 1).toInt(&attachedOk, 10);
        if (!windowsOk || !attachedOk) continue;
        sessions.append(TmuxSession{name, windows, attached});
    }
    return sessions;
}

QCoro::Task<std::optional<QList<TmuxSession>>> listSessions(TmuxRunner run, Clock &clock) {
    auto running = runWithTimeout(std::move(run), listCommand(), clock);
    const std::optional<QString> output = co_await std::move(running);
    if (!output) co_return std::nullopt;
    co_return parseSessions(*output);
}

QCoro::Task<TmuxActionOutcome> runAction(TmuxRunner run, QString command, Clock &clock) {
    auto running = runWithTimeout(std::move(run), std::move(command), clock);
    const std::optional<QString> output = co_await std::move(running);
    if (!output) co_return TmuxActionOutcome{false, std::nullopt};
    const QString trimmed = output->trimmed();
    if (trimmed.isEmpty()) co_return TmuxActionOutcome{true, std::nullopt};
    co_return TmuxActionOutcome{false, trimmed};
}

bool isValidSessionName(const QString &text) {
    const QString name = text.trimmed();
    if (name.isEmpty()) return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('.') || c == QLatin1Char(':') || c.unicode() < 32 || c.unicode() == 127) return false;
    }
    return true;
}

}  // namespace TmuxControl

}  // namespace qo

#include "tmux_control.moc"
