// The main window over a real AppState and storage on a fresh Documents folder: the sidebar's
// sections, the effective section with the first and the last session, the connection list's
// search, groups and row actions, the detail view, Ctrl+T, and a saved connection opened against a
// real sshd (and against a port where nothing listens).
#include "screens/home/desktop_home_screen.h"

#include "services/app/app_state_fixture.h"

#include "l10n/locale_controller.h"
#include "screens/home/home_screen.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "support/connection_fixtures.h"
#include "support/net_util.h"
#include "support/sshd_fixture.h"
#include "widgets/connection_list.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/page_stack.h"
#include "widgets/shortcuts/keyboard_shortcuts_host.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qo {
namespace {

using S = DesktopSection;
using test::runTask;
using test::waitUntil;

// A screen that stands in for one being built elsewhere; it remembers what it was built with.
QWidget *standIn(const QString &name) {
    auto *w = new QLineEdit;
    w->setObjectName(name);
    return w;
}

class DesktopHomeTest : public test::AppStateTest {
protected:
    void SetUp() override {
        test::AppStateTest::SetUp();
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
    }
    void TearDown() override {
        stack.reset();
        test::AppStateTest::TearDown();
    }

    // Every screen the window can plug in, as stand-ins.
    DesktopHomeOptions fullOptions() {
        DesktopHomeOptions o;
        o.terminalPage = [this](bool multiexec) {
            terminalPages << multiexec;
            return standIn(QStringLiteral("stand-in-terminal"));
        };
        o.quickConnect = [this](std::function<void()> onConnected) {
            quickConnected = std::move(onConnected);
            return standIn(QStringLiteral("stand-in-quick-connect"));
        };
        o.connectionEditor = [this](std::optional<SSHConnection> editing, std::function<void()> onSaved) {
            editorBuiltFor << (editing ? editing->name : QStringLiteral("<new>"));
            editorSaved = std::move(onSaved);
            return standIn(QStringLiteral("stand-in-editor"));
        };
        for (S s : {S::tunnels, S::snippets, S::macros, S::sshConfigImport, S::keys, S::knownHosts, S::wireguard,
                    S::tools, S::settings}) {
            o.sections.insert(s, {[s] { return standIn(QStringLiteral("stand-in-") + desktopSectionKey(s)); }, {}});
        }
        o.vncViewer = [] { return standIn(QStringLiteral("stand-in-vnc")); };
        o.glossary = [] { return standIn(QStringLiteral("stand-in-glossary")); };
        o.toolCatalogue = [] {
            return QList<ToolCatalogueEntry>{
                {ToolId::chmod, QStringLiteral("chmod calculator"), QStringLiteral("lock"), {}},
                {ToolId::vnc, QStringLiteral("VNC viewer"), QStringLiteral("cast_connected"), {}},
                {ToolId::ping, QStringLiteral("Ping"), QStringLiteral("network_ping"), {}},
            };
        };
        return o;
    }

    DesktopHomeScreen &makeWindow(DesktopHomeOptions options) {
        if (!app) makeApp();
        stack = std::make_unique<kit::PageStack>();
        stack->resize(1100, 760);
        home = new DesktopHomeScreen(*app, std::move(options));
        stack->push(home);
        stack->show();
        return *home;
    }
    DesktopHomeScreen &makeWindow() { return makeWindow(fullOptions()); }

    void saveConnections(const QList<SSHConnection> &list) {
        for (const SSHConnection &c : list) runTask(storage->saveConnection(c));
    }

