// Multiexec on the terminal screen: the selector in start and launcher modes, the send-once of the
// launcher, the grid's shapes and tiles, focus, removal, eviction and the mode bar; typing into the
// grid against the real sshd of the tests (each shell runs `cat > file`, the files are read back).
// Plus screenshots on Xvfb.

#include "screens/multiexec/multiexec_views.h"

#include "../terminal/terminal_screen_test_util.h"
#include "screens/screen_parts.h"
#include "screens/screenshot_fixture.h"
#include "services/multiexec/multiexec_controller.h"
#include "support/screenshot.h"
#include "support/sshd_fixture.h"
#include "widgets/terminal/paste_confirm_dialog.h"
#include "widgets/terminal/terminal_view.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;
using SessionPtr = std::shared_ptr<SSHSession>;

class MultiexecTest : public test::TerminalScreenTest {
protected:
    // A connected tab whose remote input is recorded in `written`.
    SessionPtr member(const QString &id, SessionState state = SessionState::connected, const QString &group = {}) {
        SessionPtr s = tab(id, state, ConnectionProtocol::ssh, QStringLiteral("host-") + id);
        if (!group.isEmpty()) s->connection.group = group;
        s->stdinWriter = [this, id](const QString &text) { written[id] += text; };
        return s;
    }
    QCheckBox *pick(QWidget *sheet, const SessionPtr &s) const {
        return sheet->findChild<QCheckBox *>(QStringLiteral("multiexec-pick-") + s->id);
    }
    static QStringList idsOf(const QList<SessionPtr> &sessions) {
        QStringList ids;
        for (const auto &s : sessions) ids << s->connection.id;
        return ids;
    }
    // Runs `act` on the dialog shown next.
    static void whenDialogShows(std::function<void(QDialog *)> act) {
        QTimer::singleShot(0, [act] {
            ASSERT_TRUE(waitUntil([] { return test::openDialog() != nullptr; }));
            act(test::openDialog());
        });
    }
    void openWithSelector() {
        TerminalScreenOptions o;
        o.openMultiexec = [](QWidget *parent) {
            launchGuarded(static_cast<TerminalScreen *>(parent)->openMultiexecSelector(), QStringLiteral("test"));
        };
        open(std::move(o));
    }

    QHash<QString, QString> written;
};

TEST(MultiexecGridShapeTest, NineTilesAtMostInOneTwoOrThreeColumns) {
    const struct {
        int n, columns, rows, visible, hidden;
    } cases[] = {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 0}, {2, 1, 2, 2, 0},  {3, 2, 2, 3, 0},
                 {5, 3, 2, 5, 0}, {9, 3, 3, 9, 0}, {10, 3, 3, 9, 1}, {14, 3, 3, 9, 5}};
    for (const auto &c : cases) {
        EXPECT_EQ(multiexecGridShape(c.n), (MultiexecGridShape{c.columns, c.rows, c.visible, c.hidden})) << c.n;
    }
}

TEST_F(MultiexecTest, GroupChipsReplaceTheChoiceAndStartGivesTheOfferedOrder) {
    const auto a = member(QStringLiteral("a"), SessionState::connected, QStringLiteral("web"));
    const auto b = member(QStringLiteral("b"), SessionState::connected, QStringLiteral("DB"));
    const auto c = member(QStringLiteral("c"), SessionState::connected, QStringLiteral("web"));
    open();
    whenDialogShows([&](QDialog *dialog) {
        auto *sheet = dialog->findChild<MultiexecSelectorSheet *>();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->groups(), (QStringList{QStringLiteral("DB"), QStringLiteral("web")}));
        EXPECT_TRUE(pick(sheet, b)->isChecked()) << "the group's members come ticked";
        sheet->findChild<QToolButton *>(QStringLiteral("multiexec-group-web"))->click();
        EXPECT_FALSE(pick(sheet, b)->isChecked()) << "a group chip replaces the choice";
        EXPECT_TRUE(pick(sheet, a)->isChecked());
        EXPECT_TRUE(pick(sheet, c)->isChecked());
        pick(sheet, a)->click();
        pick(sheet, c)->click();
        auto *start = sheet->findChild<QPushButton *>(QStringLiteral("multiexec-confirm"));
        EXPECT_FALSE(start->isEnabled()) << "nothing chosen";
        pick(sheet, c)->click();
        pick(sheet, a)->click();
        EXPECT_TRUE(start->isEnabled());
        start->click();
    });
    const auto chosen = runTask(showMultiexecSelector(screen, {b->id}, app->sessions(), screen->theme()));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(idsOf(*chosen), (QStringList{QStringLiteral("a"), QStringLiteral("c")}))
        << "offered order, not ticking order";

    whenDialogShows([](QDialog *dialog) {
        EXPECT_TRUE(dialog->findChild<QToolButton *>(QStringLiteral("multiexec-select-all")));
        dialog->reject();
    });
    EXPECT_FALSE(runTask(showMultiexecSelector(screen, {}, app->sessions(), screen->theme())));
}

