// The terminal screen's frame: which toolbar buttons show for no, one and two sessions and for each
// protocol, the hooks they call, the split (direct with two sessions, a picker with three, the share
// limits, the orientation, the focused pane and its search bar, the stale-split rule) and the
// command bar (sending, keeping text without a connected session, the toggle saved for the next start).

#include "terminal_screen_test_util.h"

#include "platform/ssh/ssh_client.h"

#include "widgets/terminal/terminal_search_bar.h"
#include "widgets/terminal/terminal_view.h"

#include <QLineEdit>
#include <QPushButton>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

class TerminalFrameTest : public test::TerminalScreenTest {
protected:
    // The names of the toolbar buttons shown now, in toolbar order.
    QStringList shownButtons() const {
        static const QStringList all = {QStringLiteral("sessions-button"), QStringLiteral("tmux-button"),
                                        QStringLiteral("multiexec-button"), QStringLiteral("terminal-search"),
                                        QStringLiteral("terminal-urls"),    QStringLiteral("terminal-record"),
                                        QStringLiteral("terminal-split"),   QStringLiteral("terminal-sftp"),
                                        QStringLiteral("terminal-monitor"), QStringLiteral("terminal-keyboard")};
        QStringList shown;
        for (const QString &name : all) {
            if (visible(name)) shown << name;
        }
        return shown;
    }
};