    ConnectionListView *list() const {
        auto *view = qobject_cast<HomeConnectionsView *>(home->sectionScreen());
        return view ? view->list() : nullptr;
    }
    QStringList rows() const {
        QStringList out;
        ConnectionListModel *model = list()->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QString text = model->index(i, 0).data().toString();
            out << (model->kindAt(i) == ConnectionListModel::RowKind::header ? QLatin1Char('[') + text + QLatin1Char(']')
                                                                             : text);
        }
        return out;
    }
    int rowOf(const QString &text) const {
        ConnectionListModel *model = list()->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->index(i, 0).data().toString() == text) return i;
        }
        return -1;
    }
    QPoint pointIn(int row) const {
        const QRect r = list()->listView()->visualRect(list()->model()->index(row, 0));
        return {r.left() + 40, r.center().y()};
    }
    void clickRow(const QString &text) const {
        const int row = rowOf(text);
        ASSERT_GE(row, 0) << text.toStdString();
        QTest::mouseMove(list()->listView()->viewport(), pointIn(row));
        QTest::mouseClick(list()->listView()->viewport(), Qt::LeftButton, {}, pointIn(row));
    }
    void clickAction(const QString &text, ConnectionRowDelegate::Action action) const {
        const int row = rowOf(text);
        ASSERT_GE(row, 0) << text.toStdString();
        QTest::mouseMove(list()->listView()->viewport(), pointIn(row));
        const QRect r = list()->listView()->visualRect(list()->model()->index(row, 0)).adjusted(4, 1, -4, -1);
        QTest::mouseClick(list()->listView()->viewport(), Qt::LeftButton, {},
                          ConnectionRowDelegate::actionRect(r, action).center());
    }
    void clickSidebar(S section) const {
        SidebarItem *item = home->sidebar()->itemFor(section);
        ASSERT_NE(item, nullptr) << desktopSectionKey(section).toStdString();
        QTest::mouseClick(item, Qt::LeftButton);
    }
    kit::ConfirmDialog *confirmDialog() const {
        kit::ConfirmDialog *dialog = nullptr;
        // A dialog answered before may linger hidden until its deferred deletion.
        waitUntil([&] {
            dialog = nullptr;
            for (auto *d : stack->window()->findChildren<kit::ConfirmDialog *>()) {
                if (d->isVisible()) dialog = d;
            }
            return dialog != nullptr;
        });
        return dialog;
    }
    QString topPageName() const { return stack->top() ? stack->top()->objectName() : QString(); }

    LocaleController locale;
    std::unique_ptr<kit::PageStack> stack;
    DesktopHomeScreen *home = nullptr;
    QList<bool> terminalPages;
    QStringList editorBuiltFor;
    std::function<void()> quickConnected;
    std::function<void()> editorSaved;
};

