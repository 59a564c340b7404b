// The agent panel and the live pane against the fixture's sshd and the fake agent tool: the live
// channel's frames and control lines, the pane's page and its one close, and a hung tool under an
// open panel for two minutes.

#include "screens/agents/kelpo_hooks.h"
#include "screens/agents/kelpo_live_pane.h"
#include "screens/agents/kelpo_panel_screen.h"

#include "screens/screen_test_util.h"

#include "platform/ssh/sftp_client.h"
#include "platform/ssh/ssh_client.h"
#include "services/kelpo/kelpo_live_channel.h"
#include "services/session/ssh_session.h"
#include "support/fake_clock.h"
#include "support/remote_user_setup.h"
#include "support/sshd_fixture.h"
#include "widgets/kit/page_stack.h"
#include "widgets/terminal/terminal_view.h"

#include <QCoroTask>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace qo {
namespace {

using test::byText;
using test::hasLabel;
using test::runTask;
using test::spin;
using test::waitUntil;

QString u(const char *text) { return QString::fromUtf8(text); }

class KelpoScreensSshdTest : public test::ScreenTest {
protected:
    void SetUp() override {
        test::ScreenTest::SetUp();
        test::SshdFixture::Options options;
        options.extraConfig = test::userEnvironmentConfig();
        sshd = std::make_unique<test::SshdFixture>(options);
        ASSERT_TRUE(sshd->isRunning()) << sshd->error().toStdString();
        ASSERT_TRUE(test::installKelpoStandIn(*sshd));
        QByteArray frames = "\x1b[2J\x1b[H";
        for (int i = 1; i <= 60; ++i) frames += "agent output line " + QByteArray::number(i) + ": ok\r\n";
        frames += "READY";
        writeHome("kelpo-frames.bin", frames);
        saveServer(*sshd);
        session = runTask(app->openSession(app->connections().at(0)));
        ASSERT_EQ(session->state, SessionState::connected);
        stack = new kit::PageStack;
        root = new QWidget;
        stack->push(root);
        show(stack);
    }
    void TearDown() override {
        if (session && session->client) session->client->close();
        waitUntil([] { return false; }, std::chrono::milliseconds(200));
        test::ScreenTest::TearDown();
    }

