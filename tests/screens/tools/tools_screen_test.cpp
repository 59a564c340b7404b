// The tool catalogue and the tools screen over a real AppState: the 27 entries and their order,
// list and grid, the width that switches to master-detail, the detail pane's keyed screen and the
// shared selection, the recent list, the SQL and multitail entries without a session, and the
// view toggle's saved setting. Tool screens here are stand-ins from the installed factories.
#include "screens/tools/tools_screen.h"

#include "screens/home/home_screen.h"
#include "screens/screen_test_util.h"
#include "screens/tools/tool_card.h"
#include "screens/tools/tool_catalogue.h"
#include "screens/tools/tool_shelf.h"
#include "widgets/kit/page_stack.h"

#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;
using T = ToolId;

// Every tool opens a field named after it, so a test can type into it and find it again.
std::shared_ptr<ToolScreens> standInScreens() {
    auto screens = std::make_shared<ToolScreens>();
    for (int i = 0; i < 27; ++i) {
        const auto id = static_cast<ToolId>(i);
        screens->add(id, [id](const ToolScreenArgs &args) {
            auto *field = new QLineEdit(args.initialText.value_or(QString()));
            field->setObjectName(QStringLiteral("stand-in-") + enumName(id));
            return field;
        });
    }
    return screens;
}

class ToolsScreenTest : public test::ScreenTest {
protected:
    void SetUp() override {
        test::ScreenTest::SetUp();
        ToolScreens::install(standInScreens());
    }
    void TearDown() override {
        stack = nullptr;
        test::ScreenTest::TearDown();
        ToolScreens::install(nullptr);
    }

    // The screen on a page stack of its own, `width` wide.
    ToolsScreen *open(int width) {
        stack = new kit::PageStack;
        auto *screen = new ToolsScreen(*app, /*embedded=*/true);
        stack->push(screen);
        show(stack);
        host->resize(width, 800);
        spin();
        return screen;
    }
    template <typename W>
    W *widgetFor(ToolsScreen *screen, T id) {
        for (W *w : screen->findChildren<W *>()) {
            if (w->entry().id == id && w->isVisibleTo(screen)) return w;
        }
        return nullptr;
    }
    void setViewMode(const QString &mode) {
        AppSettings s = app->settings();
        s.toolsViewMode = mode;
        runTask(app->updateSettings(s));
    }

    kit::PageStack *stack = nullptr;
};

QStringList titles(const QList<ToolEntry> &entries) {
    QStringList out;
    for (const ToolEntry &e : entries) out << e.title;
    return out;
}

TEST_F(ToolsScreenTest, TheCatalogueHoldsTwentySevenToolsInThreeSections) {
    const QList<ToolSection> sections = buildToolSections(*AppLocalizations::of());
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].title, QStringLiteral("General"));
    EXPECT_EQ(sections[1].title, QStringLiteral("Network"));
    EXPECT_EQ(sections[2].title, QStringLiteral("Power tools"));
    QList<ToolId> ids;
    for (const ToolEntry &e : allToolEntries(*AppLocalizations::of())) ids << e.id;
    EXPECT_EQ(ids, (QList<ToolId>{T::chmod,       T::sshKeygen,     T::crontab,      T::hashes,     T::encoders,
                                  T::passwordGen, T::timestampConv, T::idGen,        T::bandwidth,  T::macVendor,
                                  T::wakeOnLan,   T::dnsLookup,     T::whois,        T::ping,       T::subnetScanner,
                                  T::subnetCalc,  T::portScanner,   T::tlsInspector, T::httpTester, T::iperf3,
                                  T::recordings,  T::multitail,     T::sqlite,       T::notes,      T::vnc,
                                  T::jwt,         T::formatConv}));
    EXPECT_EQ(sections[0].entries.size(), 8);
    EXPECT_EQ(sections[1].entries.size(), 12);
    EXPECT_EQ(sections[2].entries.size(), 7);
    // The four lookups start by themselves only with a text; the catalogue passes the flag alone.
    for (const ToolEntry &e : allToolEntries(*AppLocalizations::of())) {
        const bool autoStart = e.id == T::dnsLookup || e.id == T::whois || e.id == T::ping || e.id == T::tlsInspector;
        EXPECT_EQ(e.args.autoStart, autoStart) << enumName(e.id).toStdString();
        EXPECT_FALSE(e.args.initialText);
    }
}