TEST_F(DesktopHomeTest, TheSidebarListsTheSectionsWhoseScreensExistInTheirOrder) {
    struct Case {
        const char *name;
        bool full;
        QStringList texts;
    };
    const QList<Case> cases = {
        {"every screen plugged in",
         true,
         {QStringLiteral("SESSIONS"), QStringLiteral("Saved connections"), QStringLiteral("Quick connect"),
          QStringLiteral("New connection"), QStringLiteral("LIBRARY"), QStringLiteral("SSH tunnels"),
          QStringLiteral("Snippets"), QStringLiteral("Macros"), QStringLiteral("SECURITY"),
          QStringLiteral("Import ~/.ssh/config"), QStringLiteral("SSH key manager"), QStringLiteral("Known hosts"),
          QStringLiteral("VPN (WireGuard)"), QStringLiteral("UTILITIES"), QStringLiteral("Tools"),
          QStringLiteral("Fleet"), QStringLiteral("VNC viewer"), QStringLiteral("APP"), QStringLiteral("Glossary"),
          QStringLiteral("Settings")}},
        {"only the window's own panels",
         false,
         {QStringLiteral("SESSIONS"), QStringLiteral("Saved connections"), QStringLiteral("UTILITIES"),
          QStringLiteral("Fleet")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeWindow(c.full ? fullOptions() : DesktopHomeOptions{});
        EXPECT_EQ(home->sidebar()->visibleTexts(), c.texts);
        // The window opens on the saved connections.
        EXPECT_EQ(home->shownSection(), S::connections);
        EXPECT_EQ(home->toolbar()->title(), QStringLiteral("Saved connections"));
        EXPECT_TRUE(home->sidebar()->itemFor(S::connections)->isHighlighted());
        // The connections toolbar offers only the actions whose sections exist.
        QStringList tooltips;
        for (QToolButton *b : home->toolbar()->actionButtons()) tooltips << b->toolTip();
        const QStringList expected =
            c.full ? QStringList{QStringLiteral("Quick connect  Ctrl+T"), QStringLiteral("New")} : QStringList{};
        EXPECT_EQ(tooltips, expected);
        stack.reset();
    }
}

TEST_F(DesktopHomeTest, SidebarItemsShowTheirSectionsAndOpenTheirPages) {
    makeWindow();
    const QList<QPair<S, QString>> sections = {
        {S::quickConnect, QStringLiteral("stand-in-quick-connect")}, {S::newConnection, QStringLiteral("stand-in-editor")},
        {S::tunnels, QStringLiteral("stand-in-tunnels")},            {S::knownHosts, QStringLiteral("stand-in-known-hosts")},
        {S::settings, QStringLiteral("stand-in-settings")},          {S::fleet, QStringLiteral("fleet-panel")},
        {S::connections, QStringLiteral("home-connections")},
    };
    for (const auto &[section, screen] : sections) {
        clickSidebar(section);
        EXPECT_EQ(home->shownSection(), section);
        EXPECT_EQ(home->sectionScreen()->objectName(), screen);
        EXPECT_EQ(home->toolbar()->title(), desktopSectionTitle(section, *AppLocalizations::of()));
        EXPECT_TRUE(home->sidebar()->itemFor(section)->isHighlighted());
    }
    // The fleet without a fleet service: its empty state.
    clickSidebar(S::fleet);
    auto *title = home->sectionScreen()->findChild<QLabel *>(QStringLiteral("empty-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("No servers in the fleet"));
    EXPECT_EQ(home->sectionScreen()->findChild<QLabel *>(QStringLiteral("empty-hint"))->text(),
              QStringLiteral("Mark a saved connection to watch it here"));

    // The glossary opens as a page; the VNC viewer is recorded as a recent tool first.
    QTest::mouseClick(home->sidebar()->findChild<SidebarItem *>(QStringLiteral("desktop-sidebar-glossary")),
                      Qt::LeftButton);
    EXPECT_EQ(topPageName(), QStringLiteral("stand-in-glossary"));
    stack->popToRoot();
    QTest::mouseClick(home->sidebar()->findChild<SidebarItem *>(QStringLiteral("desktop-sidebar-vnc")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topPageName() == QStringLiteral("stand-in-vnc"); }));
    EXPECT_EQ(app->recentTools(), QList<ToolId>{ToolId::vnc});
}

TEST_F(DesktopHomeTest, AltUpAndDownMoveThroughTheShownSections) {
    makeWindow();
    QApplication::setActiveWindow(stack.get());
    list()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(home->shownSection(), S::quickConnect);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(home->shownSection(), S::newConnection);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(home->shownSection(), S::connections);
    // Active sessions are not shown without a session: the top stays where it is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(home->shownSection(), S::connections);
}

TEST_F(DesktopHomeTest, AChangeOfLanguageRebuildsTheTexts) {
    makeWindow();
    locale.setSettingsCode(QStringLiteral("de"));
    home->retranslate();
    EXPECT_EQ(home->sidebar()->itemFor(S::connections)->text(), QStringLiteral("Gespeicherte Verbindungen"));
    EXPECT_EQ(home->toolbar()->title(), QStringLiteral("Gespeicherte Verbindungen"));
    EXPECT_EQ(home->sidebar()->itemFor(S::wireguard)->text(), QStringLiteral("VPN (WireGuard)"));
    // The new sidebar still drives the window.
    clickSidebar(S::tunnels);
    EXPECT_EQ(home->shownSection(), S::tunnels);
}

TEST_F(DesktopHomeTest, ActiveSessionsComeWithTheFirstSessionAndGoWithTheLast) {
    makeWindow();
    EXPECT_EQ(home->sidebar()->itemFor(S::activeSessions), nullptr);

    openTab(QStringLiteral("a"));
    SidebarItem *active = home->sidebar()->itemFor(S::activeSessions);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->text(), QStringLiteral("Active sessions"));
    EXPECT_EQ(active->badge(), QStringLiteral("1"));
    // The list stays where it was until the user picks the sessions.
    EXPECT_EQ(home->shownSection(), S::connections);

    clickSidebar(S::activeSessions);
    EXPECT_EQ(home->shownSection(), S::activeSessions);
    auto *sessions = home->sectionScreen()->findChild<QListWidget *>(QStringLiteral("active-sessions-list"));
    ASSERT_NE(sessions, nullptr);
    ASSERT_EQ(sessions->count(), 2);
    EXPECT_EQ(sessions->item(0)->text(), QStringLiteral("tab a"));
    EXPECT_EQ(sessions->item(1)->text(), QStringLiteral("Multiexec"));
    // The second line shows the working folder once the shell reports one.
    EXPECT_EQ(sessions->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("u@h-a:22"));
    app->sessions().at(0)->workingDirectory.set(QStringLiteral("/srv/app"));
    ASSERT_TRUE(waitUntil([&] {
        sessions = home->sectionScreen()->findChild<QListWidget *>(QStringLiteral("active-sessions-list"));
        return sessions->item(0)->data(Qt::UserRole + 1).toString() == QStringLiteral("/srv/app");
    }));

    // Choosing a session selects its tab and shows the terminal; the multiexec entry opens the
    // terminal in multiexec mode.
    openTab(QStringLiteral("b"));
    EXPECT_EQ(active->badge(), QStringLiteral("2"));
    app->setActiveTab(1);
    sessions = home->sectionScreen()->findChild<QListWidget *>(QStringLiteral("active-sessions-list"));
    QTest::mouseClick(sessions->viewport(), Qt::LeftButton, {}, sessions->visualItemRect(sessions->item(0)).center());
    EXPECT_EQ(app->activeIndex(), 0);
    EXPECT_EQ(topPageName(), QStringLiteral("stand-in-terminal"));
    stack->popToRoot();
    QTest::mouseClick(sessions->viewport(), Qt::LeftButton, {}, sessions->visualItemRect(sessions->item(2)).center());
    EXPECT_EQ(terminalPages, (QList<bool>{false, true}));
    stack->popToRoot();

    // Closing the last session shows the saved connections; the selection stays, so the next
    // session brings the sessions back without a click.
    app->closeSession(1);
    app->closeSession(0);
    EXPECT_EQ(home->sidebar()->itemFor(S::activeSessions), nullptr);
    EXPECT_EQ(home->shownSection(), S::connections);
    EXPECT_EQ(home->selectedSection(), S::activeSessions);
    EXPECT_EQ(home->toolbar()->title(), QStringLiteral("Saved connections"));
    EXPECT_TRUE(home->sidebar()->itemFor(S::connections)->isHighlighted());
    openTab(QStringLiteral("c"));
    EXPECT_EQ(home->shownSection(), S::activeSessions);
    EXPECT_TRUE(home->sidebar()->itemFor(S::activeSessions)->isHighlighted());
}

TEST_F(DesktopHomeTest, TheSearchFieldComesWithTheNinthConnectionAndIgnoresCase) {
    QList<SSHConnection> eight;
    for (int i = 1; i <= 8; ++i) {
        eight << test::connection(QStringLiteral("srv%1").arg(i), QStringLiteral("db%1.example.com").arg(i),
                                  QStringLiteral("ops"));
    }
    saveConnections(eight);
    makeWindow();
    EXPECT_FALSE(list()->searchField()->isVisible());
    runTask(app->saveConnection(test::connection(QStringLiteral("frontend"), QStringLiteral("web01"),
                                                 QStringLiteral("deploy"), QStringLiteral("Production"))));
    EXPECT_TRUE(list()->searchField()->isVisible());

    list()->searchField()->setFocus();
    QTest::keyClicks(list()->searchField(), QStringLiteral("WEB"));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("[Production (1)]"), QStringLiteral("frontend")}));
}