TEST_F(TerminalFrameTest, ToolbarButtonsFollowTheSessionCountAndTheProtocol) {
    struct Case {
        const char *what;
        QList<ConnectionProtocol> tabs;  // the last one is active
        QStringList shown;
    };
    using P = ConnectionProtocol;
    const QString S = QStringLiteral("sessions-button"), M = QStringLiteral("multiexec-button"),
                  F = QStringLiteral("terminal-search"), U = QStringLiteral("terminal-urls"),
                  R = QStringLiteral("terminal-record"), X = QStringLiteral("terminal-split"),
                  SF = QStringLiteral("terminal-sftp"), MO = QStringLiteral("terminal-monitor"),
                  K = QStringLiteral("terminal-keyboard");
    const QList<Case> cases = {
        {"none", {}, {SF, MO, K}},
        {"one ssh", {P::ssh}, {F, U, R, SF, MO, K}},
        {"two ssh", {P::ssh, P::ssh}, {S, M, F, U, R, X, SF, MO, K}},
        {"telnet active", {P::ssh, P::telnet}, {S, M, F, U, R, X, K}},
        {"local active", {P::ssh, P::local}, {S, M, F, U, R, X, K}},
        {"ssh active beside a local", {P::local, P::ssh}, {S, M, F, U, R, X, SF, MO, K}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        while (!app->sessions().isEmpty()) app->closeSession(0);
        int n = 0;
        for (ConnectionProtocol p : c.tabs) tab(QString::number(n++), SessionState::connected, p);
        open(allHooks());
        EXPECT_EQ(shownButtons(), c.shown);
        EXPECT_EQ(visible(QStringLiteral("terminal-no-session")), c.tabs.isEmpty());
        host.reset();
        spin();
    }
}

TEST_F(TerminalFrameTest, ButtonsWithoutAHookAreLeftOut) {
    tab(QStringLiteral("a"));
    tab(QStringLiteral("b"));
    open();
    EXPECT_EQ(shownButtons(), (QStringList{QStringLiteral("sessions-button"), QStringLiteral("terminal-search"),
                                           QStringLiteral("terminal-urls"), QStringLiteral("terminal-record"),
                                           QStringLiteral("terminal-split"), QStringLiteral("terminal-keyboard")}));
}

TEST_F(TerminalFrameTest, HooksGetTheirCallsAndTheMultiexecPageOpensItsSelectorOnce) {
    tab(QStringLiteral("a"));
    tab(QStringLiteral("b"));
    open(allHooks(), true);
    spin();
    EXPECT_EQ(hookCalls.value(QStringLiteral("multiexec")), 1);
    app->notifyListeners();
    spin();
    EXPECT_EQ(hookCalls.value(QStringLiteral("multiexec")), 1);
    click(button(QStringLiteral("multiexec-button")));
    click(button(QStringLiteral("terminal-sftp")));
    click(button(QStringLiteral("terminal-monitor")));
    EXPECT_EQ(hookCalls.value(QStringLiteral("multiexec")), 2);
    EXPECT_EQ(hookCalls.value(QStringLiteral("sftp")), 1);
    EXPECT_EQ(hookCalls.value(QStringLiteral("monitor")), 1);
}

TEST_F(TerminalFrameTest, TheTmuxButtonWaitsForTheProbeToFindTmux) {
    auto a = tab(QStringLiteral("a"));
    auto b = tab(QStringLiteral("b"));
    b->connection.tmuxAutoAttach = true;
    open(allHooks());
    EXPECT_FALSE(visible(QStringLiteral("tmux-button")));
    b->tmuxProbe.set(TmuxProbeResult{false});
    EXPECT_FALSE(visible(QStringLiteral("tmux-button")));
    b->tmuxProbe.set(TmuxProbeResult{true});
    EXPECT_TRUE(visible(QStringLiteral("tmux-button")));
    // A connection without auto-attach never shows it, whatever the probe says.
    a->tmuxProbe.set(TmuxProbeResult{true});
    app->setActiveTab(0);
    spin();
    EXPECT_FALSE(visible(QStringLiteral("tmux-button")));
}

TEST_F(TerminalFrameTest, TheAgentButtonShowsOnlyWhereTheProbeFoundTheTool) {
    auto ssh = tab(QStringLiteral("s"));
    auto telnet = tab(QStringLiteral("t"), SessionState::connected, ConnectionProtocol::telnet);
    auto local = tab(QStringLiteral("l"), SessionState::connected, ConnectionProtocol::local);
    TerminalScreenOptions options = allHooks();
    std::vector<std::shared_ptr<SSHSession>> asked;
    options.openKelpoPanel = [&](const std::shared_ptr<SSHSession> &s, QWidget *) { asked.push_back(s); };
    app->setActiveTab(0);
    open(std::move(options));
    EXPECT_FALSE(visible(QStringLiteral("kelpo-button")));
    ssh->kelpoProbe.set(kKelpoNotFound);
    EXPECT_FALSE(visible(QStringLiteral("kelpo-button")));
    ssh->kelpoProbe.set(kKelpoFound);
    EXPECT_TRUE(visible(QStringLiteral("kelpo-button")));
    EXPECT_EQ(button(QStringLiteral("kelpo-button"))->toolTip(), QStringLiteral("kelpo agents"));
    // Telnet and local tabs never show it.
    for (int index : {1, 2}) {
        (index == 1 ? telnet : local)->kelpoProbe.set(kKelpoFound);
        app->setActiveTab(index);
        spin();
        EXPECT_FALSE(visible(QStringLiteral("kelpo-button"))) << index;
    }
    app->setActiveTab(0);
    spin();
    ASSERT_TRUE(visible(QStringLiteral("kelpo-button")));
    // Without an SSH client the button does nothing; with one it opens the panel of that session.
    ssh->client.reset();
    button(QStringLiteral("kelpo-button"))->click();
    EXPECT_TRUE(asked.empty());
    ssh->client = std::make_shared<SshClient>();
    button(QStringLiteral("kelpo-button"))->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], ssh);
    ssh->client.reset();
}

TEST_F(TerminalFrameTest, BannersComeFromTheHookForTheActiveSession) {
    auto a = tab(QStringLiteral("a"));
    auto b = tab(QStringLiteral("b"));
    TerminalScreenOptions o;
    QStringList built;
    o.bannerStrip = [&](const QString &id, QWidget *parent) {
        built << id;
        auto *l = new QLabel(QStringLiteral("banner ") + id, parent);
        l->setObjectName(QStringLiteral("banner"));
        return l;
    };
    open(o);
    EXPECT_EQ(built, QStringList{b->id});
    app->notifyListeners();
    spin();
    EXPECT_EQ(built, QStringList{b->id});  // not built again for the same session
    app->setActiveTab(0);
    spin();
    EXPECT_EQ(built, (QStringList{b->id, a->id}));
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("banner ") + a->id));
}