TEST_F(MultiexecTest, WithoutGroupsOnlyTheAllChipShows) {
    member(QStringLiteral("a"));
    member(QStringLiteral("b"));
    open();
    MultiexecSelectorSheet sheet(app->sessions(), {}, screen->theme(), {}, {});
    QStringList chips;
    for (QToolButton *b : sheet.findChildren<QToolButton *>()) chips << b->objectName();
    EXPECT_EQ(chips, QStringList{QStringLiteral("multiexec-select-all")});
}

TEST_F(MultiexecTest, TheLauncherSendsTheTextAsTypedKeepsBlanksOutAndKeepsTextAfterAFalseAnswer) {
    member(QStringLiteral("a"));
    open();
    QStringList sent;
    bool answer = false;
    MultiexecSend onSend = [&](QList<SessionPtr> targets, QString command) -> QCoro::Task<bool> {
        sent << QString::number(targets.size()) + QLatin1Char(':') + command;
        co_return answer;
    };
    MultiexecSelectorSheet sheet(app->sessions(), {app->sessions().first()->id}, screen->theme(), onSend, {});
    auto *field = sheet.findChild<QLineEdit *>(QStringLiteral("multiexec-command"));
    auto *send = sheet.findChild<QPushButton *>(QStringLiteral("multiexec-send"));
    ASSERT_TRUE(field && send);
    EXPECT_FALSE(sheet.findChild<QPushButton *>(QStringLiteral("multiexec-confirm")));
    field->setText(QStringLiteral("   "));
    EXPECT_FALSE(send->isEnabled());
    field->setText(QStringLiteral("  uptime "));
    EXPECT_TRUE(send->isEnabled());
    runTask(sheet.send());
    EXPECT_EQ(sent, QStringList{QStringLiteral("1:  uptime ")});
    EXPECT_EQ(field->text(), QStringLiteral("  uptime ")) << "a false answer keeps the text";
    answer = true;
    sheet.show();
    runTask(sheet.send());
    EXPECT_TRUE(field->text().isEmpty());
    sheet.setPicked(app->sessions().first()->id, false);
    field->setText(QStringLiteral("ls"));
    EXPECT_FALSE(send->isEnabled()) << "no target";
}