TEST_F(DesktopHomeTest, ACollapsedGroupSurvivesARestartAndASearchOpensEveryGroup) {
    saveConnections(test::thirtyConnections());
    makeWindow();
    ASSERT_TRUE(rows().contains(QStringLiteral("web01")));
    clickRow(QStringLiteral("Production (8)"));
    ASSERT_TRUE(waitUntil([&] { return !rows().contains(QStringLiteral("web01")); }));
    EXPECT_EQ(app->settings().collapsedGroups, QStringList{QStringLiteral("Production")});

    // A restart: the window, the state and the settings box go; everything is read back from disk.
    stack.reset();
    app.reset();
    runTask(Ledra().box(QStringLiteral("settings"))->close());
    start();
    makeWindow();
    EXPECT_TRUE(rows().contains(QStringLiteral("[Production (8)]")));
    EXPECT_FALSE(rows().contains(QStringLiteral("web01")));

    // Typing opens every group without changing what is stored; clearing brings the stored set back.
    QTest::keyClicks(list()->searchField(), QStringLiteral("0"));
    EXPECT_TRUE(rows().contains(QStringLiteral("web01")));
    EXPECT_EQ(app->settings().collapsedGroups, QStringList{QStringLiteral("Production")});
    list()->setQuery({});
    EXPECT_FALSE(rows().contains(QStringLiteral("web01")));
    // Leaving the section and coming back starts with an empty query.
    QTest::keyClicks(list()->searchField(), QStringLiteral("lab"));
    clickSidebar(S::tunnels);
    clickSidebar(S::connections);
    EXPECT_EQ(list()->query(), QString());
}

