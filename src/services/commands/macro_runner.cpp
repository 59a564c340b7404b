#include "services/commands/macro_runner.h"

#include "core/log.h"
#include "services/storage/journal_recorder.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringMatcher>

#include <QCoroTask>

#include <coroutine>
#include <utility>

namespace qo {

namespace {
using namespace Qt::StringLiterals;
const QString kComponent = u"MacroRunner"_s;
}  // namespace

// One wait or pause in progress: whatever ends it first (the text, the end of the output, the
// timer, a cancel) settles it; the run resumes from the event loop, never inside the callback
// that settled it.
struct MacroRunner::Pending : std::enable_shared_from_this<MacroRunner::Pending> {
    enum class Result { waiting, matched, ended, timedOut, cancelled };
    Result result = Result::waiting;
    std::coroutine_handle<> handle;
    std::unique_ptr<Timer> timer;
    Subscription subscription;
    QString needle;
    // Made once per wait: it skips ahead through long output instead of looking at every character.
    QStringMatcher matcher;
    QString tail;

    void settle(Result r) {
        if (result != Result::waiting) return;
        result = r;
        if (timer) timer->stop();
        subscription.cancel();
        tail.clear();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = shared_from_this()] {
                if (auto h = std::exchange(self->handle, {})) h.resume();
            },
            Qt::QueuedConnection);
    }

    void onChunk(const QString &chunk) {
        if (result != Result::waiting) return;
        // A match that ends in this chunk starts either in it or in the last len - 1 characters
        // before it: look at the seam, then at the chunk, and keep only the new tail.
        const qsizetype keep = needle.size() - 1;
        QString seam = tail;
        seam += QStringView(chunk).left(keep);
        if (seam.contains(needle) || matcher.indexIn(chunk) >= 0) {
            settle(Result::matched);
            return;
        }
        tail = chunk.size() >= keep ? chunk.right(keep) : seam.right(keep);
    }

    struct Awaiter {
        std::shared_ptr<Pending> pending;
        bool await_ready() const noexcept { return pending->result != Result::waiting; }
        void await_suspend(std::coroutine_handle<> h) { pending->handle = h; }
        Result await_resume() const noexcept { return pending->result; }
    };
};

MacroRunner::MacroRunner(WriteFn write, BroadcastStream<QString> output, std::chrono::milliseconds waitTimeout,
                         ProgressFn onProgress, Clock &clock)
    : m_write(std::move(write)),
      m_output(std::move(output)),
      m_waitTimeout(waitTimeout),
      m_onProgress(std::move(onProgress)),
      m_clock(clock) {}

MacroRunner::~MacroRunner() {
    if (m_pending) {
        m_pending->subscription.cancel();
        if (m_pending->timer) m_pending->timer->stop();
    }
}

void MacroRunner::cancel() {
    m_cancelled = true;
    if (m_pending) m_pending->settle(Pending::Result::cancelled);
}

QCoro::Task<void> MacroRunner::run(Macro macro) {
    m_cancelled = false;
    m_lastReported = 0;
    const int n = int(macro.steps.size());
    for (int i = 0; i < n && !m_cancelled; ++i) {
        const MacroStep step = macro.steps[i];
        m_lastReported = i + 1;
        if (m_onProgress) m_onProgress(i + 1, n);
        m_write(step.command + u'\n');
        if (step.waitFor && !step.waitFor->isEmpty()) {
            // Subscribed in the same turn as the write, so none of the command's output is missed.
            auto waiting = waitFor(*step.waitFor);
            const bool found = co_await std::move(waiting);
            if (m_cancelled) break;
            if (!found) throw MacroTimeoutException(i, step.command, *step.waitFor);
        }
        if (m_cancelled) break;
        if (step.delayAfter.count() > 0) {
            auto pausing = pause(step.delayAfter);
            co_await std::move(pausing);
        }
    }
}

QCoro::Task<bool> MacroRunner::waitFor(QString text) {
    auto pending = std::make_shared<Pending>();
    pending->needle = text;
    pending->matcher.setPattern(text);
    m_pending = pending;
    pending->timer = m_clock.createTimer();
    std::weak_ptr<Pending> weak = pending;
    pending->timer->onTimeout = [weak] {
        if (auto p = weak.lock()) p->settle(Pending::Result::timedOut);
    };
    pending->timer->start(m_waitTimeout, true);
    pending->subscription = m_output.listen(
        [weak](const QString &chunk) {
            if (auto p = weak.lock()) p->onChunk(chunk);
        },
        [weak] {
            if (auto p = weak.lock()) p->settle(Pending::Result::ended);
        });
    Pending::Awaiter awaiter{pending};
    const Pending::Result result = co_await awaiter;
    if (m_pending == pending) m_pending.reset();
    co_return result == Pending::Result::matched;
}

QCoro::Task<void> MacroRunner::pause(std::chrono::milliseconds delay) {
    auto pending = std::make_shared<Pending>();
    m_pending = pending;
    pending->timer = m_clock.createTimer();
    std::weak_ptr<Pending> weak = pending;
    pending->timer->onTimeout = [weak] {
        if (auto p = weak.lock()) p->settle(Pending::Result::timedOut);
    };
    pending->timer->start(delay, true);
    Pending::Awaiter awaiter{pending};
    co_await awaiter;
    if (m_pending == pending) m_pending.reset();
}

MacroRunResult macroRunResult(int stepCount, bool cancelled, int lastReported, const MacroTimeoutException *timeout,
                              bool otherFailure) {
    if (cancelled) return {MacroOutcome::cancelled, lastReported, {}};
    if (timeout) return {MacroOutcome::timeout, timeout->step(), timeout->command()};
    if (otherFailure) return {MacroOutcome::failed, lastReported, {}};
    return {MacroOutcome::done, stepCount, {}};
}

QCoro::Task<MacroRunResult> runMacroAndRecord(MacroRunner &runner, Macro macro, JournalRecorder &journal,
                                              std::optional<QString> connectionId) {
    const int n = int(macro.steps.size());
    std::optional<MacroTimeoutException> timeout;
    bool failed = false;
    try {
        auto running = runner.run(macro);
        co_await std::move(running);
    } catch (const MacroTimeoutException &e) {
        timeout = e;
    } catch (const std::exception &e) {
        failed = true;
        debugLog(kComponent, u"macro \"%1\" failed: %2"_s.arg(macro.name, QString::fromUtf8(e.what())));
    }
    const MacroRunResult result =
        macroRunResult(n, runner.isCancelled(), runner.lastReportedStep(), timeout ? &*timeout : nullptr, failed);
    auto recording =
        recordMacroRun(journal, std::move(connectionId), result.stepsDone, macro.id, macro.name, result.outcome, n);
    co_await std::move(recording);
    co_return result;
}

}  // namespace qo
