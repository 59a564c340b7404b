// The main window with a real AppState on a Documents folder of realistic data, rendered on Xvfb:
// empty, with 30 connections in 4 groups, with a search, with the detail view open, in German and
// in Japanese.
#include "screens/home/desktop_home_screen.h"

#include "services/app/app_state_fixture.h"

#include "l10n/locale_controller.h"
#include "screens/home/home_screen.h"
#include "support/connection_fixtures.h"
#include "support/screenshot.h"
#include "widgets/connection_list.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/page_stack.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace qo {
namespace {

using S = DesktopSection;
using test::runTask;

QWidget *placeholder(const QString &name) {
    auto *w = new QWidget;
    w->setObjectName(name);
    return w;
}

class DesktopHomeScreenshotTest : public test::AppStateTest {
protected:
    void TearDown() override {
        stack.reset();
        test::AppStateTest::TearDown();
    }

    // Arranges the window, checks that it shows `mustShow` and not `mustNotShow`, and saves the picture.
    void shoot(const char *language, const QString &name, bool withData, const std::function<void()> &arrange,
               const QStringList &mustShow, const QStringList &mustNotShow = {}) {
        LocaleController locale;
        locale.setSettingsCode(QString::fromLatin1(language));
        locale.install();
        kit::applyAppTheme(*builtInTheme(QStringLiteral("clean_dark")));
        if (withData) {
            QList<SSHConnection> connections = test::thirtyConnections();
            // Newest use first: a few were used lately.
            for (int i = 0; i < connections.size(); ++i) {
                connections[i].lastUsed = clock.nowLocal().addSeconds(-60 * (i + 1));
            }
            for (const SSHConnection &c : connections) runTask(storage->saveConnection(c));
            AppSettings settings = storage->getSettings();
            settings.collapsedGroups = {QStringLiteral("Lab")};
            runTask(storage->saveSettings(settings));
        }
        makeApp();
        if (withData) {
            runTask(app->recordToolAccess(ToolId::chmod));
            runTask(app->recordToolAccess(ToolId::vnc));
        }
        DesktopHomeOptions options;
        options.terminalPage = [](bool) { return placeholder(QStringLiteral("terminal")); };
        options.quickConnect = [](auto) { return placeholder(QStringLiteral("quick")); };
        options.connectionEditor = [](auto, auto) { return placeholder(QStringLiteral("editor")); };
        for (S s : {S::tunnels, S::snippets, S::macros, S::keys, S::knownHosts, S::settings}) {
            options.sections.insert(s, {[] { return placeholder(QStringLiteral("section")); }, {}});
        }
        options.vncViewer = [] { return placeholder(QStringLiteral("vnc")); };
        options.glossary = [] { return placeholder(QStringLiteral("glossary")); };
        options.toolCatalogue = [] {
            return QList<ToolCatalogueEntry>{
                {ToolId::chmod, QStringLiteral("chmod"), QStringLiteral("lock"), {}},
                {ToolId::vnc, AppLocalizations::of()->toolVncTitle(), QStringLiteral("cast_connected"), {}},
            };
        };
        stack = std::make_unique<kit::PageStack>();
        home = new DesktopHomeScreen(*app, options);
        stack->push(home);
        stack->resize(1200, 780);
        stack->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(stack.get()));
        arrange();
        QTest::qWait(50);
        EXPECT_TRUE(test::showsTexts(stack.get(), mustShow)) << name.toStdString();
        EXPECT_TRUE(test::showsNoneOf(stack.get(), mustNotShow)) << name.toStdString();
        EXPECT_FALSE(test::saveScreenshot(stack.get(), name).isEmpty());
    }

    ConnectionListView *list() const { return qobject_cast<HomeConnectionsView *>(home->sectionScreen())->list(); }

