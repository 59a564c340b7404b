// The real window as start-up brings it up on a Documents folder of realistic data, rendered on
// Xvfb: empty, with 30 connections in 4 groups in English, German and Japanese, with a search typed,
// with the detail panel open, and locked.
#include "app/app_startup_fixture.h"

#include "screens/connections/connection_editor_screen.h"
#include "screens/home/home_screen.h"
#include "widgets/connection_list.h"
#include "widgets/desktop_panel.h"
#include "widgets/lock/lock_screen.h"

#include "support/connection_fixtures.h"
#include "support/screenshot.h"
#include "support/widget_util.h"

#include <QLineEdit>
#include <QTest>

namespace qo::test {
namespace {

class MainWindowScreenshotTest : public AppStartupTest {
protected:
    // Starts the program in `language` (with 30 saved connections when asked), arranges the window,
    // checks that it shows `mustShow` and not `mustNotShow`, and shoots it.
    void shoot(const char *language, const QString &name, bool withData, const QStringList &mustShow,
               const QStringList &mustNotShow = {}, const std::function<void(MainWindow &)> &arrange = {},
               bool locked = false) {
        saveSettings([&](AppSettings &s) {
            s.localeCode = QString::fromLatin1(language);
            s.appLockEnabled = locked;
            s.collapsedGroups = {QStringLiteral("Lab")};
        });
        if (withData) {
            StorageService storage(secrets, &clock);
            runTask(storage.init());
            QList<SSHConnection> connections = thirtyConnections();
            for (int i = 0; i < connections.size(); ++i) {
                // A few were used lately, newest first.
                connections[i].lastUsed = clock.nowLocal().addSeconds(-60 * (i + 1));
                runTask(storage.saveConnection(connections[i]));
            }
        }
        start();
        if (withData) {
            runTask(startup->appState().recordToolAccess(ToolId::sshKeygen));
            runTask(startup->appState().recordToolAccess(ToolId::vnc));
        }
        MainWindow &window = startup->showWindow();
        window.resize(1200, 780);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (arrange) arrange(window);
        // Let the lists settle their layout as they would before anyone looks.
        waitUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_TRUE(showsTexts(&window, mustShow)) << name.toStdString();
        EXPECT_TRUE(showsNoneOf(&window, mustNotShow)) << name.toStdString();
        EXPECT_FALSE(saveScreenshot(&window, name).isEmpty());
    }

    static ConnectionListView *list(MainWindow &window) {
        auto *view = qobject_cast<HomeConnectionsView *>(window.home()->sectionScreen());
        return view ? view->list() : nullptr;
    }
};

TEST_F(MainWindowScreenshotTest, Empty) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("main_window_empty"), false, {QStringLiteral("No saved connections")},
          {QStringLiteral("web01")});
}

TEST_F(MainWindowScreenshotTest, ThirtyConnections) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("main_window_connections"), true,
          {QStringLiteral("Saved connections"), QStringLiteral("Production"), QStringLiteral("web01"),
           QStringLiteral("stage-api-1")},
          {QStringLiteral("No saved connections"), QStringLiteral("lab-node-1")});
}

TEST_F(MainWindowScreenshotTest, German) {
    QO_RUN_UNDER_XVFB();
    shoot("de", QStringLiteral("main_window_de"), true,
          {QStringLiteral("Gespeicherte Verbindungen"), QStringLiteral("Einstellungen"), QStringLiteral("web01")},
          {QStringLiteral("Saved connections")});
}

TEST_F(MainWindowScreenshotTest, Japanese) {
    QO_RUN_UNDER_XVFB();
    shoot("ja", QStringLiteral("main_window_ja"), true,
          {QStringLiteral("保存済みの接続"), QStringLiteral("設定"), QStringLiteral("web01")},
          {QStringLiteral("Saved connections")});
}

TEST_F(MainWindowScreenshotTest, SearchTyped) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("main_window_search"), true, {QStringLiteral("web01"), QStringLiteral("web08")},
          {QStringLiteral("stage-api-1")}, [](MainWindow &window) {
        ConnectionListView *connections = list(window);
        ASSERT_NE(connections, nullptr);
        connections->searchField()->setFocus();
        QTest::keyClicks(connections->searchField(), QStringLiteral("web"));
    });
}

TEST_F(MainWindowScreenshotTest, DetailPanelOpen) {
    QO_RUN_UNDER_XVFB();
    // The fourth connection (web04) in its editor beside the list.
    shoot("en", QStringLiteral("main_window_detail"), true,
          {QStringLiteral("web04.prod.example.com"), QStringLiteral("deploy"), QStringLiteral("Production")}, {},
          [this](MainWindow &window) {
        DesktopPanelController *panel = window.home()->panel();
        const SSHConnection editing = startup->appState().connections().at(3);
        auto *editor = new ConnectionEditorScreen(startup->appState(), editing, /*embedded=*/true);
        panel->openDetail(new DesktopPanelDetailScaffold(editing.name, editor, [panel] { panel->closeDetail(); }));
    });
}

TEST_F(MainWindowScreenshotTest, DarkFormControls) {
    QO_RUN_UNDER_XVFB();
    // Check boxes, switches and line edits of a form on the dark palette.
    shoot("en", QStringLiteral("main_window_quick_connect"), true, {QStringLiteral("Quick connect")},
          {QStringLiteral("stage-api-1")}, [](MainWindow &window) { window.home()->go(DesktopSection::quickConnect); });
}

TEST_F(MainWindowScreenshotTest, Locked) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("main_window_locked"), true, {QStringLiteral("Quillorbit locked")}, {}, {},
          /*locked=*/true);
}

}  // namespace
}  // namespace qo::test