TEST_F(ToolsScreenTest, ListModeSortsEachSectionByTitleAndLeavesVncOut) {
    const QList<ToolSection> sorted =
        sortedToolSections(sectionsWithoutVnc(buildToolSections(*AppLocalizations::of())));
    EXPECT_EQ(titles(sorted[0].entries),
              QStringList({"chmod calculator", "Cron expressions", "Encoders", "Hashes & checksums",
                           "Password generator", "SSH key generator", "Timestamp converter", "UUID & ULID generator"}));
    EXPECT_EQ(titles(sorted[2].entries), QStringList({"Format converter", "JWT decoder", "Multitail", "Notes",
                                                      "Session recordings", "SQL browser"}));
    setViewMode(QStringLiteral("list"));
    ToolsScreen *screen = open(760);
    EXPECT_TRUE(screen->listMode());
    QList<ToolId> expected;
    for (const ToolSection &s : sorted) {
        for (const ToolEntry &e : s.entries) expected << e.id;
    }
    EXPECT_EQ(screen->shownTools(), expected);
    EXPECT_NE(widgetFor<ToolListRow>(screen, T::chmod), nullptr);
}

TEST_F(ToolsScreenTest, GridKeepsCatalogueOrderWithoutVncWhichTheRecentStripStillFinds) {
    ToolsScreen *screen = open(760);
    EXPECT_FALSE(screen->listMode()) << "grid by default";
    QList<ToolId> expected;
    for (const ToolEntry &e : allToolEntries(*AppLocalizations::of())) {
        if (e.id != T::vnc) expected << e.id;
    }
    EXPECT_EQ(screen->shownTools(), expected);
    EXPECT_EQ(widgetFor<ToolCard>(screen, T::vnc), nullptr);
    EXPECT_EQ(screen->findChildren<ToolCard *>().size(), 26);

    // The recent strip maps ids to the whole catalogue, VNC included.
    QList<ToolCatalogueEntry> catalogue;
    for (const ToolEntry &e : allToolEntries(*AppLocalizations::of())) catalogue.append({e.id, e.title, e.icon, {}});
    const QList<ToolCatalogueEntry> recent = recentToolEntries({T::vnc, T::chmod}, catalogue);
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0].title, QStringLiteral("VNC viewer"));
}

TEST_F(ToolsScreenTest, MasterDetailFromExactly1024Pixels) {
    EXPECT_EQ(ToolsScreen::layoutFor(1024), ToolsLayout::masterDetail);
    EXPECT_EQ(ToolsScreen::layoutFor(1023), ToolsLayout::column);
    EXPECT_EQ(ToolsScreen::layoutFor(std::nullopt), ToolsLayout::column) << "an unbounded width never";
    ToolsScreen *screen = open(1024);
    EXPECT_EQ(screen->width(), 1024);
    EXPECT_EQ(screen->currentLayout(), ToolsLayout::masterDetail);
    ASSERT_NE(screen->detailScreen(), nullptr);
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Pick a tool from the list")));
    host->resize(1023, 800);
    spin();
    EXPECT_EQ(screen->currentLayout(), ToolsLayout::column);
    EXPECT_EQ(screen->detailScreen(), nullptr);
    EXPECT_FALSE(test::hasLabel(screen, QStringLiteral("Pick a tool from the list")));
}

TEST_F(ToolsScreenTest, ATapOnAWideScreenSelectsAndTheDetailKeepsItsStateOnlyForTheSameTool) {
    ToolsScreen *screen = open(1200);
    const int depth = stack->depth();
    QTest::mouseClick(widgetFor<ToolCard>(screen, T::chmod), Qt::LeftButton);
    EXPECT_EQ(stack->depth(), depth) << "no page is pushed";
    EXPECT_EQ(ToolsScreen::selectedToolId(), T::chmod);
    QPointer<QLineEdit> chmod = qobject_cast<QLineEdit *>(screen->detailScreen());
    ASSERT_TRUE(chmod);
    EXPECT_EQ(chmod->objectName(), QStringLiteral("stand-in-chmod"));
    chmod->setText(QStringLiteral("typed"));

    // The same tool again, and a rebuild of the master (the view toggle), keep the screen.
    QTest::mouseClick(widgetFor<ToolCard>(screen, T::chmod), Qt::LeftButton);
    screen->viewToggle()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->listMode(); }));
    spin();
    EXPECT_EQ(screen->detailScreen(), chmod.data());
    EXPECT_EQ(chmod->text(), QStringLiteral("typed"));

    // Another tool starts fresh, and the one before goes.
    QTest::mouseClick(widgetFor<ToolListRow>(screen, T::idGen), Qt::LeftButton);
    auto *ids = qobject_cast<QLineEdit *>(screen->detailScreen());
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->objectName(), QStringLiteral("stand-in-idGen"));
    EXPECT_TRUE(ids->text().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return chmod.isNull(); }));
    EXPECT_EQ(app->recentTools().mid(0, 2), (QList<ToolId>{T::idGen, T::chmod}));
}

TEST_F(ToolsScreenTest, TheSelectionSurvivesLeavingTheScreen) {
    ToolsScreen *first = open(1200);
    first->select(T::crontab);
    stack->pop();
    delete first;
    ToolsScreen *again = open(1200);
    ASSERT_NE(again->detailScreen(), nullptr);
    EXPECT_EQ(again->detailScreen()->objectName(), QStringLiteral("stand-in-crontab"));
}

