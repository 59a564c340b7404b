// The multitail screen over AppState's controller: the add-log sheet (typed path, "@sftp", recent
// and common logs), pane views that keep their own state when a pane above goes, highlight, pause
// and restart; panes run against the real sshd of the tests. Plus screenshots on Xvfb.

#include "screens/multiexec/multitail_screen.h"

#include "screens/screen_test_util.h"
#include "screens/screenshot_fixture.h"
#include "services/multitail/multitail_controller.h"
#include "services/session/ssh_session.h"
#include "support/process_util.h"
#include "support/screenshot.h"
#include "support/sshd_fixture.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/page_stack.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

class MultitailScreenTest : public test::ScreenTest {
protected:
    void TearDown() override {
        screen = nullptr;
        ScreenTest::TearDown();
    }

    MultitailScreen *open(MultitailScreenOptions options = {}) {
        stack = new kit::PageStack;
        auto *root = new QWidget;
        stack->push(root);
        screen = new MultitailScreen(*app, /*embedded=*/true, std::move(options));
        stack->push(screen);
        show(stack);
        return screen;
    }

    // A live tab to the server whose client runs the panes; the server's logs folder is written here.
    void connectTo(test::SshdFixture &sshd) {
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        auto s = runTask(app->openSession(serverConnection(sshd, QStringLiteral("srv"), QStringLiteral("web-1"))));
        ASSERT_EQ(s->state, SessionState::connected) << s->terminal->bufferText().toStdString();
        app->openMultitail(s->client);
        logs = sshd.homeDir() + QStringLiteral("/logs");
        ASSERT_TRUE(QDir().mkpath(logs));
    }
    void writeLog(const QString &name, const QByteArray &bytes) {
        QFile f(logs + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bytes);
    }

    // Answers the add-log sheet once it shows: `act` gets the sheet.
    void whenSheetShows(std::function<void(QDialog *)> act) {
        QTimer::singleShot(0, [act] {
            ASSERT_TRUE(waitUntil([] { return test::openDialog() != nullptr; }));
            act(test::openDialog());
        });
    }
    void typeInSheet(const QString &text) {
        whenSheetShows([text](QDialog *sheet) {
            auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("multitail-path"));
            ASSERT_TRUE(field);
            field->setText(text);
            QTest::keyClick(field, Qt::Key_Return);
        });
    }
    void flushPanes() {
        clock.advance(LogPaneController::kRefreshInterval);
        spin();
    }

    kit::PageStack *stack = nullptr;
    MultitailScreen *screen = nullptr;
    QString logs;
};

TEST_F(MultitailScreenTest, WithoutAControllerItAsksToConnectFirstAndOffersNoAddButton) {
    open();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Connect to a server first.")));
    EXPECT_FALSE(screen->addButton()->isVisible());
    app->openMultitail(nullptr);
    spin();
    EXPECT_FALSE(test::hasLabel(screen, QStringLiteral("Connect to a server first.")));
    EXPECT_TRUE(screen->addButton()->isVisible());
    EXPECT_TRUE(test::byText(screen, QStringLiteral("Add log")));
}

TEST_F(MultitailScreenTest, TheSheetAddsATypedPathOnceRemembersItAndIgnoresABlankField) {
    app->openMultitail(nullptr);
    open();
    typeInSheet(QStringLiteral("  /var/log/app.log "));
    runTask(screen->showAddSheet());
    ASSERT_EQ(app->multitailController()->paneCount(), 1);
    EXPECT_EQ(app->multitailController()->panes().first()->path(), QStringLiteral("/var/log/app.log"));
    EXPECT_EQ(app->multitailLogPaths().first(), QStringLiteral("/var/log/app.log"));

    app->addMultitailLogPath(QStringLiteral("/var/log/other.log"));
    typeInSheet(QStringLiteral("/var/log/app.log"));
    runTask(screen->showAddSheet());
    EXPECT_EQ(app->multitailController()->paneCount(), 1) << "no second pane for the same path";
    EXPECT_EQ(app->multitailLogPaths().first(), QStringLiteral("/var/log/app.log")) << "remembered again";

    typeInSheet(QString());
    runTask(screen->showAddSheet());
    EXPECT_EQ(app->multitailController()->paneCount(), 1);
    spin();
    EXPECT_EQ(screen->paneViews().size(), 1);
}

