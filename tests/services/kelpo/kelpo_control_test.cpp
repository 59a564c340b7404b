#include "services/kelpo/kelpo_control.h"

#include "support/fake_clock.h"
#include "support/launch_task.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QCoroTask>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace qo {
namespace {

using test::launchTask;
using test::runTask;
using test::waitUntil;

const QString kAgentList = QStringLiteral(
    R"(motd line
{"result":{"type":"agent_list","agents":[{"terminal_id":"t","agent_status":"blocked","workspace_id":"w","tab_id":"b","pane_id":"p1","name":"fixer"}]}}
)");
const QString kOk = QStringLiteral(R"({"result":{}})");

// A run function on the fake clock: each command answers after its delay with its output (or
// throws); it records the commands and which of them were cancelled.
struct FakeRun {
    test::FakeClock clock;
    std::map<QString, std::chrono::milliseconds> delays;
    std::map<QString, QString> outputs;
    bool throwAtOnce = false;
    QStringList commands;
    QStringList cancelled;
    int running = 0;

    KelpoRun function() {
        return [this](QString command, std::shared_ptr<KelpoCancel> cancel) -> QCoro::Task<QString> {
            return run(std::move(command), std::move(cancel));
        };
    }

    QCoro::Task<QString> run(QString command, std::shared_ptr<KelpoCancel> cancel) {
        commands << command;
        if (throwAtOnce) throw std::runtime_error("no channel");
        cancel->setOnCancel([this, command] { cancelled << command; });
        ++running;
        const auto delay = delays.count(command) ? delays[command] : std::chrono::milliseconds(0);
        if (delay.count() > 0) co_await sleepFor(clock, delay);
        --running;
        co_return outputs.count(command) ? outputs[command] : kOk;
    }
};

TEST(KelpoControlTest, ARunThatThrowsGivesNoneAndFailedOutcomes) {
    FakeRun fake;
    fake.throwAtOnce = true;
    KelpoControl control(fake.function(), KelpoControl::kTimeout, fake.clock);
    EXPECT_FALSE(runTask(control.snapshot()));
    EXPECT_FALSE(runTask(control.listAgents()));
    const KelpoActionOutcome failed = KelpoActionOutcome::failure();
    EXPECT_EQ(runTask(control.startAgent(QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("p"))), failed);
    EXPECT_EQ(runTask(control.stopAgentByPane(QStringLiteral("p"))), failed);
    EXPECT_EQ(runTask(control.sendKeys(QStringLiteral("t"), {QStringLiteral("Enter")})), failed);
    EXPECT_EQ(runTask(control.prompt(QStringLiteral("t"), QStringLiteral("x"))), failed);
    EXPECT_EQ(runTask(control.createWorkspace(std::nullopt)), failed);
    EXPECT_EQ(runTask(control.closeWorkspace(QStringLiteral("w"))), failed);
    EXPECT_EQ(control.actionsRunning(), 0);
}

TEST(KelpoControlTest, RepliesAreParsedAndCommandLinesAreExact) {
    FakeRun fake;
    fake.outputs[KelpoCommands::listAgents()] = kAgentList;
    fake.outputs[QStringLiteral("kelpo workspace close 'w9'")] = QStringLiteral(R"({"error":{"message":"gone"}})");
    KelpoControl control(fake.function(), KelpoControl::kTimeout, fake.clock);
    const auto agents = runTask(control.listAgents());
    ASSERT_TRUE(agents);
    ASSERT_EQ(agents->size(), 1u);
    EXPECT_EQ((*agents)[0].target(), QStringLiteral("fixer"));
    EXPECT_TRUE(runTask(control.createWorkspace(QString())).ok);
    EXPECT_EQ(runTask(control.closeWorkspace(QStringLiteral("w9"))),
              KelpoActionOutcome::failure(QStringLiteral("gone")));
    EXPECT_FALSE(runTask(control.snapshot()));  // {"result":{}} is no snapshot
    EXPECT_EQ(fake.commands,
              QStringList({QStringLiteral("kelpo agent list"), QStringLiteral("kelpo workspace create"),
                           QStringLiteral("kelpo workspace close 'w9'"), QStringLiteral("kelpo api snapshot")}));
}

TEST(KelpoControlTest, ANineSecondReplyFailsAtEightSeconds) {
    FakeRun fake;
    for (const QString &c : {KelpoCommands::snapshot(), KelpoCommands::listAgents(), KelpoCommands::paneClose("p")}) {
        fake.delays[c] = std::chrono::seconds(9);
    }
    fake.outputs[KelpoCommands::listAgents()] = kAgentList;
    KelpoControl control(fake.function(), KelpoControl::kTimeout, fake.clock);
    QSignalSpy timedOut(&control, &KelpoControl::actionTimedOut);

    auto list = launchTask(control.listAgents());
    auto stop = launchTask(control.stopAgentByPane(QStringLiteral("p")));
    fake.clock.advance(7999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(list->done);
    EXPECT_FALSE(stop->done);
    fake.clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return list->done && stop->done; }));
    EXPECT_FALSE(*list->value);
    EXPECT_EQ(*stop->value, KelpoActionOutcome::failure());
    // The query's channel is closed; the action's stays until the host ends it, and the panel is told.
    EXPECT_EQ(fake.cancelled, QStringList{KelpoCommands::listAgents()});
    EXPECT_EQ(timedOut.count(), 1);
    EXPECT_EQ(control.actionsRunning(), 1);
    fake.clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return control.actionsRunning() == 0; }));
}

