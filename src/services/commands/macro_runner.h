#pragma once

// MacroRunner types the steps of one macro into one session: each step's command and a line feed,
// then, when the step names a text to wait for, a wait until that text shows up in the session's
// output (at most waitTimeout), then the step's pause. One runner serves one run.
//
//   MacroRunner runner(writeFn, session->output(), 30s, [](int k, int n) { showProgress(k, n); }, clock);
//   const MacroRunResult result = co_await runMacroAndRecord(runner, macro, journal, connectionId);
//   ... runner.cancel() from a Cancel button ends a wait or a pause at once.
//
// Only output that arrives after a step's command was sent counts. The wait keeps no more of the
// output than the last len(waitFor) - 1 characters between chunks, so a text split over chunks is
// found without holding everything a busy session prints. A closed output stream (the session
// went away) ends a wait at once as a time-out. The runner and its clock must outlive the run; UI
// thread only.

#include "core/clock.h"
#include "core/observable.h"
#include "models/records/macro.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class JournalRecorder;

class MacroRunner {
public:
    using WriteFn = std::function<void(const QString &text)>;
    using ProgressFn = std::function<void(int step, int total)>;

    static constexpr std::chrono::milliseconds kWaitTimeout{30000};

    MacroRunner(WriteFn write, BroadcastStream<QString> output, std::chrono::milliseconds waitTimeout,
                ProgressFn onProgress, Clock &clock = Clock::system());
    ~MacroRunner();
    MacroRunner(const MacroRunner &) = delete;
    MacroRunner &operator=(const MacroRunner &) = delete;

    // Runs every step; completes after the last one (with its wait and pause) or as soon as a
    // cancel takes effect. Fails with MacroTimeoutException when a wait fails; other failures of
    // the collaborators pass through.
    QCoro::Task<void> run(Macro macro);
    // Stops the run: a wait or a pause under way ends now, and no further step is sent.
    void cancel();

    bool isCancelled() const { return m_cancelled; }
    // The step number last reported to onProgress (counted from 1; 0 before the first).
    int lastReportedStep() const { return m_lastReported; }

    struct Pending;

private:
    QCoro::Task<bool> waitFor(QString text);
    QCoro::Task<void> pause(std::chrono::milliseconds delay);

    WriteFn m_write;
    BroadcastStream<QString> m_output;
    std::chrono::milliseconds m_waitTimeout;
    ProgressFn m_onProgress;
    Clock &m_clock;
    bool m_cancelled = false;
    int m_lastReported = 0;
    std::shared_ptr<Pending> m_pending;
};

struct MacroRunResult {
    MacroOutcome outcome = MacroOutcome::done;
    int stepsDone = 0;
    // The command of the step whose wait failed (outcome timeout).
    QString timedOutCommand;
};

// How a run ended, turned into its outcome and the steps counted as done:
//   normally: done with all steps, or cancelled with the last reported step when cancelled;
//   a wait's time-out: timeout with the failed step's index, or cancelled as above;
//   any other failure: failed (or cancelled) with the last reported step.
MacroRunResult macroRunResult(int stepCount, bool cancelled, int lastReported, const MacroTimeoutException *timeout,
                              bool otherFailure);

// Runs the macro, decides its outcome and writes its journal entry (connection = the session's)
// before returning the result. Never fails.
QCoro::Task<MacroRunResult> runMacroAndRecord(MacroRunner &runner, Macro macro, JournalRecorder &journal,
                                              std::optional<QString> connectionId);

}  // namespace qo