TEST_F(TerminalFrameTest, TheScreenWorksPushedOnAPageStackAndItsBackArrowClosesIt) {
    tab(QStringLiteral("a"));
    open();
    EXPECT_EQ(stack->top(), screen);
    EXPECT_EQ(screen->findChildren<TerminalView *>().size(), 1);
    click(button(QStringLiteral("terminal-back")));
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(app->sessions().size(), 1);  // leaving the page keeps the sessions
}

TEST_F(TerminalFrameTest, AnUnknownThemeFallsBackToDracula) {
    AppSettings s = app->settings();
    s.themeId = QStringLiteral("custom_gone");
    runTask(app->updateSettings(s));
    tab(QStringLiteral("a"));
    open();
    EXPECT_EQ(screen->theme(), *builtInTheme(QStringLiteral("dracula")));
    EXPECT_EQ(screen->toolbar()->palette().color(QPalette::Window), themeColor(screen->theme().background));
}

TEST_F(TerminalFrameTest, RecordingShowsACounterFromZeroAndTheSavedMessageOnStop) {
    auto a = tab(QStringLiteral("a"));
    open(allHooks());
    click(button(QStringLiteral("terminal-record")));
    ASSERT_TRUE(waitUntil([&] { return screen->isRecording(a->id); }, std::chrono::seconds(5)));
    EXPECT_EQ(button(QStringLiteral("terminal-record"))->toolTip(), QStringLiteral("Stop recording"));
    EXPECT_TRUE(screen->recordCounter()->isVisibleTo(screen));
    EXPECT_EQ(screen->recordCounter()->text(), QStringLiteral("0 B"));
    EXPECT_EQ(toastText(), QString());  // starting says nothing
    a->emitOutput(QString(2000, QLatin1Char('x')));
    spin();
    EXPECT_EQ(screen->recordCounter()->text(), QStringLiteral("2.0 KB"));
    click(button(QStringLiteral("terminal-record")));
    ASSERT_TRUE(waitUntil([&] { return !screen->isRecording(a->id); }, std::chrono::seconds(5)));
    EXPECT_FALSE(screen->recordCounter()->isVisibleTo(screen));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Recording saved"); }, std::chrono::seconds(5)));
}

TEST_F(TerminalFrameTest, AfterARecordingStopsViewOpensTheRecordingsPage) {
    tab(QStringLiteral("a"));
    TerminalScreenOptions o;
    o.recordingsPage = [] {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("recordings-page"));
        return page;
    };
    open(o);
    click(button(QStringLiteral("terminal-record")));
    ASSERT_TRUE(waitUntil([&] { return screen->isRecording(app->sessions()[0]->id); }, std::chrono::seconds(5)));
    click(button(QStringLiteral("terminal-record")));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Recording saved"); }, std::chrono::seconds(5)));
    kit::Toast *toast = kit::Toast::current(host.get());
    ASSERT_NE(toast->actionButton(), nullptr);
    EXPECT_EQ(toast->actionButton()->text(), QStringLiteral("View"));
    click(toast->actionButton());
    EXPECT_EQ(stack->top()->objectName(), QStringLiteral("recordings-page"));
}

TEST_F(TerminalFrameTest, EscapeInTheTerminalGoesToTheSessionAndLeavesThePageOpen) {
    tab(QStringLiteral("a"));
    open();
    TerminalView *view = screen->splitArea()->firstPane()->view();
    view->setFocus();
    spin();
    QTest::keyClick(view, Qt::Key_Escape);
    spin();
    EXPECT_EQ(stack->top(), screen);
    EXPECT_EQ(typed.value(QStringLiteral("a")), QStringLiteral("\x1b"));
}

