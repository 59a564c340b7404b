// The macro runner against a scripted output stream and a fake clock: what is typed, when it waits
// and pauses, how a wait ends, what cancel does, and the outcome with its journal entry.

#include "services/commands/macro_runner.h"

#include "services/storage/journal_recorder.h"
#include "services/storage/storage_fixture.h"

#include "support/launch_task.h"
#include "support/qt_print.h"

#include <QCoreApplication>

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

MacroStep step(const QString &command, qint64 delayMs = 0, std::optional<QString> waitFor = std::nullopt) {
    return MacroStep{command, milliseconds(delayMs), std::move(waitFor)};
}

class MacroRunnerTest : public StorageTest {
protected:
    void SetUp() override {
        notes = std::make_unique<LedraNotesStore>(openBox(u"notes"_s), openBox(u"journal"_s), clock);
        journal = std::make_unique<JournalRecorder>(*notes, [] {
            AppSettings s;
            s.journalGroupsOff = {};
            return s;
        });
        runner = std::make_unique<MacroRunner>(
            [this](const QString &text) {
                if (failWrites) throw std::runtime_error("no writer");
                written << text;
            },
            output.stream(), MacroRunner::kWaitTimeout, [this](int k, int n) { progress << u"%1/%2"_s.arg(k).arg(n); },
            clock);
    }
    auto start(QList<MacroStep> steps) {
        const Macro m{u"m1"_s, u"deploy"_s, std::nullopt, std::move(steps)};
        auto task = launchTask(runMacroAndRecord(*runner, m, *journal, u"c1"_s));
        settle();
        return task;
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    JournalMeta lastMeta() const {
        const auto entries = notes->journal(JournalScope::all(), JournalGroupSet::all());
        return entries.isEmpty() ? JournalMeta{} : entries.first().meta;
    }

    QString lastOutcome() const {
        for (const auto &[key, value] : lastMeta()) {
            if (key == u"outcome"_s) return value;
        }
        return {};
    }

    std::unique_ptr<LedraNotesStore> notes;
    std::unique_ptr<JournalRecorder> journal;
    BroadcastController<QString> output;
    std::unique_ptr<MacroRunner> runner;
    QStringList written;
    QStringList progress;
    bool failWrites = false;
};

TEST_F(MacroRunnerTest, TypesEachStepWithALineFeedPausesOnTheClockAndJournalsTheRun) {
    auto run = start({step(u"cd /srv"_s), step(u"ls"_s, 5000), step(u"df -h"_s, -5)});
    EXPECT_EQ(written, (QStringList{u"cd /srv\n"_s, u"ls\n"_s}));
    EXPECT_EQ(progress, (QStringList{u"1/3"_s, u"2/3"_s}));
    clock.advance(4999);
    settle();
    EXPECT_EQ(written.size(), 2) << "still pausing";
    clock.advance(1);
    settle();
    ASSERT_TRUE(waitUntil([&] { return run->done; }));
    EXPECT_EQ(written.last(), u"df -h\n"_s);
    EXPECT_EQ(run->value->outcome, MacroOutcome::done);
    EXPECT_EQ(run->value->stepsDone, 3);
    EXPECT_EQ(
        lastMeta(),
        (JournalMeta{{u"macroId"_s, u"m1"_s}, {u"steps"_s, u"3"_s}, {u"done"_s, u"3"_s}, {u"outcome"_s, u"done"_s}}));
}

TEST_F(MacroRunnerTest, AMacroWithoutStepsIsDoneWithNone) {
    auto run = start({});
    ASSERT_TRUE(waitUntil([&] { return run->done; }));
    EXPECT_EQ(run->value->outcome, MacroOutcome::done);
    EXPECT_EQ(run->value->stepsDone, 0);
    EXPECT_TRUE(written.isEmpty());
}

TEST_F(MacroRunnerTest, AWaitSeesOnlyNewOutputAcrossChunksWithTheSameCase) {
    output.add(u"READY"_s);  // before the step: never searched
    auto run = start({step(u"deploy"_s, 0, u"READY"_s), step(u"next"_s)});
    output.add(u"...RE"_s);
    output.add(u"A"_s);
    settle();
    EXPECT_EQ(written.size(), 1);
    output.add(u"DY!"_s);
    ASSERT_TRUE(waitUntil([&] { return run->done; }));
    EXPECT_EQ(written.last(), u"next\n"_s);
    EXPECT_EQ(run->value->outcome, MacroOutcome::done);
}

TEST_F(MacroRunnerTest, AWaitTimesOutAfterThirtySecondsOrAtOnceWhenTheOutputEnds) {
    {
        auto run = start({step(u"a"_s), step(u"b"_s, 0, u"Done"_s), step(u"c"_s)});
        output.add(u"done"_s);
        clock.advance(29999);
        settle();
        EXPECT_FALSE(run->done);
        clock.advance(1);
        ASSERT_TRUE(waitUntil([&] { return run->done; }));
        EXPECT_EQ(run->value->outcome, MacroOutcome::timeout);
        EXPECT_EQ(run->value->stepsDone, 1) << "the steps before the one that timed out";
        EXPECT_EQ(run->value->timedOutCommand, u"b"_s);
        EXPECT_EQ(written.size(), 2);
        EXPECT_EQ(lastOutcome(), u"timeout"_s);
        EXPECT_EQ(clock.pendingTimers(), 0);
    }
    written.clear();
    {
        auto run = start({step(u"x"_s, 0, u"never"_s)});
        output.close();  // the session went away
        ASSERT_TRUE(waitUntil([&] { return run->done; }));
        EXPECT_EQ(run->value->outcome, MacroOutcome::timeout);
        EXPECT_EQ(run->value->stepsDone, 0);
    }
}

TEST_F(MacroRunnerTest, CancelEndsAWaitOrAPauseAtOnce) {
    {
        auto run = start({step(u"a"_s), step(u"b"_s, 0, u"never"_s), step(u"c"_s)});
        runner->cancel();
        ASSERT_TRUE(waitUntil([&] { return run->done; }));
        EXPECT_EQ(run->value->outcome, MacroOutcome::cancelled);
        EXPECT_EQ(run->value->stepsDone, 2) << "the step being waited on";
        EXPECT_EQ(written.size(), 2);
        EXPECT_EQ(lastOutcome(), u"cancelled"_s);
        EXPECT_EQ(clock.pendingTimers(), 0) << "the wait's timer went with it";
    }
    written.clear();
    {
        auto run = start({step(u"a"_s, 60000), step(u"b"_s)});
        runner->cancel();
        ASSERT_TRUE(waitUntil([&] { return run->done; }));
        EXPECT_EQ(run->value->outcome, MacroOutcome::cancelled);
        EXPECT_EQ(run->value->stepsDone, 1);
        EXPECT_EQ(written, QStringList{u"a\n"_s});
    }
}

TEST_F(MacroRunnerTest, AFailingWriteEndsTheRunAsFailed) {
    failWrites = true;
    auto run = start({step(u"a"_s)});
    ASSERT_TRUE(waitUntil([&] { return run->done; }));
    EXPECT_EQ(run->value->outcome, MacroOutcome::failed);
    EXPECT_EQ(run->value->stepsDone, 1);
    EXPECT_EQ(lastOutcome(), u"failed"_s);
}

TEST(MacroRunResultTest, FollowsTheOutcomeTable) {
    const MacroTimeoutException timeout(2, u"make"_s, u"$ "_s);
    const struct {
        bool cancelled;
        const MacroTimeoutException *timeout;
        bool other;
        MacroOutcome outcome;
        int done;
    } cases[] = {
        {false, nullptr, false, MacroOutcome::done, 5},     {true, nullptr, false, MacroOutcome::cancelled, 3},
        {false, &timeout, false, MacroOutcome::timeout, 2}, {true, &timeout, false, MacroOutcome::cancelled, 3},
        {false, nullptr, true, MacroOutcome::failed, 3},    {true, nullptr, true, MacroOutcome::cancelled, 3},
    };
    for (const auto &c : cases) {
        const MacroRunResult r = macroRunResult(5, c.cancelled, 3, c.timeout, c.other);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.stepsDone, c.done);
    }
}

}  // namespace
}  // namespace qo::test
