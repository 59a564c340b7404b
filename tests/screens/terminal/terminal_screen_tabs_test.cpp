// The tab strip and the sessions sheet of the terminal screen: what a chip shows (state, cut name,
// ticking uptime, latency on the active tab, bell, broadcast badge), what clicks, drags and the close
// button do, and the sheet's rows with their working folders.

#include "terminal_screen_test_util.h"

#include "services/multiexec/multiexec_controller.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/modal.h"

#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

namespace qo {
namespace {

using test::spin;
using test::waitUntil;

class TerminalTabsTest : public test::TerminalScreenTest {};

TEST_F(TerminalTabsTest, ChipsShowTheStateAndTheNameCutAtTwelveCharacters) {
    tab(QStringLiteral("a"), SessionState::connected, ConnectionProtocol::ssh, QStringLiteral("exactly12chr"));
    tab(QStringLiteral("b"), SessionState::connecting, ConnectionProtocol::ssh, QStringLiteral("thirteen-char"));
    tab(QStringLiteral("c"), SessionState::error);
    tab(QStringLiteral("d"), SessionState::disconnected);
    open();
    const auto c = chips();
    ASSERT_EQ(c.size(), 4);
    EXPECT_EQ(c[0]->nameLabel()->text(), QStringLiteral("exactly12chr"));
    EXPECT_EQ(c[1]->nameLabel()->text(), QStringLiteral("thirteen-cha…"));
    const QStringList marks = {QStringLiteral("circle"), QStringLiteral("pending"), QStringLiteral("error"),
                               QStringLiteral("error")};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i]->stateMark()->accessibleName(), marks[i]) << i;
    // Only connected tabs with a connect time show an uptime.
    EXPECT_NE(c[0]->uptimeLabel(), nullptr);
    EXPECT_EQ(c[1]->uptimeLabel(), nullptr);
    EXPECT_EQ(c[2]->uptimeLabel(), nullptr);
}

TEST_F(TerminalTabsTest, UptimeTicksEverySecondAndLatencyShowsOnTheActiveTabInItsBucketColour) {
    auto a = tab(QStringLiteral("a"));
    auto b = tab(QStringLiteral("b"));
    a->connectedAt = clock.nowLocal().addSeconds(-59);
    app->setActiveTab(0);
    open();
    SessionChip *chip = chips()[0];
    ASSERT_NE(chip->uptimeLabel(), nullptr);
    EXPECT_EQ(chip->uptimeLabel()->text(), QStringLiteral("00:00:59"));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(chip->uptimeLabel()->text(), QStringLiteral("00:01:00"));
    clock.advance(std::chrono::seconds(61));
    EXPECT_EQ(chip->uptimeLabel()->text(), QStringLiteral("00:02:01"));

    // No measured latency: no text.
    ASSERT_NE(chip->latencyLabel(), nullptr);
    EXPECT_FALSE(chip->latencyLabel()->isVisibleTo(chip));
    const ShellTheme &theme = screen->theme();
    for (int ms : {79, 80, 300, 301}) {
        a->latencyMs.set(ms);  // the label follows without a rebuild of the strip
        EXPECT_EQ(chips()[0], chip);
        EXPECT_EQ(chip->latencyLabel()->text(), QStringLiteral("· %1 ms").arg(ms));
        EXPECT_EQ(chip->latencyLabel()->palette().color(QPalette::WindowText), latencyColor(ms, theme)) << ms;
    }
    EXPECT_EQ(latencyColor(79, theme).rgba() != latencyColor(80, theme).rgba(), true);
    EXPECT_EQ(latencyColor(301, theme), themeColor(theme.red));
    // The inactive tab has no latency label at all.
    b->latencyMs.set(12);
    EXPECT_EQ(chips()[1]->latencyLabel(), nullptr);
}

TEST_F(TerminalTabsTest, AnUptimeFromTheFutureReadsNegative) {
    UptimeLabel label(clock.nowLocal().addSeconds(90), clock);
    EXPECT_EQ(label.text(), QStringLiteral("-00:01:30"));
}