TEST_F(TerminalFrameTest, TheKeyboardFollowsTheTerminalToTheNewTab) {
    tab(QStringLiteral("a"));
    tab(QStringLiteral("b"));
    app->setActiveTab(0);
    open();
    TerminalView *first = screen->splitArea()->firstPane()->view();
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    first->setFocus();
    spin();
    ASSERT_EQ(QApplication::focusWidget(), first) << QApplication::focusWidget()->metaObject()->className() << " " << QApplication::focusWidget()->objectName().toStdString();
    click(chips()[1]);
    TerminalView *second = screen->splitArea()->firstPane()->view();
    ASSERT_NE(second, first);
    EXPECT_EQ(QApplication::focusWidget(), second) << QApplication::focusWidget()->metaObject()->className() << " "
                                                   << QApplication::focusWidget()->objectName().toStdString();
    QTest::keyClicks(second, QStringLiteral("pwd"));
    EXPECT_EQ(typed.value(QStringLiteral("b")), QStringLiteral("pwd"));
    EXPECT_EQ(typed.value(QStringLiteral("a")), QString());
}

TEST_F(TerminalFrameTest, AToolTabHidesBannersAndTheCommandBarAndKeepsTheTerminalBehindIt) {
    AppSettings s = app->settings();
    s.desktopCommandBar = true;
    runTask(app->updateSettings(s));
    tab(QStringLiteral("a"));
    TerminalScreenOptions o;
    o.bannerStrip = [](const QString &, QWidget *parent) { return new QLabel(QStringLiteral("banner"), parent); };
    int tools = 0;
    o.multitailScreen = [&] {
        ++tools;
        auto *w = new QLabel(QStringLiteral("multitail screen"));
        w->setObjectName(QStringLiteral("multitail-screen"));
        return w;
    };
    open(o);
    TerminalView *view = screen->splitArea()->firstPane()->view();
    EXPECT_TRUE(visible(QStringLiteral("terminal-banners")));
    app->openMultitail(nullptr);
    spin();
    EXPECT_TRUE(visible(QStringLiteral("multitail-screen")));
    EXPECT_FALSE(visible(QStringLiteral("terminal-banners")));
    EXPECT_FALSE(screen->commandBar()->isVisibleTo(screen));
    EXPECT_FALSE(view->isVisibleTo(screen));
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("multitail-tab-chip")), nullptr);
    // Back on the session: the same view, the bar and banners again; the tool keeps its screen.
    click(chips()[0]);
    EXPECT_FALSE(app->showMultitail());
    EXPECT_EQ(screen->splitArea()->firstPane()->view(), view);
    EXPECT_TRUE(view->isVisibleTo(screen));
    EXPECT_TRUE(screen->commandBar()->isVisibleTo(screen));
    EXPECT_TRUE(visible(QStringLiteral("terminal-banners")));
    app->activateMultitail();
    spin();
    EXPECT_EQ(tools, 1);
    app->closeMultitail();
    spin();
    EXPECT_FALSE(visible(QStringLiteral("multitail-screen")));
}

// --- split

TEST_F(TerminalFrameTest, WithTwoSessionsTheSplitOpensDirectlyAndTheButtonClosesIt) {
    auto a = tab(QStringLiteral("a"));
    auto b = tab(QStringLiteral("b"));
    app->setActiveTab(0);
    open();
    QToolButton *split = button(QStringLiteral("terminal-split"));
    EXPECT_EQ(split->toolTip(), QStringLiteral("Split into two panes"));
    click(split);
    ASSERT_TRUE(screen->isSplit());
    EXPECT_EQ(screen->splitSessionId(), b->id);
    EXPECT_EQ(test::openDialog(), nullptr);
    EXPECT_EQ(split->toolTip(), QStringLiteral("Close split"));
    EXPECT_EQ(screen->splitArea()->firstPane()->view()->terminal(), a->terminal.get());
    EXPECT_EQ(screen->splitArea()->secondPane()->view()->terminal(), b->terminal.get());
    EXPECT_TRUE(screen->splitArea()->secondPane()->isVisibleTo(screen));
    click(split);
    EXPECT_FALSE(screen->isSplit());
    EXPECT_FALSE(screen->splitArea()->secondPane()->isVisibleTo(screen));
}