TEST_F(MultitailScreenTest, TheSheetListsRecentPathsOnlyWhenThereAreAnyAndAPresetRowAdds) {
    app->openMultitail(nullptr);
    open();
    whenSheetShows([](QDialog *sheet) {
        EXPECT_FALSE(test::hasLabel(sheet, QStringLiteral("Recent")));
        EXPECT_TRUE(test::hasLabel(sheet, QStringLiteral("Common logs")));
        const auto presets = sheet->findChildren<QPushButton *>(QStringLiteral("multitail-preset"));
        ASSERT_EQ(presets.size(), 9);
        EXPECT_EQ(presets[1]->text(), QStringLiteral("/var/log/auth.log"));
        presets[1]->click();
    });
    runTask(screen->showAddSheet());
    ASSERT_EQ(app->multitailController()->paneCount(), 1);
    EXPECT_EQ(app->multitailController()->panes().first()->path(), QStringLiteral("/var/log/auth.log"));

    whenSheetShows([](QDialog *sheet) {
        EXPECT_TRUE(test::hasLabel(sheet, QStringLiteral("Recent")));
        const auto recent = sheet->findChildren<QPushButton *>(QStringLiteral("multitail-recent"));
        ASSERT_EQ(recent.size(), 1);
        EXPECT_EQ(recent[0]->text(), QStringLiteral("/var/log/auth.log"));
        sheet->reject();
    });
    runTask(screen->showAddSheet());
    EXPECT_EQ(app->multitailController()->paneCount(), 1);
}

TEST_F(MultitailScreenTest, TypingAtSftpOpensThePickerAndAPickedFileBecomesAPane) {
    SSHConnection c;
    c.id = QStringLiteral("loc");
    c.name = QStringLiteral("local");
    c.protocol = ConnectionProtocol::local;
    runTask(app->openSession(c));
    app->openMultitail(nullptr);
    QString askedFor;
    std::function<void(const QString &)> pick;
    MultitailScreenOptions options;
    options.sftpPicker = [&](const QString &sessionId, std::function<void(const QString &)> onPick) -> QWidget * {
        askedFor = sessionId;
        pick = std::move(onPick);
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("picker"));
        return page;
    };
    open(std::move(options));
    typeInSheet(QStringLiteral("@sftp"));
    runTask(screen->showAddSheet());
    spin();
    EXPECT_EQ(askedFor, app->sessions().first()->id);
    ASSERT_TRUE(stack->currentWidget());
    EXPECT_EQ(stack->currentWidget()->objectName(), QStringLiteral("picker"));
    EXPECT_EQ(app->multitailController()->paneCount(), 0) << "the marker is no path";
    ASSERT_TRUE(pick);
    pick(QStringLiteral("/srv/app/picked.log"));
    ASSERT_EQ(app->multitailController()->paneCount(), 1);
    EXPECT_EQ(app->multitailLogPaths().first(), QStringLiteral("/srv/app/picked.log"));
}

TEST_F(MultitailScreenTest, RemovingTheFirstOfThreePanesKeepsTheOthersFilterAndScroll) {
    test::SshdFixture sshd;
    connectTo(sshd);
    QByteArray many;
    for (int i = 0; i < 150; ++i) many += "line " + QByteArray::number(i) + " of the log\n";
    for (const char *name : {"a.log", "b.log", "c.log"}) writeLog(QString::fromLatin1(name), many);
    open();
    for (const char *name : {"a.log", "b.log", "c.log"}) screen->addLog(logs + QLatin1Char('/') + QLatin1String(name));
    spin();
    ASSERT_EQ(screen->paneViews().size(), 3);
    for (LogPaneView *v : screen->paneViews()) {
        ASSERT_TRUE(waitUntil([&] { return v->pane()->lines().size() == 150; }));
    }
    flushPanes();
    LogPaneView *b = screen->paneViews()[1];
    LogPaneView *c = screen->paneViews()[2];
    b->toggleFilterField();
    b->filterField()->setText(QStringLiteral("LINE 1"));
    EXPECT_EQ(b->model()->rowCount(), 61);  // 1, 10-19, 100-149
    QTest::mouseClick(c->findChild<QToolButton *>(QStringLiteral("multitail-pause")), Qt::LeftButton);
    spin();
    QScrollBar *bar = c->list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    bar->setValue(7);

    QTest::mouseClick(screen->paneViews()[0]->findChild<QToolButton *>(QStringLiteral("multitail-close")),
                      Qt::LeftButton);
    spin();
    ASSERT_EQ(screen->paneViews().size(), 2);
    EXPECT_EQ(screen->paneViews()[0], b);
    EXPECT_EQ(screen->paneViews()[1], c);
    EXPECT_TRUE(b->isFilterShown());
    EXPECT_EQ(b->filterField()->text(), QStringLiteral("LINE 1"));
    EXPECT_EQ(c->list()->verticalScrollBar()->value(), 7);

    // A paused pane stays where it is when its highlight changes and new lines arrive.
    writeLog(QStringLiteral("c.log"), "ERROR new\n");
    ASSERT_TRUE(waitUntil([&] { return c->pane()->lines().last().text == QStringLiteral("ERROR new"); }));
    QTest::mouseClick(c->findChild<QToolButton *>(QStringLiteral("multitail-highlight")), Qt::LeftButton);
    flushPanes();
    EXPECT_EQ(c->list()->verticalScrollBar()->value(), 7);
    EXPECT_EQ(c->findChild<QToolButton *>(QStringLiteral("multitail-pause"))->toolTip(), QStringLiteral("Resume"));
}