TEST_F(ToolsScreenTest, ANarrowScreenPushesThePageAndTheRecentListKeepsTenNewestFirst) {
    ToolsScreen *screen = open(760);
    const int depth = stack->depth();
    QTest::mouseClick(widgetFor<ToolCard>(screen, T::passwordGen), Qt::LeftButton);
    EXPECT_EQ(stack->depth(), depth + 1);
    ASSERT_TRUE(stack->currentWidget()->findChild<QLineEdit *>(QStringLiteral("stand-in-passwordGen")) ||
                stack->currentWidget()->objectName() == QStringLiteral("stand-in-passwordGen"));
    ASSERT_TRUE(waitUntil([&] { return app->recentTools().value(0) == T::passwordGen; }));
    stack->pop();
    spin();

    const QList<ToolId> taps{T::chmod,     T::crontab,   T::hashes, T::encoders, T::timestampConv, T::idGen,
                             T::bandwidth, T::dnsLookup, T::whois,  T::ping,     T::chmod};
    for (ToolId id : taps) {
        handleToolTap(screen, *app, *findToolEntry(*AppLocalizations::of(), id));
        spin();
        while (stack->depth() > depth) stack->pop();
    }
    ASSERT_TRUE(waitUntil([&] { return app->recentTools().value(0) == T::chmod; }));
    EXPECT_EQ(app->recentTools(), (QList<ToolId>{T::chmod, T::ping, T::whois, T::dnsLookup, T::bandwidth, T::idGen,
                                                 T::timestampConv, T::encoders, T::hashes, T::crontab}));
    // Stored, not only held.
    EXPECT_EQ(storage->getRecentToolIds().size(), 10);
    EXPECT_EQ(storage->getRecentToolIds().first(), QStringLiteral("chmod"));
}

TEST_F(ToolsScreenTest, SqlAndMultitailWithoutASessionAskForOneAndAreStillRecorded) {
    for (const bool wide : {false, true}) {
        ToolsScreen *screen = open(wide ? 1200 : 760);
        for (ToolId id : {T::sqlite, T::multitail}) {
            SCOPED_TRACE(enumName(id).toStdString() + (wide ? " wide" : " narrow"));
            const int depth = stack->depth();
            QTest::mouseClick(widgetFor<ToolCard>(screen, id), Qt::LeftButton);
            EXPECT_EQ(toastText(), QStringLiteral("Connect to a server first."));
            EXPECT_EQ(stack->depth(), depth);
            ASSERT_TRUE(waitUntil([&] { return app->recentTools().value(0) == id; }));
            EXPECT_FALSE(app->showSqlite());
            EXPECT_FALSE(app->showMultitail());
        }
    }
}

TEST_F(ToolsScreenTest, TheToggleSavesTheViewModeAndEveryToolsScreenFollows) {
    ToolsScreen *screen = open(760);
    auto *other = new ToolsScreen(*app, true, host.get());
    EXPECT_EQ(screen->viewToggle()->toolTip(), QStringLiteral("List view"));
    screen->viewToggle()->click();
    ASSERT_TRUE(waitUntil([&] { return storage->getSettings().toolsViewMode == QLatin1String("list"); }));
    EXPECT_TRUE(screen->listMode());
    EXPECT_EQ(screen->viewToggle()->toolTip(), QStringLiteral("Grid view"));
    EXPECT_FALSE(screen->findChildren<ToolListRow *>().isEmpty());
    EXPECT_FALSE(other->findChildren<ToolListRow *>().isEmpty()) << "the other screen follows";
    screen->viewToggle()->click();
    ASSERT_TRUE(waitUntil([&] { return storage->getSettings().toolsViewMode == QLatin1String("grid"); }));
    EXPECT_FALSE(screen->findChildren<ToolCard *>().isEmpty());
    // Any stored value other than "list" reads as the grid.
    setViewMode(QStringLiteral("tiles"));
    EXPECT_FALSE(screen->listMode());
}

TEST_F(ToolsScreenTest, AReplacedDetailScreenClosesItsConnections) {
    // A tool at work: its screen holds a connection to a local server.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    auto screens = standInScreens();
    QPointer<QTcpSocket> client;
    screens->add(T::ping, [&](const ToolScreenArgs &) {
        auto *w = new QWidget;
        client = new QTcpSocket(w);
        client->connectToHost(QHostAddress::LocalHost, server.serverPort());
        return w;
    });
    ToolScreens::install(screens);
    ToolsScreen *screen = open(1200);
    screen->select(T::ping);
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket *peer = server.nextPendingConnection();
    ASSERT_TRUE(waitUntil([&] { return client && client->state() == QAbstractSocket::ConnectedState; }));
    screen->select(T::chmod);
    EXPECT_TRUE(client.isNull()) << "the socket went with its screen";
    EXPECT_TRUE(waitUntil([&] { return peer->state() == QAbstractSocket::UnconnectedState; }))
        << "the server saw it close";
}

}  // namespace
}  // namespace qo