TEST_F(MultiexecTest, SendOnceTypesIntoEachConnectedTargetAloneAndJournalsOncePerTarget) {
    const auto a = member(QStringLiteral("a"));
    const auto b = member(QStringLiteral("b"));
    const auto gone = member(QStringLiteral("gone"), SessionState::disconnected);
    const auto bystander = member(QStringLiteral("by"));
    // a and the bystander broadcast: the command must still reach a alone.
    a->broadcast = true;
    bystander->broadcast = true;
    open();
    EXPECT_TRUE(runTask(broadcastMultiexecCommand(*app, {a, b, gone}, QStringLiteral("uptime"), screen)));
    EXPECT_EQ(written, (QHash<QString, QString>{{QStringLiteral("a"), QStringLiteral("uptime\r")},
                                                {QStringLiteral("b"), QStringLiteral("uptime\r")}}));
    settle();
    auto runs = journalOf(JournalKind::multiexecRun);
    ASSERT_EQ(runs.size(), 2);
    QStringList targets;
    for (const auto &e : runs) {
        EXPECT_EQ(e.text, QStringLiteral("uptime"));
        EXPECT_EQ(metaValue(e, QStringLiteral("targets")), QStringLiteral("2"));
        targets << e.connectionId.value_or(QString());
    }
    targets.sort();
    EXPECT_EQ(targets, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    written.clear();
    EXPECT_TRUE(runTask(broadcastMultiexecCommand(*app, {b}, QString(), screen)));
    EXPECT_EQ(written, (QHash<QString, QString>{{QStringLiteral("b"), QStringLiteral("\r")}})) << "empty: CR only";

    written.clear();
    EXPECT_FALSE(runTask(broadcastMultiexecCommand(*app, {gone}, QStringLiteral("ls"), screen)));
    EXPECT_TRUE(written.isEmpty());

    // Two lines ask first; declining sends nothing and journals nothing.
    settle();
    const auto before = journalOf(JournalKind::multiexecRun).size();
    whenDialogShows([](QDialog *d) {
        ASSERT_TRUE(qobject_cast<PasteConfirmDialog *>(d));
        d->reject();
    });
    EXPECT_FALSE(runTask(broadcastMultiexecCommand(*app, {a, b}, QStringLiteral("cd /\nls\n"), screen)));
    EXPECT_TRUE(written.isEmpty());
    whenDialogShows([](QDialog *d) { d->accept(); });
    EXPECT_TRUE(runTask(broadcastMultiexecCommand(*app, {a, b}, QStringLiteral("cd /\nls"), screen)));
    EXPECT_EQ(written.value(QStringLiteral("a")), QStringLiteral("cd /\nls\r"));
    settle();
    EXPECT_EQ(journalOf(JournalKind::multiexecRun).size(), before + 2);
}

TEST_F(MultiexecTest, ANarrowWindowsButtonOpensTheLauncherThatSendsWithoutEnteringMultiexec) {
    const auto a = member(QStringLiteral("a"));
    member(QStringLiteral("b"));
    openWithSelector();
    host->resize(600, 800);
    spin();
    whenDialogShows([&](QDialog *dialog) {
        pick(dialog, a)->click();
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("multiexec-command"));
        ASSERT_TRUE(field);
        field->setText(QStringLiteral("whoami"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return field->text().isEmpty(); }));
        dialog->reject();
    });
    runTask(screen->openMultiexecSelector());
    EXPECT_EQ(written, (QHash<QString, QString>{{QStringLiteral("a"), QStringLiteral("whoami\r")}}));
    EXPECT_FALSE(app->multiexecController().isActive());
}

TEST_F(MultiexecTest, TheGridShowsTheGroupWithTheActiveTileFocusedAndAPressMovesTheFocus) {
    const auto a = member(QStringLiteral("a"));
    const auto b = member(QStringLiteral("b"));
    const auto c = member(QStringLiteral("c"));
    const auto outside = member(QStringLiteral("d"));
    openWithSelector();
    whenDialogShows([&](QDialog *dialog) {
        for (const auto &s : {a, b, c}) pick(dialog, s)->click();
        dialog->findChild<QPushButton *>(QStringLiteral("multiexec-confirm"))->click();
    });
    app->setActiveTab(1);
    runTask(screen->openMultiexecSelector());
    spin();
    ASSERT_TRUE(app->showMultiexec());
    MultiexecGridView *grid = screen->multiexecGrid();
    ASSERT_TRUE(grid->isVisible());
    EXPECT_FALSE(screen->splitArea()->isVisible());
    EXPECT_EQ(grid->shape(), multiexecGridShape(3));
    EXPECT_EQ(screen->multiexecFocusedSession(), b);
    EXPECT_EQ(screen->focusedSession(), b);
    EXPECT_TRUE(grid->tile(b->id)->property("focused").toBool());
    EXPECT_EQ(screen->multiexecModeBar()->barLabel()->text(), QStringLiteral("MULTIEXEC → 3 sessions"));
    EXPECT_EQ(screen->multiexecModeBar()->warningLabel()->text(), QStringLiteral("What you type goes to 3 servers."));

    // A press into c's terminal focuses its tile, and the terminal gets the press (and the keyboard).
    TerminalView *cView = screen->viewFor(c);
    ASSERT_TRUE(grid->tile(c->id)->isAncestorOf(cView));
    QApplication::setActiveWindow(host.get());
    click(cView);
    EXPECT_EQ(app->activeSession(), c);
    EXPECT_TRUE(app->showMultiexec()) << "multiexec stays on";
    EXPECT_TRUE(grid->tile(c->id)->property("focused").toBool());
    EXPECT_FALSE(grid->tile(b->id)->property("focused").toBool());
    EXPECT_EQ(QApplication::focusWidget(), cView);

    // With the active tab outside the group, the first member is the focused tile.
    app->focusMultiexecTile(3);
    spin();
    EXPECT_EQ(app->activeSession(), outside);
    EXPECT_EQ(screen->multiexecFocusedSession(), a);

    // Narrowing shows the ordinary content with multiexec still on; widening brings the grid back.
    host->resize(600, 800);
    spin();
    EXPECT_FALSE(grid->isVisible());
    EXPECT_FALSE(screen->multiexecModeBar()->isVisible());
    EXPECT_TRUE(screen->splitArea()->isVisible());
    EXPECT_TRUE(app->multiexecController().isActive());
    EXPECT_TRUE(app->showMultiexec());
    host->resize(900, 800);
    spin();
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->shape().visibleCount, 3);

    // Removing tiles drops their sessions; the last one ends multiexec.
    for (const auto &s : {a, b, c}) {
        auto *close = grid->findChild<QToolButton *>(QStringLiteral("multiexec-tile-close-") + s->id);
        ASSERT_TRUE(close) << s->id.toStdString();
        EXPECT_EQ(close->toolTip(), QStringLiteral("Remove host-") + s->connection.id);
        click(close);
    }
    EXPECT_FALSE(app->multiexecController().isActive());
    EXPECT_FALSE(app->showMultiexec());
    EXPECT_FALSE(grid->isVisible());
    EXPECT_TRUE(screen->splitArea()->isVisible());
}

