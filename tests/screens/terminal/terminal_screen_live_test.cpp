// The terminal screen with live SSH sessions to a real sshd: the command bar's command reaches the
// shell and its output comes back, the split opens directly with two sessions and asks with three,
// and the sessions sheet shows the working folder each shell reports. Plus screenshots on Xvfb of
// the screen with two sessions, the sessions sheet and the split view.

#include "terminal_screen_test_util.h"

#include "support/screenshot.h"
#include "support/sshd_fixture.h"
#include "widgets/kit/app_palette.h"
#include "widgets/terminal/terminal_view.h"

#include <QLineEdit>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

class TerminalLiveTest : public test::TerminalScreenTest {
protected:
    // Opens `count` connected tabs to the server, named after `names`.
    bool openLive(test::SshdFixture &sshd, const QStringList &names) {
        for (const QString &name : names) {
            SSHConnection c = serverConnection(sshd, name, name);
            c.colorValue = name.startsWith(QLatin1Char('w')) ? 0xFF50FA7B : 0xFFBD93F9;
            auto s = runTask(app->openSession(c));
            if (s->state != SessionState::connected) {
                ADD_FAILURE() << name.toStdString() << ": " << s->terminal->bufferText().toStdString();
                return false;
            }
        }
        return true;
    }
    static bool shows(const std::shared_ptr<SSHSession> &s, const QString &text, int times = 1) {
        return waitUntil([&] { return s->terminal->bufferText().count(text) >= times; }, std::chrono::seconds(15));
    }
    // Types a line through the command bar.
    void send(const QString &line) {
        screen->commandBar()->field()->setText(line);
        QTest::keyClick(screen->commandBar()->field(), Qt::Key_Return);
        spin();
    }
    void commandBarOn() {
        AppSettings s = app->settings();
        s.desktopCommandBar = true;
        runTask(app->updateSettings(s));
    }
};

TEST_F(TerminalLiveTest, TwoLiveSessionsTakeCommandsFromTheBarAndSplitDirectly) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    commandBarOn();
    ASSERT_TRUE(openLive(sshd, {QStringLiteral("web"), QStringLiteral("db")}));
    open();
    const auto web = app->sessions()[0];
    const auto db = app->sessions()[1];
    ASSERT_EQ(app->activeSession(), db);
    send(QStringLiteral("echo bar-$((6*7))"));
    EXPECT_TRUE(shows(db, QStringLiteral("bar-42"))) << db->terminal->bufferText().toStdString();
    EXPECT_FALSE(web->terminal->bufferText().contains(QStringLiteral("bar-42")));
    EXPECT_EQ(screen->commandBar()->field()->text(), QString());

    click(button(QStringLiteral("terminal-split")));
    ASSERT_TRUE(screen->isSplit());
    EXPECT_EQ(test::openDialog(), nullptr);
    EXPECT_EQ(screen->splitSessionId(), web->id);
    // The second pane takes the bar's commands once it has the focus.
    click(screen->splitArea()->secondPane()->view()->viewport());
    send(QStringLiteral("echo pane-$((2+3))"));
    EXPECT_TRUE(shows(web, QStringLiteral("pane-5")));
    EXPECT_FALSE(db->terminal->bufferText().contains(QStringLiteral("pane-5")));
}

TEST_F(TerminalLiveTest, ThreeLiveSessionsAskWhichOneGoesInTheSecondPane) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    ASSERT_TRUE(openLive(sshd, {QStringLiteral("web"), QStringLiteral("db"), QStringLiteral("cache")}));
    open();
    click(button(QStringLiteral("terminal-split")));
    QDialog *dialog = test::openDialog();
    ASSERT_NE(dialog, nullptr);
    const auto rows = dialog->findChildren<ClickRow *>(QStringLiteral("split-picker-row"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("web"));
    EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("db"));
    click(rows[0]);
    ASSERT_TRUE(waitUntil([&] { return screen->isSplit(); }, std::chrono::seconds(5)));
    EXPECT_EQ(screen->splitSessionId(), app->sessions()[0]->id);
}

