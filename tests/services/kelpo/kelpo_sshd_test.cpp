// KelpoControl over real exec channels against the fixture's sshd and the fake agent tool.

#include "services/kelpo/kelpo_control.h"
#include "services/kelpo/kelpo_ssh_runner.h"

#include "platform/ssh/sftp_client.h"
#include "support/fake_clock.h"
#include "support/launch_task.h"
#include "support/qt_print.h"
#include "support/remote_user_setup.h"
#include "support/run_task.h"
#include "support/ssh_login.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::launchTask;
using test::runTask;
using test::waitUntil;

QString u(const char *text) { return QString::fromUtf8(text); }

class KelpoSshdTest : public ::testing::Test {
protected:
    static test::SshdFixture::Options options() {
        test::SshdFixture::Options o;
        o.extraConfig = test::userEnvironmentConfig();
        return o;
    }

    void SetUp() override {
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        ASSERT_TRUE(test::installKelpoStandIn(sshd));
        client = std::shared_ptr<SshClient>(test::loginWithKey(sshd));
    }

    void TearDown() override {
        // Commands still running end with the connection, so nothing waits on a channel afterwards.
        if (client) client->close();
        waitUntil([] { return false; }, std::chrono::milliseconds(200));
    }

    QString home(const char *name) const { return sshd.homeDir() + QLatin1Char('/') + u(name); }

    void setSwitches(const QStringList &words) {
        QFile f(home("kelpo-switches"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((words.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }

    // Every argument vector the tool was started with, oldest first.
    QList<QStringList> argvLog() const {
        QFile f(home("kelpo-argv.log"));
        QList<QStringList> out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            QStringList words;
            for (const auto &w : QJsonDocument::fromJson(line).array()) words << w.toString();
            out << words;
        }
        return out;
    }

    // Runs of the tool still alive on the server.
    int liveRuns() const {
        QFile f(home("kelpo-procs.log"));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        int live = 0;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("start ")) ++live;
            if (line.startsWith("end ")) --live;
        }
        return live;
    }

    test::SshdFixture sshd{options()};
    std::shared_ptr<SshClient> client;
};

TEST_F(KelpoSshdTest, EveryOperationRunsItsCommandAndReadsTheReply) {
    KelpoControl control(kelpoSshRunner(client));
    const auto snapshot = runTask(control.snapshot());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->protocol, 21);
    ASSERT_EQ(snapshot->workspaces.size(), 2u);
    EXPECT_EQ(snapshot->workspaces[1], (KelpoWorkspace{u("w2"), 3, u(""), false}));
    ASSERT_EQ(snapshot->agents.size(), 2u);
    EXPECT_EQ(snapshot->agents[1].status, KelpoAgentStatus::blocked);

    EXPECT_TRUE(runTask(control.startAgent(u("claude"), u("helper"), u("p1"))).ok);
    const auto agents = runTask(control.listAgents());
    ASSERT_TRUE(agents);
    ASSERT_EQ(agents->size(), 3u);
    EXPECT_EQ(agents->back().target(), u("helper"));
    EXPECT_TRUE(runTask(control.sendKeys(u("helper"), {u("C-c")})).ok);
    EXPECT_TRUE(runTask(control.prompt(u("helper"), u("carry on"))).ok);
    EXPECT_TRUE(runTask(control.stopAgentByPane(u("p1.helper"))).ok);
    EXPECT_TRUE(runTask(control.createWorkspace(u(""))).ok);
    EXPECT_TRUE(runTask(control.closeWorkspace(u("w2"))).ok);
    EXPECT_EQ(runTask(control.listAgents())->size(), 2u);

    const QList<QStringList> expected{
        {u("api"), u("snapshot")},
        {u("agent"), u("start"), u("helper"), u("--kind"), u("claude"), u("--pane"), u("p1"), u("--timeout"),
         u("6000")},
        {u("agent"), u("list")},
        {u("agent"), u("send-keys"), u("helper"), u("C-c")},
        {u("agent"), u("prompt"), u("helper"), u("carry on")},
        {u("pane"), u("close"), u("p1.helper")},
        {u("workspace"), u("create")},
        {u("workspace"), u("close"), u("w2")},
        {u("agent"), u("list")},
    };
    EXPECT_EQ(argvLog(), expected);
}

TEST_F(KelpoSshdTest, ABannerOnStandardErrorStillParses) {
    setSwitches({u("banner"), u("protocol20")});
    KelpoControl control(kelpoSshRunner(client));
    const QString raw = runTask(runKelpoCommand(client, KelpoCommands::listAgents()));
    EXPECT_TRUE(raw.contains(u("kelpo 0.9 ready (beta)"))) << raw.toStdString();
    EXPECT_EQ(runTask(control.listAgents())->size(), 2u);
    EXPECT_EQ(runTask(control.snapshot())->protocol, 20);
    EXPECT_TRUE(runTask(control.prompt(u("builder"), u("go"))).ok);
}