TEST_F(MultitailScreenTest, HighlightOffDrawsErrorLinesLikeAllOthersAndAStoppedPaneOffersRestart) {
    test::SshdFixture sshd;
    connectTo(sshd);
    writeLog(QStringLiteral("h.log"), "all fine\nsomething failed\nWarning: low disk\n");
    open();
    screen->addLog(logs + QStringLiteral("/h.log"));
    spin();
    LogPaneView *view = screen->paneViews().first();
    ASSERT_TRUE(waitUntil([&] { return view->pane()->lines().size() == 3; }));
    flushPanes();
    auto colourOf = [&](int row) {
        return view->model()->data(view->model()->index(row), Qt::ForegroundRole).value<QColor>();
    };
    EXPECT_NE(colourOf(1), colourOf(0));
    EXPECT_NE(colourOf(2), colourOf(0));
    EXPECT_EQ(colourOf(1), kit::uiColors().error);
    view->pane()->toggleHighlight();
    EXPECT_EQ(colourOf(1), colourOf(0));
    EXPECT_EQ(colourOf(2), colourOf(0));

    auto *restart = view->findChild<QToolButton *>(QStringLiteral("multitail-restart"));
    EXPECT_FALSE(restart->isVisible());
    sshd.kill();
    ASSERT_TRUE(waitUntil([&] { return view->pane()->isStopped(); }, std::chrono::seconds(30)));
    spin();
    EXPECT_TRUE(restart->isVisible());
    EXPECT_TRUE(view->pane()->lines().last().text.startsWith(QStringLiteral("Stopped: ")));
}

// --- screenshots

class MultitailScreenshotTest : public test::ScreenshotFixture<MultitailScreenTest> {};

TEST_F(MultitailScreenshotTest, ThreePanesAndTheAddLogSheet) {
    QO_RUN_UNDER_XVFB();
    test::SshdFixture sshd;
    connectTo(sshd);
    writeLog(QStringLiteral("syslog"),
             "Dec 18 10:00:01 web-1 systemd[1]: Started Daily apt upgrade.\n"
             "Dec 18 10:00:02 web-1 kernel: WARNING: CPU temperature above threshold\n"
             "Dec 18 10:00:03 web-1 app[411]: ERROR database connection refused\n"
             "Dec 18 10:00:04 web-1 app[411]: retry 1 ok\n");
    writeLog(
        QStringLiteral("access.log"),
        "10.0.0.5 - - GET /index.html 200\n10.0.0.6 - - GET /api/items 500 error\n10.0.0.5 - - GET /favicon.ico 404\n");
    writeLog(QStringLiteral("worker.log"), "job 1 started\njob 1 done\n");
    app->addMultitailLogPath(logs + QStringLiteral("/syslog"));
    open();
    for (const char *name : {"syslog", "access.log", "worker.log"})
        screen->addLog(logs + QLatin1Char('/') + QLatin1String(name));
    spin();
    const QList<LogPaneView *> views = screen->paneViews();
    ASSERT_EQ(views.size(), 3);
    ASSERT_TRUE(waitUntil([&] {
        return views[0]->pane()->lines().size() == 4 && views[1]->pane()->lines().size() == 3 &&
               views[2]->pane()->lines().size() == 2;
    }));
    views[1]->toggleFilterField();
    views[1]->filterField()->setText(QStringLiteral("GET /api"));
    // The third pane's tail ends: it shows stopped, with the reason and a restart button.
    const test::CommandResult r = test::runCommand(
        QStringLiteral("pgrep"),
        {QStringLiteral("-u"), sshd.user(), QStringLiteral("-f"), QStringLiteral("^tail .*worker.log")});
    const QStringList pids = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(pids.size(), 1);
    test::runCommand(QStringLiteral("kill"), {pids.first()});
    ASSERT_TRUE(waitUntil([&] { return views[2]->pane()->isStopped(); }));
    flushPanes();
    host->resize(900, 760);
    spin();
    EXPECT_TRUE(test::showsTexts(
        screen, {QStringLiteral("Multitail"), QStringLiteral("ERROR database connection refused"),
                 QStringLiteral("10.0.0.6 - - GET /api/items 500 error"), QStringLiteral("Stopped: tail ended")}));
    EXPECT_TRUE(test::showsNoneOf(screen, {QStringLiteral("GET /favicon.ico")}));
    EXPECT_TRUE(views[2]->findChild<QToolButton *>(QStringLiteral("multitail-restart"))->isVisible());
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("multitail_three_panes")).isEmpty());

    whenSheetShows([this](QDialog *sheet) {
        spin();
        EXPECT_TRUE(test::showsTexts(
            sheet, {QStringLiteral("File path"), QStringLiteral("Pick from SFTP"), QStringLiteral("Recent"),
                    QStringLiteral("Common logs"), QStringLiteral("/var/log/nginx/error.log")}));
        EXPECT_FALSE(test::saveScreenshotWithDialogs(host.get(), QStringLiteral("multitail_add_log_sheet")).isEmpty());
        sheet->reject();
    });
    runTask(screen->showAddSheet());
}

}  // namespace
}  // namespace qo