TEST_F(TerminalLiveTest, TheSessionsSheetShowsTheFolderEachShellReports) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    commandBarOn();
    ASSERT_TRUE(openLive(sshd, {QStringLiteral("web"), QStringLiteral("db")}));
    open();
    click(button(QStringLiteral("sessions-button")));
    QDialog *dialog = test::openDialog();
    ASSERT_NE(dialog, nullptr);
    const auto cwdOf = [&](int row) {
        const auto rows = dialog->findChildren<ClickRow *>(QStringLiteral("sessions-sheet-row"));
        return rows.size() > row ? rows[row]->findChild<QLabel *>(QStringLiteral("sessions-sheet-cwd"))->text() : QString();
    };
    const QString home = shortRemotePath(sshd.homeDir());
    EXPECT_TRUE(waitUntil([&] { return cwdOf(0) == home && cwdOf(1) == home; }, std::chrono::seconds(20)))
        << cwdOf(0).toStdString() << " / " << cwdOf(1).toStdString() << " want " << home.toStdString();
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return test::openDialog() == nullptr; }, std::chrono::seconds(5)));
    // A folder change shows in the sheet the next time.
    send(QStringLiteral("cd /usr/share/doc"));
    ASSERT_TRUE(waitUntil([&] { return app->sessions()[1]->workingDirectory.value() == QStringLiteral("/usr/share/doc"); },
                          std::chrono::seconds(15)));
    click(button(QStringLiteral("sessions-button")));
    dialog = test::openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(cwdOf(1), QStringLiteral("…/share/doc"));
    dialog->reject();
}

// --- screenshots

class TerminalScreenshotTest : public TerminalLiveTest {
protected:
    void prepare(test::SshdFixture &sshd, const QStringList &names) {
        kit::applyAppTheme(*builtInTheme(QStringLiteral("clean_dark")));
        commandBarOn();
        ASSERT_TRUE(openLive(sshd, names));
        open();
        host->resize(1200, 760);
        spin();
        for (int i = 0; i < app->sessions().size(); ++i) {
            app->setActiveTab(i);
            spin();
            send(i == 0 ? QStringLiteral("ls -la /etc | head -n 18") : QStringLiteral("uname -a; df -h / | tail -n 1"));
            shows(app->sessions()[i], QStringLiteral("$ "), 2);
        }
        app->sessions()[0]->latencyMs.set(42);
        app->sessions()[1]->broadcast = true;
        clock.advance(std::chrono::seconds(3723));
        app->setActiveTab(0);
        spin(30);
    }
};

TEST_F(TerminalScreenshotTest, TwoSessions) {
    QO_RUN_UNDER_XVFB();
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    prepare(sshd, {QStringLiteral("web-frontend-01"), QStringLiteral("db")});
    screen->commandBar()->field()->setText(QStringLiteral("tail -f /var/log/syslog"));
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("terminal_screen_two_sessions")).isEmpty());
}

TEST_F(TerminalScreenshotTest, SessionsSheet) {
    QO_RUN_UNDER_XVFB();
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    prepare(sshd, {QStringLiteral("web-frontend-01"), QStringLiteral("db"), QStringLiteral("cache")});
    app->sessions()[2]->workingDirectory.set(QStringLiteral("/var/lib/redis/data"));
    click(button(QStringLiteral("sessions-button")));
    QDialog *dialog = test::openDialog();
    ASSERT_NE(dialog, nullptr);
    waitUntil([&] {
        return app->sessions()[0]->workingDirectory.value().has_value() && app->sessions()[1]->workingDirectory.value().has_value();
    }, std::chrono::seconds(15));
    spin(20);
    EXPECT_FALSE(test::saveScreenshot(dialog, QStringLiteral("terminal_screen_sessions_sheet")).isEmpty());
}

TEST_F(TerminalScreenshotTest, SplitView) {
    QO_RUN_UNDER_XVFB();
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    prepare(sshd, {QStringLiteral("web-frontend-01"), QStringLiteral("db")});
    click(button(QStringLiteral("terminal-split")));
    click(button(QStringLiteral("terminal-search")));
    spin(30);
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("terminal_screen_split")).isEmpty());
}

}  // namespace
}  // namespace qo