TEST_F(DesktopHomeTest, DuplicateSavesACopyWithThePasswordAndOpensItInTheEditor) {
    SSHConnection web = test::connection(QStringLiteral("web"), QStringLiteral("web.example.com"),
                                         QStringLiteral("deploy"), QStringLiteral("Production"));
    web.password = QStringLiteral("s3cret pass");
    web.inFleet = true;
    web.wireguardProfileId = QStringLiteral("wg-1");
    saveConnections({web});
    makeWindow();
    clickAction(QStringLiteral("web"), ConnectionRowDelegate::Action::duplicate);
    ASSERT_TRUE(waitUntil([&] { return home->shownSection() == S::newConnection; }));

    ASSERT_EQ(app->connections().size(), 2);
    const auto copy = std::find_if(app->connections().cbegin(), app->connections().cend(),
                                   [](const SSHConnection &c) { return c.name == QStringLiteral("web (copy)"); });
    ASSERT_NE(copy, app->connections().cend());
    EXPECT_NE(copy->id, web.id);
    EXPECT_EQ(copy->host, web.host);
    EXPECT_EQ(copy->group, web.group);
    EXPECT_FALSE(copy->inFleet);
    EXPECT_EQ(copy->wireguardProfileId, std::nullopt);
    EXPECT_EQ(secret(QStringLiteral("conn:") + copy->id + QStringLiteral(":password")), QStringLiteral("s3cret pass"));
    EXPECT_EQ(editorBuiltFor, QStringList{QStringLiteral("web (copy)")});
    EXPECT_EQ(home->toolbar()->title(), QStringLiteral("New connection"));

    // Saving in the editor returns to the list.
    editorSaved();
    EXPECT_EQ(home->shownSection(), S::connections);
}

TEST_F(DesktopHomeTest, WithoutAnEditorDuplicateStillSavesAndEditDoesNothing) {
    saveConnections({test::connection(QStringLiteral("web"), QStringLiteral("web.example.com"), QStringLiteral("u"))});
    DesktopHomeOptions options = fullOptions();
    options.connectionEditor = nullptr;
    makeWindow(options);
    clickAction(QStringLiteral("web"), ConnectionRowDelegate::Action::edit);
    EXPECT_EQ(home->shownSection(), S::connections);
    clickAction(QStringLiteral("web"), ConnectionRowDelegate::Action::duplicate);
    ASSERT_TRUE(waitUntil([&] { return app->connections().size() == 2; }));
    EXPECT_EQ(home->shownSection(), S::connections);
    EXPECT_TRUE(rows().contains(QStringLiteral("web (copy)")));
}

