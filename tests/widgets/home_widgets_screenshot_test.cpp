// The sidebar and the connection list side by side, as the main window will hold them, with 30
// connections in 4 groups: plain, searched, in German and in Japanese, and empty.
#include "widgets/connection_list.h"
#include "widgets/desktop_panel.h"
#include "widgets/desktop_sidebar.h"

#include "support/connection_fixtures.h"
#include "l10n/locale_controller.h"
#include "support/screenshot.h"
#include "widgets/kit/app_palette.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qo {
namespace {

using S = DesktopSection;

struct Home {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    DesktopSidebar *sidebar;
    DesktopPanelController *panel;
    DesktopToolbar *toolbar;
    ConnectionListView *list;

    explicit Home(const QList<SSHConnection> &connections) {
        window->resize(1100, 760);
        auto *row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        sidebar = new DesktopSidebar({{S::activeSessions, S::connections, S::quickConnect, S::newConnection, S::tunnels,
                                       S::snippets, S::macros, S::sshConfigImport, S::keys, S::knownHosts, S::wireguard,
                                       S::tools, S::fleet, S::settings},
                                      true,
                                      true,
                                      true});
        row->addWidget(sidebar);
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::VLine);
        divider->setFixedWidth(1);
        row->addWidget(divider);
        panel = new DesktopPanelController;
        auto *main = new QWidget;
        auto *column = new QVBoxLayout(main);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        toolbar = new DesktopToolbar;
        toolbar->setTitle(AppLocalizations::of()->homeSavedConnections());
        toolbar->setActions(connectionsToolbarActions(*AppLocalizations::of(), [](DesktopSection) {}));
        column->addWidget(toolbar);
        list = new ConnectionListView;
        column->addWidget(list, 1);
        panel->setMainContent(main);
        row->addWidget(panel, 1);
        list->setConnections(connections);
        sidebar->setOpenSessionCount(2);
        list->setOpenSessions({{QStringLiteral("id-web01"), SessionState::connected},
                               {QStringLiteral("id-stage-api-1"), SessionState::connecting},
                               {QStringLiteral("id-bastion"), SessionState::error}});
    }
};

// Arranges the window, checks that it shows `mustShow` and not `mustNotShow`, and saves the picture.
void shoot(const char *language, const QString &name, const std::function<void(Home &)> &arrange,
           const QStringList &mustShow, const QStringList &mustNotShow = {},
           const QList<SSHConnection> &connections = test::thirtyConnections()) {
    LocaleController locale;
    locale.setSettingsCode(QString::fromLatin1(language));
    locale.install();
    kit::applyAppTheme(*builtInTheme(QStringLiteral("clean_dark")));
    Home home(connections);
    home.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(home.window.get()));
    arrange(home);
    EXPECT_TRUE(test::showsTexts(home.window.get(), mustShow)) << name.toStdString();
    EXPECT_TRUE(test::showsNoneOf(home.window.get(), mustNotShow)) << name.toStdString();
    EXPECT_FALSE(test::saveScreenshot(home.window.get(), name).isEmpty());
}

void hoverRow(Home &home, const QString &name) {
    ConnectionListModel *model = home.list->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->index(i, 0).data().toString() == name) {
            QTest::mouseMove(home.list->listView()->viewport(),
                             home.list->listView()->visualRect(model->index(i, 0)).center());
            return;
        }
    }
}

TEST(HomeWidgetsScreenshotTest, ThirtyConnectionsInFourGroups) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("home_list_en"), [](Home &home) {
        home.list->setCollapsedGroups({QStringLiteral("Lab")});
        hoverRow(home, QStringLiteral("web02"));
    }, {QStringLiteral("Saved connections"), QStringLiteral("Production"), QStringLiteral("Lab"), QStringLiteral("web02"),
        QStringLiteral("stage-api-7"), QStringLiteral("Acme shop")},
       {QStringLiteral("lab-node-1")});
}

TEST(HomeWidgetsScreenshotTest, SearchOpensEveryGroup) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("home_list_search"), [](Home &home) {
        home.list->setCollapsedGroups({QStringLiteral("Lab"), QStringLiteral("Production")});
        home.list->setQuery(QStringLiteral("WEB"));
    }, {QStringLiteral("web01"), QStringLiteral("web08")}, {QStringLiteral("stage-api-1"), QStringLiteral("Acme shop")});
}

TEST(HomeWidgetsScreenshotTest, German) {
    QO_RUN_UNDER_XVFB();
    shoot("de", QStringLiteral("home_list_de"), [](Home &home) {
        home.list->setCollapsedGroups({QStringLiteral("customers")});
        home.sidebar->setSelectedSection(S::activeSessions);
    }, {QStringLiteral("Gespeicherte Verbindungen"), QStringLiteral("Aktive Sitzungen"), QStringLiteral("web01")},
       {QStringLiteral("Saved connections"), QStringLiteral("Acme shop")});
}

TEST(HomeWidgetsScreenshotTest, Japanese) {
    QO_RUN_UNDER_XVFB();
    shoot("ja", QStringLiteral("home_list_ja"), [](Home &home) {
        home.list->setCollapsedGroups({QStringLiteral("Production")});
        home.list->listView()->scrollToBottom();
    }, {QStringLiteral("保存済みの接続"), QStringLiteral("設定"), QStringLiteral("lab-node-1")}, {QStringLiteral("web01")});
}

TEST(HomeWidgetsScreenshotTest, SearchWithoutResults) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("home_list_no_results"), [](Home &home) { home.list->setQuery(QStringLiteral("zzz")); },
          {QStringLiteral("zzz")}, {QStringLiteral("web01"), QStringLiteral("Production")});
}

TEST(HomeWidgetsScreenshotTest, DetailViewOpen) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("home_detail_open"), [](Home &home) {
        auto *form = new QWidget;
        auto *fields = new QFormLayout(form);
        fields->setContentsMargins(24, 20, 24, 20);
        fields->addRow(QStringLiteral("Name"), new QLineEdit(QStringLiteral("db-forward")));
        fields->addRow(QStringLiteral("Local port"), new QLineEdit(QStringLiteral("15432")));
        fields->addRow(QStringLiteral("Remote host"), new QLineEdit(QStringLiteral("db.internal:5432")));
        auto *save = new QToolButton;
        save->setText(QStringLiteral("Save"));
        home.panel->openDetail(new DesktopPanelDetailScaffold(QStringLiteral("Edit tunnel"), form,
                                                              [panel = home.panel] { panel->closeDetail(); }, save));
    }, {QStringLiteral("Edit tunnel"), QStringLiteral("db-forward"), QStringLiteral("Save"), QStringLiteral("db.internal:5432")});
}

TEST(HomeWidgetsScreenshotTest, NoConnections) {
    QO_RUN_UNDER_XVFB();
    shoot("en", QStringLiteral("home_list_empty"), [](Home &) {},
          {QStringLiteral("No saved connections"), QStringLiteral("Use 'Quick connect' or add a new one")},
          {QStringLiteral("Production")}, {});
}

}  // namespace
}  // namespace qo