TEST_F(TerminalTabsTest, DraggingAChipReordersTheTabs) {
    tab(QStringLiteral("a"));
    tab(QStringLiteral("b"));
    tab(QStringLiteral("c"));
    open();
    ASSERT_EQ(tabNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // a dropped past b's middle lands between b and c.
    SessionChip *a = chips()[0];
    SessionChip *b = chips()[1];
    drag(a, QPoint(10, a->height() / 2), b, QPoint(b->width() * 3 / 4, b->height() / 2));
    EXPECT_EQ(tabNames(), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    // c dropped before the first chip becomes first.
    SessionChip *c = chips()[2];
    SessionChip *first = chips()[0];
    drag(c, QPoint(10, c->height() / 2), first, QPoint(2, first->height() / 2));
    EXPECT_EQ(tabNames(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    // A short wobble is a click, not a drag.
    drag(chips()[1], QPoint(10, 10), chips()[1], QPoint(11, 10));
    EXPECT_EQ(tabNames(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(app->activeIndex(), 1);
}

TEST_F(TerminalTabsTest, ClickingSelectsATabAndTheActiveTabOpensItsMenuToDuplicate) {
    tab(QStringLiteral("a"), SessionState::error);
    tab(QStringLiteral("b"), SessionState::error);
    app->setActiveTab(1);
    open();
    click(chips()[0]);
    EXPECT_EQ(app->activeIndex(), 0);
    EXPECT_TRUE(chips()[0]->isActive());
    EXPECT_EQ(screen->tabMenu(), nullptr);
    click(chips()[0]);
    ASSERT_NE(screen->tabMenu(), nullptr);
    const QList<QAction *> items = screen->tabMenu()->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Duplicate tab"));
    EXPECT_EQ(items[0]->data().toString(), QStringLiteral("duplicate"));
    items[0]->trigger();
    ASSERT_TRUE(waitUntil([&] { return app->sessions().size() == 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(app->sessions().last()->connection.id, QStringLiteral("a"));
    // A right click opens the menu on any tab.
    screen->tabMenu()->close();
    spin();
    click(chips()[1], Qt::RightButton);
    EXPECT_NE(screen->tabMenu(), nullptr);
    EXPECT_EQ(app->activeIndex(), 2);
}

TEST_F(TerminalTabsTest, ClosingAConnectedTabAsksAndClosingTheLastTabClosesThePage) {
    tab(QStringLiteral("a"), SessionState::error);
    tab(QStringLiteral("b"), SessionState::connected);
    open();
    ASSERT_EQ(stack->depth(), 2);
    // Not connected: closes without a question.
    click(chips()[0]->closeButton());
    EXPECT_EQ(tabNames(), QStringList{QStringLiteral("b")});
    EXPECT_EQ(test::openDialog(), nullptr);
    // Connected: asks; Cancel keeps the tab.
    click(chips()[0]->closeButton());
    auto *dialog = qobject_cast<kit::ConfirmDialog *>(test::openDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Close this tab?"));
    EXPECT_EQ(dialog->textLabel()->text(), QStringLiteral("The session will be disconnected."));
    EXPECT_EQ(dialog->primaryButton()->text(), QStringLiteral("Close"));
    click(dialog->cancelButton());
    EXPECT_EQ(tabNames(), QStringList{QStringLiteral("b")});
    // Close: the last tab goes and the page with it.
    click(chips()[0]->closeButton());
    dialog = qobject_cast<kit::ConfirmDialog *>(test::openDialog());
    ASSERT_NE(dialog, nullptr);
    click(dialog->primaryButton());
    EXPECT_TRUE(app->sessions().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(stack->top()->objectName(), QStringLiteral("root-page"));
}

TEST_F(TerminalTabsTest, ATabClosedWhileTheQuestionIsOpenClosesNoOtherTab) {
    tab(QStringLiteral("a"));
    tab(QStringLiteral("b"));
    open();
    click(chips()[0]->closeButton());
    auto *dialog = qobject_cast<kit::ConfirmDialog *>(test::openDialog());
    ASSERT_NE(dialog, nullptr);
    app->closeSession(0);  // gone meanwhile
    spin();
    click(dialog->primaryButton());
    EXPECT_EQ(tabNames(), QStringList{QStringLiteral("b")});
}

TEST_F(TerminalTabsTest, ABellMarksAHiddenTabUntilItIsShown) {
    auto a = tab(QStringLiteral("a"));
    auto b = tab(QStringLiteral("b"));
    app->setActiveTab(0);
    open();
    a->terminal->write(QByteArray("\a"));
    spin();
    EXPECT_EQ(chips()[0]->bellMark(), nullptr);
    b->terminal->write(QByteArray("\a"));
    spin();
    EXPECT_NE(chips()[1]->bellMark(), nullptr);
    EXPECT_TRUE(screen->bellSessions().contains(b->id));
    app->setActiveTab(1);
    spin();
    EXPECT_EQ(chips()[1]->bellMark(), nullptr);
    app->setActiveTab(0);
    spin();
    EXPECT_EQ(chips()[1]->bellMark(), nullptr);
}

TEST_F(TerminalTabsTest, TheBroadcastBadgeShowsOnConnectedTabsAndCountsFromTwo) {
    auto a = tab(QStringLiteral("a"));
    open();
    EXPECT_EQ(chips()[0]->broadcastButton(), nullptr);  // a single tab has nothing to broadcast to
    tab(QStringLiteral("b"));
    tab(QStringLiteral("c"), SessionState::error);
    ASSERT_NE(chips()[0]->broadcastButton(), nullptr);
    EXPECT_EQ(chips()[2]->broadcastButton(), nullptr);
    EXPECT_EQ(chips()[0]->broadcastButton()->toolTip(), QStringLiteral("Tap to broadcast typing to a multi-tab cluster"));
    click(chips()[0]->broadcastButton());
    EXPECT_TRUE(a->broadcast);
    EXPECT_TRUE(chips()[0]->broadcastButton()->isChecked());
    EXPECT_EQ(chips()[0]->broadcastCount(), nullptr);  // one broadcasting tab: no count
    click(chips()[1]->broadcastButton());
    ASSERT_EQ(app->broadcastTabCount(), 2);
    for (int i : {0, 1}) {
        ASSERT_NE(chips()[i]->broadcastCount(), nullptr) << i;
        EXPECT_EQ(chips()[i]->broadcastCount()->text(), QStringLiteral("2"));
        EXPECT_EQ(chips()[i]->broadcastButton()->toolTip(), QStringLiteral("Broadcasting to 2 tabs — tap to leave"));
    }
    click(chips()[0]->broadcastButton());
    EXPECT_FALSE(a->broadcast);
    EXPECT_EQ(chips()[1]->broadcastCount(), nullptr);
}

TEST_F(TerminalTabsTest, TheSessionsSheetListsWorkingFoldersAndSelectsATab) {
    auto a = tab(QStringLiteral("a"), SessionState::connected, ConnectionProtocol::ssh, QStringLiteral("web"));
    auto b = tab(QStringLiteral("b"), SessionState::error, ConnectionProtocol::ssh, QStringLiteral("db"));
    auto c = tab(QStringLiteral("c"), SessionState::connected, ConnectionProtocol::ssh, QStringLiteral("cache"));
    a->workingDirectory.set(QStringLiteral("/var/log/nginx"));
    b->workingDirectory.set(QStringLiteral("/srv"));
    app->setActiveTab(0);
    open();
    EXPECT_EQ(button(QStringLiteral("sessions-button"))->toolTip(), QStringLiteral("3 sesiones abiertas"));
    click(button(QStringLiteral("sessions-button")));
    QDialog *dialog = test::openDialog();
    ASSERT_NE(dialog, nullptr);
    auto *sheet = dialog->findChild<SessionsSheet *>();
    ASSERT_NE(sheet, nullptr);
    const auto rows = [&] { return sheet->findChildren<ClickRow *>(QStringLiteral("sessions-sheet-row")); };
    ASSERT_EQ(rows().size(), 3);
    const auto cwd = [&](int i) { return rows()[i]->findChild<QLabel *>(QStringLiteral("sessions-sheet-cwd")); };
    EXPECT_EQ(cwd(0)->text(), QStringLiteral("…/log/nginx"));
    EXPECT_EQ(cwd(1)->text(), QStringLiteral("/srv"));
    EXPECT_FALSE(cwd(2)->isVisibleTo(sheet));
    // The folder follows the shell's reports.
    c->workingDirectory.set(QStringLiteral("/home/ana/src/quill"));
    EXPECT_EQ(cwd(2)->text(), QStringLiteral("…/src/quill"));
    EXPECT_TRUE(cwd(2)->isVisibleTo(sheet));
    // Subtitle: the uptime when connected, user@host otherwise; the active row's title is bold.
    EXPECT_NE(rows()[0]->findChild<UptimeLabel *>(), nullptr);
    EXPECT_EQ(rows()[1]->findChild<QLabel *>(QStringLiteral("sessions-sheet-subtitle"))->text(), QStringLiteral("ub@127.0.0.1"));
    EXPECT_TRUE(rows()[0]->findChild<QLabel *>(QStringLiteral("sessions-sheet-title"))->font().bold());
    // A tap selects the tab and closes the sheet.
    click(rows()[2]);
    EXPECT_EQ(app->activeIndex(), 2);
    ASSERT_TRUE(waitUntil([&] { return test::openDialog() == nullptr; }, std::chrono::seconds(5)));
}

TEST_F(TerminalTabsTest, ClosingTheLastTabFromTheSheetClosesTheSheetThenThePage) {
    tab(QStringLiteral("a"), SessionState::error);
    tab(QStringLiteral("b"), SessionState::error);
    open();
    click(button(QStringLiteral("sessions-button")));
    QDialog *dialog = test::openDialog();
    ASSERT_NE(dialog, nullptr);
    auto closeFirst = [&] {
        auto *close = dialog->findChild<QToolButton *>(QStringLiteral("sessions-sheet-close"));
        ASSERT_NE(close, nullptr);
        click(close);
    };
    closeFirst();
    EXPECT_EQ(app->sessions().size(), 1);
    EXPECT_TRUE(dialog->isVisible());
    closeFirst();
    EXPECT_TRUE(app->sessions().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return test::openDialog() == nullptr && stack->depth() == 1; }, std::chrono::seconds(5)));
}

TEST_F(TerminalTabsTest, TheMultiexecToolTabHasAChipWithItsCountInAWideWindow) {
    auto a = tab(QStringLiteral("a"));
    auto b = tab(QStringLiteral("b"));
    tab(QStringLiteral("c"));
    open();
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("multiexec-tab-chip")), nullptr);
    ASSERT_TRUE(app->openMultiexecTab({a, b}));
    spin();
    QWidget *chip = screen->findChild<QWidget *>(QStringLiteral("multiexec-tab-chip"));
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(test::hasLabel(chip, QStringLiteral("Multiexec")));
    EXPECT_EQ(chip->findChild<QLabel *>(QStringLiteral("tool-tab-count"))->text(), QStringLiteral("2"));
    // While the tool tab is shown no session tab is active; a click on a session chip returns to it.
    EXPECT_FALSE(chips()[0]->isActive());
    click(chips()[0]);
    EXPECT_FALSE(app->showMultiexec());
    click(screen->findChild<QWidget *>(QStringLiteral("multiexec-tab-chip")), Qt::LeftButton, QPoint(5, 5));
    EXPECT_TRUE(app->showMultiexec());
    // A narrow window leaves the chip out.
    host->resize(600, 800);
    spin();
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("multiexec-tab-chip")), nullptr);
    host->resize(900, 800);
    spin();
    click(screen->findChild<QToolButton *>(QStringLiteral("multiexec-tab-close")));
    EXPECT_FALSE(app->multiexecController().isActive());
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("multiexec-tab-chip")), nullptr);
}

TEST_F(TerminalTabsTest, SelectingAFarTabScrollsTheStripToItOnce) {
    for (int i = 0; i < 14; ++i) tab(QString::number(i), SessionState::connected, ConnectionProtocol::ssh, QStringLiteral("server-%1").arg(i));
    app->setActiveTab(0);
    open();
    host->resize(760, 600);
    spin(20);
    QScrollBar *bar = screen->tabStrip()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    app->setActiveTab(13);
    ASSERT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }, std::chrono::seconds(3)));
    EXPECT_EQ(screen->tabStrip()->lastScrolledTab(), 13);
    // Later rebuilds with the same active tab leave the user's own scrolling alone.
    bar->setValue(0);
    app->notifyListeners();
    waitUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(TerminalTabsTest, TheActiveSessionsListShowsRowsWithFoldersAndAMultiexecEntry) {
    auto a = tab(QStringLiteral("a"), SessionState::connected, ConnectionProtocol::ssh, QStringLiteral("web"));
    auto b = tab(QStringLiteral("b"), SessionState::error, ConnectionProtocol::ssh, QStringLiteral("  "));
    a->connection.colorValue = 0xFF3366CC;
    a->workingDirectory.set(QStringLiteral("/var/log/nginx"));
    QList<int> selected;
    int multiexec = 0;
    const ShellTheme theme = *builtInTheme(QStringLiteral("dracula"));
    auto view = std::make_unique<ActiveSessionsView>(app->sessions(), theme, [&](int i) { selected << i; },
                                                     [&] { ++multiexec; });
    view->show();
    const auto rows = view->findChildren<ClickRow *>(QStringLiteral("active-session-row"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("ub@127.0.0.1:%1").arg(refusedPort()));
    // A blank name: the title is user@host:port and there is no subtitle.
    EXPECT_EQ(rows[1]->findChild<QLabel *>(QStringLiteral("active-session-subtitle")), nullptr);
    EXPECT_NE(rows[0]->findChild<QLabel *>(QStringLiteral("active-session-subtitle")), nullptr);
    EXPECT_NE(rows[0]->findChild<QFrame *>(QStringLiteral("active-session-colour")), nullptr);
    EXPECT_EQ(rows[1]->findChild<QFrame *>(QStringLiteral("active-session-colour")), nullptr);
    QLabel *cwd = rows[0]->findChild<QLabel *>(QStringLiteral("active-session-cwd"));
    EXPECT_EQ(cwd->text(), QStringLiteral("…/log/nginx"));
    a->workingDirectory.set(QStringLiteral("/tmp"));
    EXPECT_EQ(cwd->text(), QStringLiteral("/tmp"));
    click(rows[1]);
    EXPECT_EQ(selected, QList<int>{1});
    click(view->findChild<ClickRow *>(QStringLiteral("multiexec-panel-button")));
    EXPECT_EQ(multiexec, 1);
    // One session: no multiexec entry.
    app->closeSession(1);
    ActiveSessionsView single(app->sessions(), theme, {}, {});
    EXPECT_EQ(single.findChild<ClickRow *>(QStringLiteral("multiexec-panel-button")), nullptr);
}

}  // namespace
}  // namespace qo