TEST_F(TerminalFrameTest, ATerminalShownForTheFirstTimeIsNeverSqueezedOnTheWay) {
    // A terminal narrower than a line cuts it for good (no reflow): a view entering a pane must go
    // straight to the pane's size.
    tab(QStringLiteral("a"));
    tab(QStringLiteral("b"));
    tab(QStringLiteral("c"));
    app->setActiveTab(0);
    QHash<QString, int> narrowest;
    for (const auto &s : app->sessions()) {
        const QString id = s->connection.id;
        narrowest[id] = s->terminal->columns();
        s->terminal->onResize = [&narrowest, id](int columns, int, int, int) {
            narrowest[id] = std::min(narrowest[id], columns);
        };
    }
    open();
    host->resize(1600, 800);
    spin();
    screen->openSplitWith(app->sessions()[1]->id);  // b enters the second pane
    spin();
    app->setActiveTab(2);  // c enters the first pane
    spin();
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        EXPECT_GE(narrowest.value(id), 80) << id.toStdString();
    }
}

TEST_F(TerminalFrameTest, WithThreeSessionsAPickerListsEveryOtherSessionDisconnectedOnesToo) {
    tab(QStringLiteral("a"), SessionState::connected, ConnectionProtocol::ssh, QStringLiteral("alpha"));
    auto b = tab(QStringLiteral("b"), SessionState::disconnected, ConnectionProtocol::ssh, QStringLiteral("bravo"));
    tab(QStringLiteral("c"), SessionState::connected, ConnectionProtocol::ssh, QStringLiteral("charlie"));
    app->setActiveTab(2);
    open();
    click(button(QStringLiteral("terminal-split")));
    QDialog *dialog = test::openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(test::hasLabel(dialog, QStringLiteral("Choose a session for the second pane")));
    const auto rows = dialog->findChildren<ClickRow *>(QStringLiteral("split-picker-row"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("alpha"));
    EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("bravo"));
    EXPECT_NE(rows[0]->findChild<QLabel *>(QStringLiteral("split-picker-connected")), nullptr);
    EXPECT_NE(rows[1]->findChild<QLabel *>(QStringLiteral("split-picker-error")), nullptr);
    EXPECT_TRUE(test::hasLabel(rows[1], QStringLiteral("ub@127.0.0.1")));
    click(rows[1]);
    ASSERT_TRUE(waitUntil([&] { return screen->isSplit(); }, std::chrono::seconds(5)));
    EXPECT_EQ(screen->splitSessionId(), b->id);
    // Switching to the third session keeps the split: the first pane follows the active tab.
    app->setActiveTab(0);
    spin();
    EXPECT_TRUE(screen->isSplit());
    EXPECT_EQ(screen->splitArea()->firstPane()->view()->terminal(), app->sessions()[0]->terminal.get());
}

TEST_F(TerminalFrameTest, ThePickerClosedWithoutAChoiceChangesNothing) {
    tab(QStringLiteral("a"));
    tab(QStringLiteral("b"));
    tab(QStringLiteral("c"));
    open();
    click(button(QStringLiteral("terminal-split")));
    QDialog *dialog = test::openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return test::openDialog() == nullptr; }, std::chrono::seconds(5)));
    spin();
    EXPECT_FALSE(screen->isSplit());
}