TEST_F(KelpoSshdTest, BrokenRepliesBecomeNoneOrFailures) {
    KelpoControl control(kelpoSshRunner(client));
    setSwitches({u("error")});
    EXPECT_EQ(runTask(control.stopAgentByPane(u("p1"))), KelpoActionOutcome::failure(u("kelpo says no")));
    setSwitches({u("unclosed")});
    EXPECT_FALSE(runTask(control.snapshot()));
    EXPECT_EQ(runTask(control.prompt(u("a"), u("b"))), KelpoActionOutcome::failure());
    // A 10 MiB reply is refused at 4 MiB: the channel is closed and the run fails.
    setSwitches({u("huge")});
    EXPECT_THROW(runTask(runKelpoCommand(client, KelpoCommands::listAgents())), SshError);
    EXPECT_FALSE(runTask(control.listAgents()));
    EXPECT_EQ(runTask(control.prompt(u("a"), u("b"))), KelpoActionOutcome::failure());
    // The connection still serves.
    setSwitches({});
    EXPECT_TRUE(runTask(control.listAgents()));
}

TEST_F(KelpoSshdTest, ANineSecondReplyFailsAtEightSecondsAndTheQueryChannelIsClosed) {
    setSwitches({u("sleep9")});
    test::FakeClock clock;
    KelpoControl control(kelpoSshRunner(client), KelpoControl::kTimeout, clock);
    auto snapshot = launchTask(control.snapshot());
    auto prompt = launchTask(control.prompt(u("builder"), u("hello")));
    ASSERT_TRUE(waitUntil([&] { return liveRuns() == 2; }));
    clock.advance(KelpoControl::kTimeout);
    ASSERT_TRUE(waitUntil([&] { return snapshot->done && prompt->done; }));
    EXPECT_FALSE(*snapshot->value);
    EXPECT_EQ(*prompt->value, KelpoActionOutcome::failure());
    // The query's run ends on the server as soon as its channel is closed; the action's runs on.
    ASSERT_TRUE(waitUntil([&] { return liveRuns() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(control.actionsRunning(), 1);
}

class KelpoQuotingTest : public KelpoSshdTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(KelpoQuotingTest, NamesAndPromptsReachTheToolAsOneLiteralWord) {
    ASSERT_TRUE(test::setLoginShell(sshd, u(GetParam())));
    KelpoControl control(kelpoSshRunner(client));
    const QString name = u("it's $(id); `id` \"x\"\nline two");
    const QString text = u("a;b | c && $HOME 'q' \\ é\n");
    EXPECT_TRUE(runTask(control.startAgent(u("k;ind"), name, u("p 1"))).ok);
    EXPECT_TRUE(runTask(control.prompt(name, text)).ok);
    EXPECT_TRUE(runTask(control.createWorkspace(u("it's"))).ok);
    const QList<QStringList> expected{
        {u("agent"), u("start"), name, u("--kind"), u("k;ind"), u("--pane"), u("p 1"), u("--timeout"), u("6000")},
        {u("agent"), u("prompt"), name, text},
        {u("workspace"), u("create"), u("--label"), u("it's")},
    };
    EXPECT_EQ(argvLog(), expected);
}

INSTANTIATE_TEST_SUITE_P(LoginShells, KelpoQuotingTest, ::testing::Values("/bin/bash", "/usr/bin/zsh"));

TEST_F(KelpoSshdTest, AHungToolNeverHoldsMoreThanOneQueryAndTwoActionChannels) {
    setSwitches({u("hang")});
    test::FakeClock clock;
    KelpoControl control(kelpoSshRunner(client), KelpoControl::kTimeout, clock);
    std::shared_ptr<test::LaunchedTask<std::optional<std::vector<KelpoAgent>>>> poll;
    int refused = 0;
    // Two minutes of a poll every 4 s and an action every 4 s.
    for (int tick = 0; tick < 30; ++tick) {
        if (!poll || poll->done) poll = launchTask(control.listAgents());
        auto act = launchTask(control.prompt(u("builder"), u("hello")));
        if (act->done) ++refused;
        const int starts = argvLog().size();
        waitUntil([&] { return argvLog().size() > starts; }, std::chrono::milliseconds(300));
        clock.advance(4000);
        waitUntil([&] { return liveRuns() <= 3; }, std::chrono::seconds(3));
        ASSERT_LE(liveRuns(), 3) << "tick " << tick;
    }
    EXPECT_GE(refused, 25);
    EXPECT_EQ(control.actionsRunning(), 2);
    // Other channels of the session still open.
    auto sftp = runTask(SftpClient::open(*client));
    EXPECT_FALSE(runTask(sftp->list(sshd.homeDir())).empty());
    const QString echo = runTask(runKelpoCommand(client, u("echo still here")));
    EXPECT_EQ(echo, u("still here\n"));
}

}  // namespace
}  // namespace qo