    void writeHome(const char *name, const QByteArray &content) {
        QFile f(sshd->homeDir() + QLatin1Char('/') + u(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    }
    QStringList homeLines(const char *name) const {
        QFile f(sshd->homeDir() + QLatin1Char('/') + u(name));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int liveRuns() const {
        int live = 0;
        for (const QString &line : homeLines("kelpo-procs.log")) {
            if (line.startsWith(u("start "))) ++live;
            if (line.startsWith(u("end "))) --live;
        }
        return live;
    }
    KelpoLivePane *livePane() const { return stack->top() ? stack->top()->findChild<KelpoLivePane *>() : nullptr; }

    std::unique_ptr<test::SshdFixture> sshd;
    std::shared_ptr<SSHSession> session;
    kit::PageStack *stack = nullptr;
    QWidget *root = nullptr;
};

TEST_F(KelpoScreensSshdTest, TheLiveChannelStreamsFramesTakesControlLinesAndClosesOnce) {
    auto live = runTask(KelpoLiveChannel::open(session->client, u("p1")));
    QByteArray drawn;
    int closedLines = 0;
    QObject::connect(live.get(), &KelpoLiveChannel::frame, [&](const QByteArray &bytes) { drawn += bytes; });
    QObject::connect(live.get(), &KelpoLiveChannel::streamClosed, [&] { ++closedLines; });
    ASSERT_TRUE(waitUntil([&] { return drawn.endsWith("READY"); }));
    EXPECT_TRUE(drawn.contains("agent output line 60: ok\r\n"));
    live->sendControl(KelpoControlLine::input(u("a")));
    live->sendControl(KelpoControlLine::resize(100, 30));
    ASSERT_TRUE(waitUntil([&] { return homeLines("kelpo-control.log").size() >= 3; }));
    EXPECT_EQ(homeLines("kelpo-control.log"), QStringList({u("open p1"), u(R"({"type":"terminal.input","text":"a"})"),
                                                           u(R"({"type":"terminal.resize","cols":100,"rows":30})")}));
    // Closed twice while the tool still runs: one close reaches the channel.
    live->closeChannel();
    live->closeChannel();
    EXPECT_EQ(live->channelCloses(), 1);
    EXPECT_EQ(closedLines, 0);
    live->sendControl(KelpoControlLine::input(u("late")));
    ASSERT_TRUE(waitUntil([&] { return homeLines("kelpo-control.log").contains(u("end p1")); }));
    EXPECT_FALSE(homeLines("kelpo-control.log").join(u("\n")).contains(u("late")));
}

TEST_F(KelpoScreensSshdTest, TheLivePageDrawsFramesSendsKeysAndLeavesWhenTheToolEndsIt) {
    KelpoAgent agent{KelpoAgentStatus::working, u("p1"), u("builder")};
    runTask(openKelpoLivePane(session->client, agent, root));
    ASSERT_EQ(stack->depth(), 2);
    EXPECT_TRUE(hasLabel(stack->top(), u("builder")));
    KelpoLivePane *pane = livePane();
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitUntil([&] { return pane->terminal()->bufferText().contains(u("READY")); }));
    EXPECT_TRUE(pane->terminal()->bufferText().contains(u("agent output line 60: ok")));
    pane->view()->setFocus();
    QTest::keyClick(pane->view(), Qt::Key_A);
    ASSERT_TRUE(waitUntil(
        [&] { return homeLines("kelpo-control.log").contains(u(R"({"type":"terminal.input","text":"a"})")); }));
    EXPECT_FALSE(homeLines("kelpo-control.log").filter(u("terminal.resize")).isEmpty());
    // Ctrl+D: the fake tool ends the session; the channel closes and the page goes.
    QTest::keyClick(pane->view(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return homeLines("kelpo-control.log").contains(u("end p1")); }));
}

TEST_F(KelpoScreensSshdTest, GoingBackClosesTheChannel) {
    KelpoAgent agent{KelpoAgentStatus::idle, u("p2"), std::nullopt};
    runTask(openKelpoLivePane(session->client, agent, root));
    ASSERT_EQ(stack->depth(), 2);
    EXPECT_TRUE(hasLabel(stack->top(), u("p2")));
    ASSERT_TRUE(waitUntil([&] { return homeLines("kelpo-control.log").contains(u("open p2")); }));
    stack->pop();
    ASSERT_TRUE(waitUntil([&] { return homeLines("kelpo-control.log").contains(u("end p2")); }));
}

TEST_F(KelpoScreensSshdTest, AChannelThatCannotOpenShowsActionFailedAndNoPage) {
    auto client = session->client;
    client->close();
    spin();
    runTask(openKelpoLivePane(client, KelpoAgent{KelpoAgentStatus::idle, u("p1"), std::nullopt}, root));
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(toastText(), u("action failed"));
}

TEST_F(KelpoScreensSshdTest, AHungToolUnderAnOpenPanelHoldsAtMostOneQueryAndTwoActionChannels) {
    writeHome("kelpo-switches", "hang\n");
    test::FakeClock clock;
    openKelpoPanel(*app, session, root, clock);
    ASSERT_EQ(stack->depth(), 2);
    auto *panel = qobject_cast<KelpoPanelScreen *>(stack->top());
    ASSERT_TRUE(panel);
    // Three workspaces asked for: two run (and hang), the third fails at once.
    for (int i = 0; i < 3; ++i) {
        byText(panel, u("New workspace"))->click();
        QDialog *prompt = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (prompt = test::openDialog()); }));
        byText(prompt, u("Confirm"))->click();
        spin();
    }
    ASSERT_TRUE(waitUntil([&] { return panel->error() == std::optional<QString>(u("action failed")); }));
    for (int tick = 0; tick < 30; ++tick) {
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
        clock.advance(KelpoPanelScreen::kPollInterval);
        waitUntil([&] { return liveRuns() <= 3; }, std::chrono::seconds(3));
        ASSERT_LE(liveRuns(), 3) << "after " << (tick + 1) * 4 << " s";
    }
    EXPECT_TRUE(hasLabel(panel, u("Could not reach the agents")));
    // SFTP on the same session still opens.
    auto sftp = runTask(SftpClient::open(*session->client));
    EXPECT_FALSE(runTask(sftp->list(sshd->homeDir())).empty());
}

}  // namespace
}  // namespace qo