TEST_F(DesktopHomeTest, TheEditorKeepsItsFormUntilItsConnectionChanges) {
    saveConnections({test::connection(QStringLiteral("db"), QStringLiteral("db.example.com"), QStringLiteral("pg"))});
    makeWindow();
    clickAction(QStringLiteral("db"), ConnectionRowDelegate::Action::edit);
    EXPECT_EQ(home->shownSection(), S::newConnection);
    EXPECT_EQ(home->toolbar()->title(), QStringLiteral("New connection"));
    // "New connection" in the sidebar: an empty form instead of the edited connection.
    clickSidebar(S::newConnection);
    auto *form = qobject_cast<QLineEdit *>(home->sectionScreen());
    ASSERT_NE(form, nullptr);
    form->setText(QStringLiteral("typed"));
    // Selecting it again keeps what was typed.
    clickSidebar(S::newConnection);
    EXPECT_EQ(qobject_cast<QLineEdit *>(home->sectionScreen())->text(), QStringLiteral("typed"));
    EXPECT_EQ(editorBuiltFor, (QStringList{QStringLiteral("db"), QStringLiteral("<new>")}));
}

TEST_F(DesktopHomeTest, DeleteAsksFirstAndOnlyTheDeleteButtonDeletes) {
    saveConnections({test::connection(QStringLiteral("raspberry"), QStringLiteral("pi.local"), QStringLiteral("pi"))});
    makeWindow();
    enum class Answer { cancel, dismiss, confirm };
    for (Answer answer : {Answer::cancel, Answer::dismiss, Answer::confirm}) {
        clickAction(QStringLiteral("raspberry"), ConnectionRowDelegate::Action::remove);
        kit::ConfirmDialog *dialog = confirmDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->textLabel()->text(), QStringLiteral("Delete \"raspberry\"?"));
        EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
        switch (answer) {
        case Answer::cancel: QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton); break;
        case Answer::dismiss: dialog->reject(); break;
        case Answer::confirm: QTest::mouseClick(dialog->primaryButton(), Qt::LeftButton); break;
        }
        if (answer == Answer::confirm) {
            ASSERT_TRUE(waitUntil([&] { return app->connections().isEmpty(); }));
            EXPECT_EQ(list()->contentShown(), QStringLiteral("empty"));
        } else {
            waitUntil([] { return false; }, std::chrono::milliseconds(50));
            EXPECT_EQ(app->connections().size(), 1);
        }
    }
    EXPECT_EQ(runTask(storage->readConnectionPassword(QStringLiteral("id-raspberry"))), std::nullopt);
}

TEST_F(DesktopHomeTest, AnySidebarClickClosesTheDetailView) {
    makeWindow();
    for (S section : {S::connections, S::tunnels}) {
        SCOPED_TRACE(desktopSectionKey(section).toStdString());
        clickSidebar(S::connections);
        home->panel()->openDetail(new DesktopPanelDetailScaffold(QStringLiteral("Edit tunnel"), new QLabel(QStringLiteral("form")),
                                                                 [p = home->panel()] { p->closeDetail(); }));
        ASSERT_NE(home->panel()->detail(), nullptr);
        // Also the section already selected.
        clickSidebar(section);
        EXPECT_EQ(home->panel()->detail(), nullptr);
        EXPECT_EQ(home->shownSection(), section);
        EXPECT_TRUE(home->toolbar()->isVisible());
    }
}

