// The terminal banners, the recordings page with its viewer and the tmux sessions sheet with
// realistic data, rendered on Xvfb for people to look at.

#include "screens/terminal/recordings_page.h"
#include "screens/terminal/terminal_banners.h"
#include "screens/terminal/tmux_sessions_sheet.h"

#include "screens/screen_test_util.h"
#include "screens/screenshot_fixture.h"

#include "models/records/shell_theme.h"
#include "screens/screen_parts.h"
#include "services/host_notices/host_notice_store.h"
#include "services/recording/recording_file_writer.h"
#include "support/screenshot.h"
#include "widgets/kit/app_palette.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

class TermPartsScreenshotTest : public test::ScreenshotFixture<test::ScreenTest> {
protected:
    // Checks that the widget shows `mustShow` and saves its picture.
    void shoot(QWidget *widget, const QString &name, const QStringList &mustShow) {
        spin(20);
        EXPECT_TRUE(test::showsTexts(widget, mustShow)) << name.toStdString();
        EXPECT_FALSE(test::saveScreenshot(widget, name).isEmpty());
    }
    // The banners above a stand-in for the terminal, as the terminal screen stacks them.
    QWidget *terminalWith(TerminalBannerStrip *banners) {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(banners);
        auto *terminal =
            new QLabel(QStringLiteral("deploy@web01:~$ tail -f /var/log/nginx/access.log\n"
                                      "10.0.4.12 - - [18/Dec/2026:04:12:01] \"GET /health HTTP/1.1\" 200 2\n"
                                      "deploy@web01:~$ "));
        terminal->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        terminal->setMargin(8);
        terminal->setAutoFillBackground(true);
        QPalette p = terminal->palette();
        p.setColor(QPalette::Window, QColor(0x1e, 0x1f, 0x29));
        p.setColor(QPalette::WindowText, QColor(0xf8, 0xf8, 0xf2));
        terminal->setPalette(p);
        terminal->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
        column->addWidget(terminal, 1);
        show(page);
        host->resize(900, 340);
        return page;
    }
    std::shared_ptr<SSHSession> tab(const QString &id, SessionState state, AuthMethod auth) {
        auto s = openTab(id);
        s->connection.protocol = ConnectionProtocol::ssh;
        s->connection.name = QStringLiteral("web01");
        s->connection.host = QStringLiteral("web01.prod.internal");
        s->state = state;
        s->authMethod = auth;
        app->notifyListeners();
        return s;
    }
    void makeRecording(const QString &name, qint64 size, int age) {
        QFile f(QDir(recordingsDir()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray body =
            "=== Quillorbit session recording ===\nHost: web01 (web01.prod.internal)\n"
            "Started: 2026-12-18T04:10:00.000\n=====================================\n\n";
        while (body.size() < size) body += "deploy@web01:~$ systemctl status nginx\n  Active: active (running)\n";
        f.write(body.left(size));
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime);
    }
    HostNoticeStore store;
};

TEST_F(TermPartsScreenshotTest, TmuxMissingAndKeyOfferBanners) {
    QO_RUN_UNDER_XVFB();
    auto s = tab(QStringLiteral("a"), SessionState::connected, AuthMethod::password);
    s->connection.tmuxAutoAttach = true;
    s->tmuxProbe.set(TmuxProbeResult{false, TmuxInstallFamily::debian});
    auto *banners = new TerminalBannerStrip(*app, store, s->id);
    QWidget *page = terminalWith(banners);
    ASSERT_TRUE(banners->showsTmuxMissing() && banners->showsInstallKeyOffer());
    shoot(host.get(), QStringLiteral("terminal_banners_tmux_and_key_offer"),
          {QStringLiteral("tmux isn't installed on this server"), QStringLiteral("apt install tmux"),
           QStringLiteral("Install your public key here"), QStringLiteral("Create key")});
    EXPECT_TRUE(test::buttonEnabled(host.get(), QStringLiteral("Create key")));
    (void)page;
}

TEST_F(TermPartsScreenshotTest, ReconnectBanner) {
    QO_RUN_UNDER_XVFB();
    auto s = tab(QStringLiteral("a"), SessionState::error, AuthMethod::password);
    auto *banners = new TerminalBannerStrip(*app, store, s->id);
    terminalWith(banners);
    host->resize(900, 200);
    ASSERT_TRUE(banners->showsReconnect());
    shoot(host.get(), QStringLiteral("terminal_banner_reconnect"), {QStringLiteral("Reconnect")});
    EXPECT_TRUE(test::buttonEnabled(host.get(), QStringLiteral("Reconnect")));
}

TEST_F(TermPartsScreenshotTest, RecordingsPageAndViewer) {
    QO_RUN_UNDER_XVFB();
    makeRecording(QStringLiteral("web01-20261218-041000.log"), 48'213, 60);
    makeRecording(QStringLiteral("db-primary-20261217-221530.log"), 1'536, 3'600);
    makeRecording(QStringLiteral("bastion-20261216-090112.log"), 2'400'000, 90'000);
    makeRecording(QStringLiteral("session-20261201-120000.log"), 0, 900'000);
    auto *page = new RecordingsPage;
    show(page);
    host->resize(760, 560);
    ASSERT_TRUE(waitUntil([&] { return page->files().size() == 4; }));
    shoot(host.get(), QStringLiteral("recordings_page"),
          {QStringLiteral("Recordings"), QStringLiteral("web01-20261218-041000"), QStringLiteral("47.1 KB • web01"),
           QStringLiteral("db-primary-20261217-221530"), QStringLiteral("bastion-20261216-090112"),
           QStringLiteral("session-20261201-120000"), QStringLiteral("0.0 B • session")});

    launchGuarded(page->showContent(page->files().first()), QStringLiteral("test"));
    QDialog *viewer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (viewer = test::openDialog()) && viewer->findChild<QWidget *>(QStringLiteral("recording-text"));
    }));
    shoot(viewer, QStringLiteral("recordings_viewer"),
          {QStringLiteral("Host: web01 (web01.prod.internal)"), QStringLiteral("systemctl status nginx")});
    viewer->reject();
    spin();
}

TEST_F(TermPartsScreenshotTest, TmuxSessionsSheet) {
    QO_RUN_UNDER_XVFB();
    TmuxRunner run = [](QString command) -> QCoro::Task<QString> {
        if (command.startsWith(QStringLiteral("tmux list-sessions")))
            co_return QStringLiteral("main|3|1\nbuild-runner-with-a-rather-long-session-name|1|0\nlogs|2|0\n");
        co_return QStringLiteral("duplicate session: main");
    };
    auto *window = new QWidget;
    show(window);
    host->resize(900, 700);
    auto *sheet = new TmuxSessionsSheet(run, host.get());
    sheet->open();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
    runTask(sheet->act(QStringLiteral("tmux rename-session -t 'logs' 'main'")));
    // The server's refusal of the rename, on the sheet's surface over the dimmed window.
    EXPECT_TRUE(test::showsTexts(sheet, {QStringLiteral("tmux sessions"),
                                         QStringLiteral("The server said: duplicate session: main")}));
    EXPECT_TRUE(test::buttonEnabled(sheet, QStringLiteral("New")));
    EXPECT_NE(host->findChild<QWidget *>(QStringLiteral("kit-scrim")), nullptr);
    EXPECT_FALSE(test::saveScreenshotWithDialogs(host.get(), QStringLiteral("tmux_sessions_sheet")).isEmpty());
    sheet->reject();
    spin();
    delete sheet;
}

}  // namespace
}  // namespace qo