TEST_F(TerminalFrameTest, TheDividerKeepsTheShareBetweenTwentyAndEightyPercentAndReopeningResetsIt) {
    tab(QStringLiteral("a"));
    tab(QStringLiteral("b"));
    open();
    host->resize(1000, 700);
    spin();
    click(button(QStringLiteral("terminal-split")));
    SplitArea *area = screen->splitArea();
    ASSERT_TRUE(area->isRow());
    SplitDivider *divider = area->divider();
    const int firstBefore = area->firstPane()->width();
    drag(divider, QPoint(3, 50), area, QPoint(divider->x() + 3 + 100, 50));
    EXPECT_NEAR(screen->splitFraction(), 0.5 + 100.0 / (area->width() - 6), 1e-9);
    EXPECT_EQ(area->firstPane()->width(), firstBefore + 100);
    drag(divider, QPoint(3, 50), area, QPoint(area->width() - 1, 50));
    EXPECT_DOUBLE_EQ(screen->splitFraction(), 0.8);
    drag(divider, QPoint(3, 50), area, QPoint(0, 50));
    EXPECT_DOUBLE_EQ(screen->splitFraction(), 0.2);
    screen->dragSplit(-50, 6);  // no room beside the divider: nothing moves
    EXPECT_DOUBLE_EQ(screen->splitFraction(), 0.2);
    click(button(QStringLiteral("terminal-split")));
    click(button(QStringLiteral("terminal-split")));
    EXPECT_DOUBLE_EQ(screen->splitFraction(), 0.5);
}

TEST_F(TerminalFrameTest, PanesSitSideBySideWhenTheAreaIsAtLeastAsWideAsHigh) {
    tab(QStringLiteral("a"));
    tab(QStringLiteral("b"));
    open();
    click(button(QStringLiteral("terminal-split")));
    SplitArea *area = screen->splitArea();
    area->setMinimumSize(0, 0);
    area->setFixedSize(600, 600);
    spin();
    EXPECT_TRUE(area->isRow());
    EXPECT_EQ(area->firstPane()->geometry(), QRect(0, 0, 297, 600));
    EXPECT_EQ(area->secondPane()->geometry(), QRect(303, 0, 297, 600));
    EXPECT_EQ(area->divider()->cursor().shape(), Qt::SplitHCursor);
    area->setFixedSize(600, 601);
    spin();
    EXPECT_FALSE(area->isRow());
    EXPECT_EQ(area->secondPane()->geometry().left(), 0);
    EXPECT_EQ(area->divider()->cursor().shape(), Qt::SplitVCursor);
}

TEST_F(TerminalFrameTest, OnlyTheFocusedPaneShowsTheSearchBarAndActionsAddressIt) {
    auto a = tab(QStringLiteral("a"));
    auto b = tab(QStringLiteral("b"));
    app->setActiveTab(0);
    open();
    click(button(QStringLiteral("terminal-split")));
    click(button(QStringLiteral("terminal-search")));
    SplitArea *area = screen->splitArea();
    ASSERT_TRUE(screen->searchBar()->isOpen());
    EXPECT_TRUE(area->firstPane()->hasSearchBar());
    EXPECT_FALSE(area->secondPane()->hasSearchBar());
    EXPECT_EQ(screen->focusedSession(), a);
    // A press in the second pane moves the focus, and the search bar with it.
    click(area->secondPane()->view()->viewport());
    EXPECT_TRUE(screen->splitSecondFocused());
    EXPECT_EQ(screen->focusedSession(), b);
    EXPECT_FALSE(area->firstPane()->hasSearchBar());
    EXPECT_TRUE(area->secondPane()->hasSearchBar());
    EXPECT_TRUE(screen->searchBar()->isVisibleTo(screen));
    click(area->firstPane()->view()->viewport());
    EXPECT_FALSE(screen->splitSecondFocused());
    EXPECT_TRUE(area->firstPane()->hasSearchBar());
}

TEST_F(TerminalFrameTest, SelectingOrClosingTheSecondSessionEndsTheSplitAfterAFrame) {
    tab(QStringLiteral("a"));
    auto b = tab(QStringLiteral("b"));
    tab(QStringLiteral("c"));
    app->setActiveTab(0);
    open();
    screen->openSplitWith(b->id);
    ASSERT_TRUE(screen->isSplit());
    app->setActiveTab(1);  // b becomes the active tab
    EXPECT_TRUE(screen->splitSessionId().has_value());
    spin();
    EXPECT_FALSE(screen->splitSessionId().has_value());
    app->setActiveTab(0);
    screen->openSplitWith(b->id);
    ASSERT_TRUE(screen->isSplit());
    app->closeSession(1);
    spin();
    EXPECT_FALSE(screen->splitSessionId().has_value());
    EXPECT_FALSE(screen->splitArea()->isSplit());
}

