// The terminal screen from the keyboard and the pointer: the tab shortcuts that come up from a focused
// terminal while the shell keeps its own Ctrl keys, Escape closing the innermost thing only, banners
// closed for a session staying closed across tab switches, the context menu's "Add to note…", and
// the address list of the active tab.

#include "terminal_screen_test_util.h"
#include "widgets/kit/toast.h"

#include "screens/terminal/side_panel.h"
#include "screens/terminal/terminal_banners.h"
#include "widgets/terminal/terminal_search_bar.h"
#include "widgets/terminal/terminal_view.h"

#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

class TerminalKeysScreenTest : public test::TerminalScreenTest {
protected:
    // Whether a widget of that name is shown on the screen now (a replaced one may still await deletion).
    bool shown(const QString &name) const {
        const QList<QWidget *> all = screen->findChildren<QWidget *>(name);
        return std::any_of(all.begin(), all.end(), [this](QWidget *w) { return w->isVisibleTo(screen); });
    }
    void focus(QWidget *w) {
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
        w->setFocus();
        spin();
    }
    TerminalView *activeView() const { return screen->splitArea()->firstPane()->view(); }
};

TEST_F(TerminalKeysScreenTest, TabShortcutsComeUpFromAFocusedTerminalWhileTheShellKeepsItsCtrlKeys) {
    tab(QStringLiteral("a"));
    tab(QStringLiteral("b"), SessionState::error);
    tab(QStringLiteral("c"));
    app->setActiveTab(0);
    TerminalScreenOptions o;
    int newConnections = 0;
    o.newConnection = [&] { ++newConnections; };
    o.settingsPage = [] {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("settings-page"));
        return page;
    };
    open(o);
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *text;
        QString activeAfter;
        QString typed;  // what the tab active before the key got
    };
    const Case cases[] = {
        {"Ctrl+Shift+] selects the next tab", Qt::Key_BraceRight, ctrlShift, "\x1d", QStringLiteral("b"), {}},
        {"Ctrl+Shift+] again", Qt::Key_BracketRight, ctrlShift, "\x1d", QStringLiteral("c"), {}},
        {"Ctrl+Shift+] on the last tab selects the first", Qt::Key_BraceRight, ctrlShift, "\x1d", QStringLiteral("a"), {}},
        {"Ctrl+Shift+[ on the first tab selects the last", Qt::Key_BraceLeft, ctrlShift, "\x1b", QStringLiteral("c"), {}},
        {"Ctrl+1", Qt::Key_1, ctrl, "1", QStringLiteral("a"), {}},
        {"Ctrl+2", Qt::Key_2, ctrl, "2", QStringLiteral("b"), {}},
        {"Ctrl+5 with three tabs does nothing", Qt::Key_5, ctrl, "5", QStringLiteral("b"), {}},
        {"Ctrl+3", Qt::Key_3, ctrl, "3", QStringLiteral("c"), {}},
        {"Ctrl+] is the shell's", Qt::Key_BracketRight, ctrl, "\x1d", QStringLiteral("c"), QStringLiteral("\x1d")},
        {"Ctrl+T is the shell's", Qt::Key_T, ctrl, "\x14", QStringLiteral("c"), QStringLiteral("\x14")},
        {"Ctrl+W is the shell's", Qt::Key_W, ctrl, "\x17", QStringLiteral("c"), QStringLiteral("\x17")},
        {"Ctrl+Shift+T asks for a new connection", Qt::Key_T, ctrlShift, "\x14", QStringLiteral("c"), {}},
    };
    for (const Case &c : cases) {
        const QString before = app->activeSession()->connection.id;
        typed.clear();
        TerminalView *view = activeView();
        focus(view);
        QTest::sendKeyEvent(QTest::Click, view, c.key, QString::fromLatin1(c.text), c.modifiers);
        spin();
        EXPECT_EQ(app->activeSession()->connection.id, c.activeAfter) << c.what;
        EXPECT_EQ(typed.value(before), c.typed) << c.what;
    }
    EXPECT_EQ(newConnections, 1);

    // Ctrl+comma opens the settings above the terminal page.
    focus(activeView());
    QTest::keyClick(activeView(), Qt::Key_Comma, ctrl);
    EXPECT_EQ(stack->top()->objectName(), QStringLiteral("settings-page"));
    stack->pop();
    spin();
    ASSERT_EQ(stack->top(), screen);

    // Ctrl+Shift+W closes a failed tab without asking.
    app->setActiveTab(1);
    spin();
    focus(activeView());
    QTest::sendKeyEvent(QTest::Click, activeView(), Qt::Key_W, QStringLiteral("\x17"), ctrlShift);
    ASSERT_TRUE(waitUntil([&] { return app->sessions().size() == 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(tabNames(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

TEST_F(TerminalKeysScreenTest, EscapeClosesTheInnermostThingAndNeverThePage) {
    tab(QStringLiteral("a"));
    TerminalScreenOptions o;
    o.sidePanelScreen = [](SidePanel, const std::shared_ptr<SSHSession> &) -> QWidget * { return new QLineEdit; };
    open(o);

    // The search field: the bar closes, the terminal has the keyboard again.
    click(button(QStringLiteral("terminal-search")));
    ASSERT_TRUE(screen->searchBar()->isOpen());
    auto *field = screen->searchBar()->findChild<QLineEdit *>();
    focus(field);
    QTest::keyClick(field, Qt::Key_Escape);
    spin();
    ASSERT_EQ(stack->top(), screen) << "the page stays";
    EXPECT_FALSE(screen->searchBar()->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), activeView());
    EXPECT_TRUE(typed.value(QStringLiteral("a")).isEmpty()) << "the Escape was the bar's";

    // A sheet: it closes.
    click(button(QStringLiteral("terminal-urls")));
    QPointer<UrlListDialog> sheet = screen->findChild<UrlListDialog *>();
    ASSERT_TRUE(sheet && sheet->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }, std::chrono::seconds(2)));
    EXPECT_EQ(stack->top(), screen);

    // A page inside the side panel: it goes back, the panel stays.
    screen->togglePanel(SidePanel::notes);
    SidePanelHost *panel = screen->sidePanelRow()->panel();
    ASSERT_NE(panel, nullptr);
    auto *detail = new QLineEdit;
    panel->pages()->push(detail);
    focus(detail);
    QTest::keyClick(detail, Qt::Key_Escape);
    spin();
    EXPECT_EQ(panel->pages()->depth(), 1);
    EXPECT_EQ(screen->sidePanelRow()->panel(), panel);
    EXPECT_EQ(stack->top(), screen);
}

TEST_F(TerminalKeysScreenTest, ABannerClosedForASessionStaysClosedAcrossTabSwitches) {
    auto a = tab(QStringLiteral("a"));
    auto b = tab(QStringLiteral("b"));
    a->authMethod = AuthMethod::password;
    b->authMethod = AuthMethod::password;
    TerminalScreenOptions o;
    o.bannerStrip = [this](const QString &id, QWidget *parent) -> QWidget * {
        return new TerminalBannerStrip(*app, nullptr, id, parent);
    };
    open(o);
    const QString offer = QStringLiteral("installKeyOfferBanner");
    ASSERT_TRUE(shown(offer)) << "b signed in with a password";
    QToolButton *dismiss = nullptr;
    for (auto *b : screen->findChildren<QToolButton *>(QStringLiteral("install-key-offer-dismiss"))) {
        if (b->isVisibleTo(screen)) dismiss = b;
    }
    ASSERT_NE(dismiss, nullptr);
    click(dismiss);
    EXPECT_FALSE(shown(offer));

    // The strip of the tab left behind goes at the next turn of the event loop.
    const auto switchTo = [&](int index) {
        app->setActiveTab(index);
        spin();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        spin();
    };
    switchTo(0);
    EXPECT_TRUE(shown(offer)) << "a's own offer was never closed";
    switchTo(1);
    EXPECT_FALSE(shown(offer)) << "b's stays closed";
    switchTo(0);
    EXPECT_TRUE(shown(offer));
}

TEST_F(TerminalKeysScreenTest, TheContextMenuAddsTheSelectionToTheConnectionsNote) {
    auto a = tab(QStringLiteral("a"));
    Note note;
    note.id = QStringLiteral("n1");
    note.connectionId = QStringLiteral("a");
    note.title = QStringLiteral("Ops");
    note.body = QStringLiteral("start");
    note.createdAt = clock.nowUtc();
    note.updatedAt = clock.nowUtc();
    runTask(app->saveNote(note));
    open();
    TerminalView *view = activeView();
    a->terminal->write(QByteArray("\x1b" "cdf -h"));
    const int line = a->terminal->scrollbackLineCount();
    view->setSelection({{0, line}, {5, line}, false});

    std::unique_ptr<QMenu> menu(view->buildContextMenu());
    QStringList values;
    QAction *add = nullptr;
    for (QAction *action : menu->actions()) {
        values << (action->isSeparator() ? QStringLiteral("-") : action->data().toString());
        if (action->data().toString() == QLatin1String("addToNote")) add = action;
    }
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), QStringLiteral("Add to note…"));
    EXPECT_EQ(values.mid(0, 5), (QStringList{QStringLiteral("copy"), QStringLiteral("paste"), QStringLiteral("-"),
                                             QStringLiteral("addToNote"), QStringLiteral("-")}));
    add->trigger();
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const Note &n : app->notes()) {
                if (n.id == note.id) return n.body.endsWith(QLatin1String("df -h"));
            }
            return false;
        },
        std::chrono::seconds(5)));
    EXPECT_FALSE(view->selection()) << "the selection is cleared";

    view->clearSelection();
    std::unique_ptr<QMenu> plain(view->buildContextMenu());
    for (QAction *action : plain->actions()) {
        EXPECT_NE(action->data().toString(), QStringLiteral("addToNote")) << "only with a selection";
    }
}

