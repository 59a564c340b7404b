// Macros typed into a real shell on the test sshd: a wait-for text that arrives in two pieces, the
// letter case, a prompt that was on the screen before the step, and a session that goes away
// during a wait. The runner's 30 s run on a fake clock of its own.

#include "services/commands/macro_runner.h"

#include "services/session/ssh_service_harness.h"
#include "services/storage/journal_recorder.h"

#include "support/launch_task.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::launchTask;
using test::waitUntil;

// The marker is put together by the shell, so the echo of the command line never contains it.
const QString kSplitMarker = u"printf 'MA''RK'; sleep 0.3; printf 'ER\\n'"_s;

class MacroRunnerSshdTest : public test::SshServiceTest {
protected:
    void SetUp() override {
        test::SshServiceTest::SetUp();
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        notes = std::make_unique<LedraNotesStore>(openBox(u"notes"_s), openBox(u"journal"_s), clock);
        journal = std::make_unique<JournalRecorder>(*notes, [] { return AppSettings(); });
        trustServerKey(sshd);
        session = openWithKey(sshd, connectionTo(sshd), newWatch());
        ASSERT_EQ(session->state, SessionState::connected) << screen(session).toStdString();
        ASSERT_TRUE(waitUntil([&] { return screen(session).contains(u"$ "_s); }));
        runner = std::make_unique<MacroRunner>([s = session.get()](const QString &text) { s->writeStdin(text); },
                                               session->output(), MacroRunner::kWaitTimeout,
                                               [this](int k, int) { reported = k; }, runnerClock);
    }
    auto start(QList<MacroStep> steps) {
        const Macro m{u"m1"_s, u"remote"_s, std::nullopt, std::move(steps)};
        return launchTask(runMacroAndRecord(*runner, m, *journal, session->connection.id));
    }

    test::SshdFixture sshd;
    test::FakeClock runnerClock;
    std::unique_ptr<LedraNotesStore> notes;
    std::unique_ptr<JournalRecorder> journal;
    std::shared_ptr<SSHSession> session;
    std::unique_ptr<MacroRunner> runner;
    int reported = 0;
};

TEST_F(MacroRunnerSshdTest, AMarkerSplitOverTwoChunksIsFoundAndTheNextStepFollows) {
    auto run = start({{kSplitMarker, {}, u"MARKER"_s}, {u"echo after-$((1+1))"_s, {}, u"after-2"_s}});
    ASSERT_TRUE(waitUntil([&] { return run->done; }, std::chrono::seconds(20))) << screen(session).toStdString();
    ASSERT_TRUE(run->value) << "the run failed";
    EXPECT_EQ(run->value->outcome, MacroOutcome::done);
    EXPECT_EQ(run->value->stepsDone, 2);
    EXPECT_TRUE(containsShown(session, u"MARKER"_s));
}

TEST_F(MacroRunnerSshdTest, TheWaitIsCaseSensitiveAndIgnoresWhatWasShownBefore) {
    type(session, u"echo OLD-$((6*7))"_s);
    ASSERT_TRUE(waitForScreen(session, u"OLD-42"_s));
    for (const QString &waitFor : {u"marker"_s, u"OLD-42"_s}) {
        auto run = start({{kSplitMarker, {}, waitFor}});
        ASSERT_TRUE(waitUntil([&] { return screen(session).count(u"MARKER"_s) >= (waitFor == u"marker"_s ? 1 : 2); }));
        spin();
        EXPECT_FALSE(run->done) << waitFor.toStdString();
        runnerClock.advance(MacroRunner::kWaitTimeout);
        ASSERT_TRUE(waitUntil([&] { return run->done; }));
        EXPECT_EQ(run->value->outcome, MacroOutcome::timeout) << waitFor.toStdString();
        EXPECT_EQ(run->value->stepsDone, 0);
    }
}

TEST_F(MacroRunnerSshdTest, ADisconnectEndsTheWaitAtOnceAsATimeoutOfThatStep) {
    auto run = start({{u"echo first"_s, {}, {}}, {u"sleep 30"_s, {}, u"never printed"_s}, {u"echo third"_s, {}, {}}});
    ASSERT_TRUE(waitUntil([&] { return reported == 2; }));
    spin();
    service->disconnect(*session);
    ASSERT_TRUE(waitUntil([&] { return run->done; }, std::chrono::seconds(5)));
    EXPECT_EQ(runnerClock.monotonicMs(), 0) << "no time had to pass";
    EXPECT_EQ(run->value->outcome, MacroOutcome::timeout);
    EXPECT_EQ(run->value->stepsDone, 1);
    EXPECT_EQ(run->value->timedOutCommand, u"sleep 30"_s);
}

}  // namespace
}  // namespace qo