TEST_F(MultiexecTest, TenSessionsShowNineTilesAndTheRestCountedAndADeadMemberIsAnnouncedOnce) {
    QList<SessionPtr> group;
    for (int i = 0; i < 10; ++i) group << member(QStringLiteral("m%1").arg(i));
    open();
    ASSERT_TRUE(app->openMultiexecTab(group));
    spin();
    MultiexecGridView *grid = screen->multiexecGrid();
    EXPECT_EQ(grid->shape(), multiexecGridShape(10));
    EXPECT_TRUE(grid->moreLabel()->isVisible());
    EXPECT_EQ(grid->moreLabel()->text(), QStringLiteral("+1 more"));
    EXPECT_FALSE(grid->tile(group.last()->id));
    EXPECT_EQ(app->multiexecController().broadcast(QStringLiteral("x")).size(), 10)
        << "the hidden one still gets input";

    group[3]->state = SessionState::error;
    app->notifyListeners();
    spin();
    EXPECT_EQ(grid->tile(group[3]->id)->findChildren<QLabel *>().first()->property("state").toString(),
              kit::uiColors().error.name());
    app->multiexecController().broadcast(QStringLiteral("y"));
    spin();
    EXPECT_EQ(toastText(), QStringLiteral("host-m3 left multiexec: the session closed."));
    kit::Toast::current(host.get())->dismiss();
    app->multiexecController().broadcast(QStringLiteral("z"));
    spin();
    EXPECT_TRUE(toastText().isEmpty()) << "announced once";
    EXPECT_EQ(grid->shape(), multiexecGridShape(9));
    EXPECT_FALSE(grid->moreLabel()->isVisible());
}

TEST_F(MultiexecTest, AClosedScreenLeavesTheEvictionListenerOfTheNextScreen) {
    member(QStringLiteral("a"));
    open();
    EXPECT_TRUE(app->multiexecController().onEvicted);
    host.reset();
    spin();
    EXPECT_FALSE(app->multiexecController().onEvicted) << "the screen took its listener with it";
}

// --- live sessions

class MultiexecLiveTest : public MultiexecTest {
protected:
    // Tabs to the server, each shell writing what it reads into out-<name>.txt in the home folder.
    QList<SessionPtr> openCatting(test::SshdFixture &sshd, int count) {
        QList<SessionPtr> out;
        for (int i = 1; i <= count; ++i) {
            const QString name = QStringLiteral("web-%1").arg(i);
            auto s = runTask(app->openSession(serverConnection(sshd, name, name)));
            EXPECT_EQ(s->state, SessionState::connected) << s->terminal->bufferText().toStdString();
            s->writeStdin(QStringLiteral("cat > out-%1.txt\r").arg(name));
            out << s;
        }
        return out;
    }
    static QString fileOf(const test::SshdFixture &sshd, const QString &name) {
        QFile f(sshd.homeDir() + QStringLiteral("/out-") + name + QStringLiteral(".txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void typeIntoGridAndCheck(test::SshdFixture &sshd, const QList<SessionPtr> &group, const QString &text) {
        const auto focused = screen->multiexecFocusedSession();
        ASSERT_TRUE(focused);
        TerminalView *view = screen->viewFor(focused);
        view->setFocus();
        QTest::keyClicks(view, text);
        QTest::keyClick(view, Qt::Key_Return);
        for (const auto &s : group) {
            EXPECT_TRUE(waitUntil([&] { return fileOf(sshd, s->connection.id) == text + QLatin1Char('\n'); },
                                  std::chrono::seconds(15)))
                << s->connection.id.toStdString() << ": " << fileOf(sshd, s->connection.id).toStdString();
        }
    }
};

TEST_F(MultiexecLiveTest, TypingInTheGridReachesEveryMemberOfThree) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    const QList<SessionPtr> four = openCatting(sshd, 4);
    open();
    const QList<SessionPtr> three = four.mid(0, 3);
    ASSERT_TRUE(app->openMultiexecTab(three));
    spin();
    typeIntoGridAndCheck(sshd, three, QStringLiteral("three ok"));
    EXPECT_TRUE(fileOf(sshd, four[3]->connection.id).isEmpty()) << "not a member";
}

TEST_F(MultiexecLiveTest, TypingInTheGridOfTenReachesTheMemberWithoutATile) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    const QList<SessionPtr> ten = openCatting(sshd, 10);
    open();
    ASSERT_TRUE(app->openMultiexecTab(ten));
    spin();
    EXPECT_EQ(screen->multiexecGrid()->shape().hiddenCount, 1);
    EXPECT_FALSE(screen->multiexecGrid()->tile(ten.last()->id));
    typeIntoGridAndCheck(sshd, ten, QStringLiteral("ten ok"));
}