TEST_F(DesktopHomeTest, CtrlTClosesThePagesAboveAndShowsQuickConnectWhileTheWindowExists) {
    makeApp();
    int quickConnectPages = 0;
    ShortcutActions actions;
    actions.openQuickConnect = [&] { ++quickConnectPages; };
    stack = std::make_unique<kit::PageStack>();
    home = new DesktopHomeScreen(*app, fullOptions());
    auto *host = new KeyboardShortcutsHost(home, actions, nullptr);
    stack->push(host);
    stack->resize(1100, 760);
    stack->show();
    ASSERT_TRUE(KeyboardShortcutsHost::newConnectionOverride);

    QApplication::setActiveWindow(stack.get());
    list()->setFocus();
    QTest::keyClick(list()->listView(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(home->shownSection(), S::quickConnect);
    EXPECT_EQ(home->sectionScreen()->objectName(), QStringLiteral("stand-in-quick-connect"));
    EXPECT_EQ(quickConnectPages, 0);

    // The window's own action closes the pages above it first.
    clickSidebar(S::connections);
    home->pushPage(standIn(QStringLiteral("some page")));
    home->pushPage(standIn(QStringLiteral("another page")));
    KeyboardShortcutsHost::newConnectionOverride();
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(home->shownSection(), S::quickConnect);
    // Connecting from quick connect shows the active sessions.
    openTab(QStringLiteral("q"));
    quickConnected();
    EXPECT_EQ(home->shownSection(), S::activeSessions);

    // Once the window is gone, Ctrl+T opens quick connect as a page again.
    KeyboardShortcutsHost other(new QWidget, actions, nullptr);
    stack.reset();
    EXPECT_FALSE(KeyboardShortcutsHost::newConnectionOverride);
    other.run({QKeyCombination(Qt::ControlModifier, Qt::Key_T), ShortcutIntent::newConnection});
    EXPECT_EQ(quickConnectPages, 1);
}

TEST_F(DesktopHomeTest, RecentToolsFollowTheStoredListAndSkipUnknownTools) {
    makeWindow();
    RecentToolsSection *tools = qobject_cast<HomeConnectionsView *>(home->sectionScreen())->recentTools();
    EXPECT_TRUE(tools->isEmptyStateShown());
    EXPECT_EQ(tools->findChild<QLabel *>(QStringLiteral("recent-tools-empty-text"))->text(),
              QStringLiteral("Open any tool from the sidebar — it'll show up here for one-tap access next time."));
    // whois is not in this catalogue: skipped without a gap.
    runTask(app->recordToolAccess(ToolId::chmod));
    runTask(app->recordToolAccess(ToolId::whois));
    runTask(app->recordToolAccess(ToolId::ping));
    EXPECT_EQ(tools->shownTools(), (QList<ToolId>{ToolId::ping, ToolId::chmod}));
    EXPECT_EQ(tools->cards()->count(), 2);
    // A card opens its tool and puts it first.
    QTest::mouseClick(tools->cards()->viewport(), Qt::LeftButton, {},
                      tools->cards()->visualItemRect(tools->cards()->item(1)).center());
    ASSERT_TRUE(waitUntil([&] { return tools->shownTools().value(0) == ToolId::chmod; }));
    EXPECT_EQ(tools->cards()->item(0)->text(), QStringLiteral("chmod calculator"));
}

TEST_F(DesktopHomeTest, TheLocalTerminalEntryShowsOnlyWithAnAvailableLauncherAndOpensTheTerminal) {
    makeApp();
    int launches = 0;
    struct Case {
        const char *name;
        bool launcher;
        bool available;
        bool yieldsSession;
        bool shown;
        bool pageOpens;
    };
    const QList<Case> cases = {
        {"no launcher", false, false, false, false, false},
        {"unavailable here", true, false, true, false, false},
        {"launch without a session", true, true, false, true, false},
        {"launch with a session, also a failed one", true, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalTerminalLauncher::Collaborators collab;
        collab.available = [&c] { return c.available; };
        LocalTerminalLauncher launcher(
            LocalTerminalPrefs::of(*storage),
            [&](QObject *, SSHConnection connection) -> QCoro::Task<std::shared_ptr<SSHSession>> {
                ++launches;
                // Without a local-shell service the session fails at once, in its own tab.
                if (!c.yieldsSession) co_return std::shared_ptr<SSHSession>{};
                co_return co_await app->openSession(std::move(connection));
            },
            collab);
        DesktopHomeOptions options = fullOptions();
        options.localTerminal = c.launcher ? &launcher : nullptr;
        makeWindow(options);
        auto *item = home->sidebar()->findChild<SidebarItem *>(QStringLiteral("desktop-sidebar-local-terminal"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(!item->isHidden(), c.shown);
        if (c.shown) {
            const int before = launches;
            QTest::mouseClick(item, Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return launches == before + 1; }));
            waitUntil([] { return false; }, std::chrono::milliseconds(50));
            EXPECT_EQ(topPageName() == QStringLiteral("stand-in-terminal"), c.pageOpens);
            EXPECT_FALSE(item->isHighlighted());
        }
        stack.reset();
    }
}

TEST_F(DesktopHomeTest, APluggedSectionsToolbarActionsFollowTheData) {
    DesktopHomeOptions options = fullOptions();
    options.sections[S::knownHosts].actions = [this](QWidget *context) {
        QList<DesktopToolbar::Action> actions;
        // The context lies inside the work area, where a list finds the detail controller.
        EXPECT_NE(DesktopPanelController::of(context), nullptr);
        if (!app->knownHosts().isEmpty()) actions.append({QStringLiteral("delete_sweep"), QStringLiteral("Clear all"), [] {}});
        return actions;
    };
    makeWindow(options);
    clickSidebar(S::knownHosts);
    EXPECT_TRUE(home->toolbar()->actionButtons().isEmpty());
    KnownHost known;
    known.host = QStringLiteral("web01");
    known.hostKeyType = QStringLiteral("ssh-ed25519");
    known.fingerprint = QStringLiteral("MD5:00");
    known.firstSeen = clock.nowUtc();
    runTask(storage->saveKnownHost(known));
    app->reloadFromStorage();
    ASSERT_EQ(home->toolbar()->actionButtons().size(), 1);
    EXPECT_EQ(home->toolbar()->actionButtons().at(0)->toolTip(), QStringLiteral("Clear all"));
    runTask(app->clearAllKnownHosts());
    EXPECT_TRUE(home->toolbar()->actionButtons().isEmpty());
}

class DesktopHomeSshdTest : public DesktopHomeTest {
protected:
    test::SshdFixture sshd;
};

TEST_F(DesktopHomeSshdTest, OpeningASavedConnectionAddsATabAndShowsTheTerminalAlsoWhenTheConnectFails) {
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    SSHKeyPair key;
    key.id = QStringLiteral("client-key");
    key.name = QStringLiteral("client key");
    key.type = QStringLiteral("ed25519");
    key.privateKey = QString::fromUtf8(sshd.clientPrivateKey());
    runTask(storage->saveKey(key));
    SSHConnection good = test::connection(QStringLiteral("server"), sshd.host(), sshd.user());
    good.port = sshd.port();
    good.useKey = true;
    good.privateKeyId = key.id;
    good.keepAliveInterval = 0;
    SSHConnection refused = test::connection(QStringLiteral("nothing here"), QStringLiteral("127.0.0.1"),
                                             QStringLiteral("nobody"));
    refused.port = test::freeTcpPort();
    saveConnections({good, refused});
    makeWindow();

    clickRow(QStringLiteral("server"));
    // The tab is there at once; the terminal page follows when the attempt has ended.
    ASSERT_EQ(app->sessions().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return topPageName() == QStringLiteral("stand-in-terminal"); }));
    EXPECT_EQ(app->sessions().at(0)->state, SessionState::connected);
    EXPECT_EQ(app->activeIndex(), 0);
    stack->popToRoot();

    clickRow(QStringLiteral("nothing here"));
    ASSERT_EQ(app->sessions().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return topPageName() == QStringLiteral("stand-in-terminal"); }));
    EXPECT_EQ(app->sessions().at(1)->state, SessionState::error);
    EXPECT_EQ(app->activeIndex(), 1);
    EXPECT_EQ(terminalPages, (QList<bool>{false, false}));
    EXPECT_EQ(home->sidebar()->itemFor(S::activeSessions)->badge(), QStringLiteral("2"));
}

}  // namespace
}  // namespace qo