// --- command bar

TEST_F(TerminalFrameTest, TheCommandBarSendsItsTextWithACarriageReturn) {
    AppSettings s = app->settings();
    s.desktopCommandBar = true;
    runTask(app->updateSettings(s));
    auto a = tab(QStringLiteral("a"));
    open();
    QLineEdit *field = screen->commandBar()->field();
    ASSERT_TRUE(field->isVisibleTo(screen));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Type a command..."));
    QTest::keyClicks(field, QStringLiteral("ls -la"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(typed.value(QStringLiteral("a")), QStringLiteral("ls -la\r"));
    EXPECT_EQ(field->text(), QString());
    typed.clear();
    click(screen->commandBar()->sendButton());
    EXPECT_EQ(typed.value(QStringLiteral("a")), QStringLiteral("\r"));
    // Not connected: nothing is sent and the text stays for later.
    typed.clear();
    a->state = SessionState::connecting;
    field->setText(QStringLiteral("uptime"));
    click(screen->commandBar()->sendButton());
    EXPECT_EQ(typed.value(QStringLiteral("a")), QString());
    EXPECT_EQ(field->text(), QStringLiteral("uptime"));
}

TEST_F(TerminalFrameTest, TheCommandBarGoesToTheFocusedPane) {
    AppSettings s = app->settings();
    s.desktopCommandBar = true;
    runTask(app->updateSettings(s));
    tab(QStringLiteral("a"));
    tab(QStringLiteral("b"));
    app->setActiveTab(0);
    open();
    click(button(QStringLiteral("terminal-split")));
    click(screen->splitArea()->secondPane()->view()->viewport());
    screen->commandBar()->field()->setText(QStringLiteral("whoami"));
    screen->sendCommand();
    EXPECT_EQ(typed.value(QStringLiteral("b")), QStringLiteral("whoami\r"));
    EXPECT_EQ(typed.value(QStringLiteral("a")), QString());
}

TEST_F(TerminalFrameTest, TheCommandBarToggleIsSavedForTheNextStart) {
    tab(QStringLiteral("a"));
    open();
    EXPECT_FALSE(screen->commandBar()->isVisibleTo(screen));  // off by default
    click(button(QStringLiteral("terminal-keyboard")));
    EXPECT_TRUE(screen->commandBar()->isVisibleTo(screen));
    ASSERT_TRUE(waitUntil([&] { return storage->getSettings().desktopCommandBar; }, std::chrono::seconds(5)));
    // A new start: a fresh AppState over the same storage, a fresh page.
    host.reset();
    app.reset();
    makeApp();
    open();
    EXPECT_TRUE(screen->showCommandBar());
    EXPECT_TRUE(screen->commandBar()->isVisibleTo(screen));
    click(button(QStringLiteral("terminal-keyboard")));
    ASSERT_TRUE(waitUntil([&] { return !storage->getSettings().desktopCommandBar; }, std::chrono::seconds(5)));
    host.reset();
    app.reset();
    makeApp();
    open();
    EXPECT_FALSE(screen->commandBar()->isVisibleTo(screen));
}

TEST_F(TerminalFrameTest, PickersInsertASnippetAndReplaceWithAFoundCommand) {
    AppSettings s = app->settings();
    s.desktopCommandBar = true;
    runTask(app->updateSettings(s));
    tab(QStringLiteral("a"));
    TerminalScreenOptions o;
    o.pickSnippet = [](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("-la"); };
    o.searchCommand = [](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("df -h"); };
    open(o);
    QLineEdit *field = screen->commandBar()->field();
    field->setText(QStringLiteral("ls"));
    click(screen->commandBar()->snippetsButton());
    EXPECT_EQ(field->text(), QStringLiteral("ls -la"));
    EXPECT_EQ(field->cursorPosition(), 6);
    click(screen->commandBar()->commandSearchButton());
    EXPECT_EQ(field->text(), QStringLiteral("df -h"));
}

}  // namespace
}  // namespace qo