    // Two live tabs: one that failed and one shown as connected.
    void openTwoTabs() {
        auto failed = openTab(QStringLiteral("id-bastion"));
        failed->connection.name = QStringLiteral("bastion");
        auto up = openTab(QStringLiteral("id-web02"));
        up->connection.name = QStringLiteral("web02");
        up->state = SessionState::connected;
        up->workingDirectory.set(QStringLiteral("/var/www/releases"));
        app->notifyListeners();
    }

    std::unique_ptr<kit::PageStack> stack;
    DesktopHomeScreen *home = nullptr;
};

TEST_F(DesktopHomeScreenshotTest, Empty) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("desktop_home_empty"), false, [] {}, {QStringLiteral("No saved connections")},
          {QStringLiteral("web01")});
}

TEST_F(DesktopHomeScreenshotTest, ThirtyConnections) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("desktop_home_connections"), true, [this] { openTwoTabs(); },
          {QStringLiteral("Production"), QStringLiteral("Staging"), QStringLiteral("web01"), QStringLiteral("stage-api-1"),
           QStringLiteral("Acme shop"), QStringLiteral("bastion"), QStringLiteral("web02")},
          {QStringLiteral("No saved connections")});
}

TEST_F(DesktopHomeScreenshotTest, Search) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("desktop_home_search"), true, [this] {
        openTwoTabs();
        list()->setQuery(QStringLiteral("WEB"));
    }, {QStringLiteral("web01"), QStringLiteral("web08")}, {QStringLiteral("stage-api-1"), QStringLiteral("Acme shop")});
}

TEST_F(DesktopHomeScreenshotTest, DetailViewOpen) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("desktop_home_detail"), true, [this] {
        auto *form = new QWidget;
        auto *fields = new QFormLayout(form);
        fields->setContentsMargins(24, 20, 24, 20);
        fields->addRow(QStringLiteral("Name"), new QLineEdit(QStringLiteral("db-forward")));
        fields->addRow(QStringLiteral("Local port"), new QLineEdit(QStringLiteral("15432")));
        fields->addRow(QStringLiteral("Remote host"), new QLineEdit(QStringLiteral("db.internal:5432")));
        home->panel()->openDetail(new DesktopPanelDetailScaffold(QStringLiteral("Edit tunnel"), form,
                                                                 [p = home->panel()] { p->closeDetail(); }));
    }, {QStringLiteral("Edit tunnel"), QStringLiteral("db-forward"), QStringLiteral("15432"), QStringLiteral("db.internal:5432")});
}

TEST_F(DesktopHomeScreenshotTest, ActiveSessions) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("desktop_home_active_sessions"), true, [this] {
        openTwoTabs();
        home->go(S::activeSessions);
    }, {QStringLiteral("Active sessions"), QStringLiteral("bastion"), QStringLiteral("web02")});
}

TEST_F(DesktopHomeScreenshotTest, German) {
    QO_RUN_UNDER_XVFB();
    shoot("de", QStringLiteral("desktop_home_de"), true, [this] { openTwoTabs(); },
          {QStringLiteral("Aktive Sitzungen"), QStringLiteral("Einstellungen"), QStringLiteral("Bäckerei Müller")},
          {QStringLiteral("Active sessions")});
}

TEST_F(DesktopHomeScreenshotTest, Japanese) {
    QO_RUN_UNDER_XVFB();
    shoot("ja", QStringLiteral("desktop_home_ja"), true, [this] { openTwoTabs(); },
          {QStringLiteral("アクティブなセッション"), QStringLiteral("設定"), QStringLiteral("web01")},
          {QStringLiteral("Active sessions")});
}

TEST_F(DesktopHomeScreenshotTest, JapaneseFleet) {
    QO_RUN_UNDER_XVFB();
    shoot("ja", QStringLiteral("desktop_home_fleet_ja"), true, [this] { home->go(S::fleet); },
          {QStringLiteral("フリートにサーバーはありません")});
}

}  // namespace
}  // namespace qo