TEST(KelpoControlTest, ActionsRunSideBySideButNeverMoreThanTwo) {
    FakeRun fake;
    fake.delays[KelpoCommands::prompt("a", "1")] = std::chrono::seconds(2);
    fake.delays[KelpoCommands::prompt("b", "2")] = std::chrono::seconds(2);
    KelpoControl control(fake.function(), KelpoControl::kTimeout, fake.clock);
    auto first = launchTask(control.prompt(QStringLiteral("a"), QStringLiteral("1")));
    auto second = launchTask(control.prompt(QStringLiteral("b"), QStringLiteral("2")));
    // Both run at once: neither waits for the other.
    EXPECT_EQ(fake.running, 2);
    EXPECT_EQ(control.actionsRunning(), 2);
    auto third = launchTask(control.prompt(QStringLiteral("c"), QStringLiteral("3")));
    ASSERT_TRUE(third->done);
    EXPECT_EQ(*third->value, KelpoActionOutcome::failure());
    EXPECT_EQ(fake.commands.size(), 2);
    fake.clock.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    EXPECT_TRUE(first->value->ok);
    EXPECT_TRUE(second->value->ok);
    EXPECT_TRUE(runTask(control.prompt(QStringLiteral("c"), QStringLiteral("3"))).ok);
}

TEST(KelpoControlTest, QueriesTakeTurnsWithinTheirOwnTimeOut) {
    FakeRun fake;
    fake.delays[KelpoCommands::snapshot()] = std::chrono::seconds(3);
    fake.outputs[KelpoCommands::listAgents()] = kAgentList;
    KelpoControl control(fake.function(), KelpoControl::kTimeout, fake.clock);
    auto snapshot = launchTask(control.snapshot());
    auto list = launchTask(control.listAgents());
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.commands, QStringList{KelpoCommands::snapshot()});
    fake.clock.advance(3000);
    ASSERT_TRUE(waitUntil([&] { return snapshot->done && list->done; }));
    EXPECT_TRUE(*list->value);
    EXPECT_EQ(fake.commands.size(), 2);

    // A query that waited out its whole time-out never runs.
    fake.delays[KelpoCommands::snapshot()] = std::chrono::seconds(20);
    fake.commands.clear();
    auto hung = launchTask(control.snapshot());
    auto waiting = launchTask(control.listAgents());
    fake.clock.advance(8000);
    ASSERT_TRUE(waitUntil([&] { return hung->done && waiting->done; }));
    EXPECT_FALSE(*waiting->value);
    fake.clock.advance(20000);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(fake.commands, QStringList{KelpoCommands::snapshot()});
}

TEST(KelpoControlTest, ResultsArriveAfterTheObjectIsGone) {
    FakeRun fake;
    fake.delays[KelpoCommands::listAgents()] = std::chrono::seconds(1);
    fake.delays[KelpoCommands::paneClose("p")] = std::chrono::seconds(1);
    auto control = std::make_unique<KelpoControl>(fake.function(), KelpoControl::kTimeout, fake.clock);
    auto list = launchTask(control->listAgents());
    auto stop = launchTask(control->stopAgentByPane(QStringLiteral("p")));
    control.reset();
    fake.clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return list->done && stop->done; }));
    EXPECT_TRUE(stop->value->ok);
}

}  // namespace
}  // namespace qo