// --- screenshots

class MultiexecScreenshotTest : public test::ScreenshotFixture<MultiexecLiveTest> {};

TEST_F(MultiexecScreenshotTest, GridsOfThreeAndTenAndTheSelectorInBothModes) {
    QO_RUN_UNDER_XVFB();
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    QList<SessionPtr> ten;
    for (int i = 1; i <= 10; ++i) {
        const QString name = i <= 5 ? QStringLiteral("web-%1").arg(i) : QStringLiteral("db-%1").arg(i - 5);
        SSHConnection c = serverConnection(sshd, name, name);
        c.group = i <= 5 ? QStringLiteral("web") : QStringLiteral("db");
        auto s = runTask(app->openSession(c));
        ASSERT_EQ(s->state, SessionState::connected);
        s->writeStdin(QStringLiteral("echo ready on %1\r").arg(name));
        ten << s;
    }
    openWithSelector();
    host->resize(1200, 800);
    ASSERT_TRUE(app->openMultiexecTab(ten.mid(0, 3)));
    spin();
    // What is typed into the grid shows in every member's terminal.
    TerminalView *view = screen->viewFor(screen->multiexecFocusedSession());
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("uname -s"));
    QTest::keyClick(view, Qt::Key_Return);
    for (const auto &s : ten.mid(0, 3)) {
        EXPECT_TRUE(waitUntil([&] { return s->terminal->bufferText().count(QStringLiteral("Linux")) >= 1; }));
    }
    EXPECT_TRUE(test::showsTexts(
        host.get(), {QStringLiteral("MULTIEXEC → 3 sessions"), QStringLiteral("What you type goes to 3 servers."),
                     QStringLiteral("web-1"), QStringLiteral("web-3")}));
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("multiexec_grid_three")).isEmpty());

    ASSERT_TRUE(app->openMultiexecTab(ten));
    spin();
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(test::showsTexts(host.get(), {QStringLiteral("MULTIEXEC → 10 sessions"), QStringLiteral("+1 more")}));
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("multiexec_grid_ten")).isEmpty());

    whenDialogShows([this](QDialog *dialog) {
        spin();
        EXPECT_TRUE(test::showsTexts(
            dialog, {QStringLiteral("Type into which sessions?"), QStringLiteral("All sessions"),
                     QStringLiteral("Group db"), QStringLiteral("Group web"), QStringLiteral("Start multiexec")}));
        EXPECT_FALSE(test::saveScreenshotWithDialogs(host.get(), QStringLiteral("multiexec_selector_start")).isEmpty());
        dialog->reject();
    });
    runTask(screen->openMultiexecSelector());

    host->resize(680, 800);
    spin();
    whenDialogShows([this](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("multiexec-command"))->setText(QStringLiteral("uptime"));
        spin();
        EXPECT_TRUE(test::showsTexts(
            dialog, {QStringLiteral("The output appears in each session's own tab."), QStringLiteral("Send")}));
        EXPECT_TRUE(test::buttonEnabled(dialog, QStringLiteral("Send")));
        EXPECT_FALSE(
            test::saveScreenshotWithDialogs(host.get(), QStringLiteral("multiexec_selector_launcher")).isEmpty());
        dialog->reject();
    });
    runTask(screen->openMultiexecSelector());
}

}  // namespace
}  // namespace qo