TEST_F(TerminalKeysScreenTest, TheContextMenuMakesASnippetOfTheSelectionWithoutItsTrailingBlanks) {
    auto a = tab(QStringLiteral("a"));
    TerminalScreenOptions options;
    QStringList bodies;
    options.newSnippetWithBody = [&bodies](QWidget *, const QString &body) { bodies << body; };
    open(options);
    TerminalView *view = activeView();
    a->terminal->write(
        QByteArray("\x1b"
                   "cuptime   \r\ndf -h"));
    const int line = a->terminal->scrollbackLineCount();
    view->setSelection({{0, line}, {5, line + 1}, false});
    std::unique_ptr<QMenu> menu(view->buildContextMenu());
    QAction *snippet = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->data().toString() == QLatin1String("newSnippet")) snippet = action;
    }
    ASSERT_NE(snippet, nullptr);
    EXPECT_EQ(snippet->text(), QStringLiteral("New snippet"));
    snippet->trigger();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_TRUE(bodies[0].startsWith(QStringLiteral("uptime"))) << bodies[0].toStdString();
    EXPECT_TRUE(bodies[0].endsWith(QStringLiteral("df -h"))) << bodies[0].toStdString();
    EXPECT_FALSE(view->selection()) << "the selection is cleared";
    kit::Toast *toast = kit::Toast::current(screen);
    ASSERT_NE(toast, nullptr) << "several lines: the user is told how they are sent";
    EXPECT_EQ(toast->text(),
              QStringLiteral("The snippet will send those lines one after another, exactly as written."));
}

TEST_F(TerminalKeysScreenTest, TheAddressListReadsTheActiveTabWhicheverPaneHasTheFocus) {
    auto a = tab(QStringLiteral("a"));
    auto b = tab(QStringLiteral("b"));
    app->setActiveTab(0);
    open();
    a->terminal->write(QByteArray("see https://a.example/docs\r\n"));
    b->terminal->write(QByteArray("see https://b.example/docs\r\n"));
    click(button(QStringLiteral("terminal-split")));
    click(screen->splitArea()->secondPane()->view()->viewport());
    ASSERT_EQ(screen->focusedSession(), b);
    click(button(QStringLiteral("terminal-urls")));
    auto *sheet = screen->findChild<UrlListDialog *>();
    ASSERT_NE(sheet, nullptr);
    QStringList listed;
    for (auto *row : sheet->findChildren<QPushButton *>(QStringLiteral("urlOpen"))) listed << row->toolTip();
    EXPECT_EQ(listed, QStringList{QStringLiteral("https://a.example/docs")});
    sheet->reject();
}

}  // namespace
}  // namespace qo
