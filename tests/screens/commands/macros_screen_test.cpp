// The macros screen and editor as a user meets them: running on the one connected session with
// progress, a second run on a busy session, a cancelled run, the editor's save rules, a save that
// fails, and deleting after a confirmation.

#include "screens/commands/macros_screen.h"

#include "screens/screen_test_util.h"
#include "services/commands/macro_runner.h"
#include "services/commands/macro_service.h"

#include "widgets/kit/confirm_dialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::spin;
using test::waitUntil;

class MacrosScreenTest : public test::ScreenTest {
protected:
    void SetUp() override {
        test::ScreenTest::SetUp();
        runTask(macros.init());
    }
    Macro save(const QString &id, const QString &name, QList<MacroStep> steps) {
        Macro m{id, name, std::nullopt, std::move(steps)};
        runTask(macros.add(m));
        return m;
    }
    MacrosScreen *openList() {
        auto *screen = new MacrosScreen(*app, macros, &clock);
        show(screen);
        return screen;
    }
    MacroEditScreen *openEditor(MacroService &service, std::optional<Macro> macro = std::nullopt) {
        editor = new MacroEditScreen(service, std::move(macro), true, [this] { ++closed; });
        show(editor);
        return editor;
    }
    void clickRun(MacrosScreen *screen, const QString &id) {
        auto *run = screen->findChild<QToolButton *>(MacrosScreen::runKey(id));
        ASSERT_NE(run, nullptr);
        run->click();
        spin();
    }

    MacroService macros;
    MacroEditScreen *editor = nullptr;
    int closed = 0;
};

TEST_F(MacrosScreenTest, RunsOnTheOnlyConnectedSessionWithProgressAndJournalsIt) {
    openTab(u"a"_s);
    auto b = connectedTab(u"b"_s);
    openTab(u"c"_s);
    ASSERT_NE(app->activeSession(), b);
    save(u"m1"_s, u"deploy"_s, {{u"one"_s, {}, {}}, {u"two"_s, {}, u"ok"_s}, {u"three"_s, {}, {}}});
    MacrosScreen *screen = openList();
    clickRun(screen, u"m1"_s);
    EXPECT_EQ(app->activeSession(), b) << "its tab comes to the front";
    EXPECT_EQ(sent.value(u"b"_s), u"one\ntwo\n"_s);
    EXPECT_EQ(toastText(), u"Running 2/3…"_s);

    // A second start on the same session waits its turn.
    clickRun(screen, u"m1"_s);
    EXPECT_EQ(toastText(), u"A macro is already running on this session"_s);
    EXPECT_EQ(sent.value(u"b"_s), u"one\ntwo\n"_s);

    b->emitOutput(u"o"_s);
    b->emitOutput(u"k"_s);
    ASSERT_TRUE(waitUntil([&] { return toastText() == u"Macro completed"_s; }));
    EXPECT_EQ(sent.value(u"b"_s), u"one\ntwo\nthree\n"_s);
    settle();
    const auto runs = journalOf(JournalKind::macroRun);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].text, u"deploy"_s);
    EXPECT_EQ(runs[0].connectionId, u"b"_s);
    EXPECT_EQ(metaValue(runs[0], u"outcome"_s), u"done"_s);
    EXPECT_EQ(metaValue(runs[0], u"done"_s), u"3"_s);
}

TEST_F(MacrosScreenTest, NoConnectedSessionSaysSoAndACancelledRunEndsSilently) {
    save(u"m1"_s, u"wait forever"_s, {{u"tail -f log"_s, {}, u"never"_s}, {u"after"_s, {}, {}}});
    MacrosScreen *screen = openList();
    clickRun(screen, u"m1"_s);
    EXPECT_EQ(toastText(), u"Connect to a server first"_s);

    auto b = connectedTab(u"b"_s);
    clickRun(screen, u"m1"_s);
    kit::Toast *progress = kit::Toast::current(host.get());
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(progress->actionButton(), nullptr);
    EXPECT_EQ(progress->actionButton()->text(), u"Cancel"_s);
    progress->actionButton()->click();
    settle();
    EXPECT_EQ(toastText(), QString()) << "a cancelled run shows no result";
    EXPECT_EQ(sent.value(u"b"_s), u"tail -f log\n"_s);
    const auto runs = journalOf(JournalKind::macroRun);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(metaValue(runs[0], u"outcome"_s), u"cancelled"_s);
    EXPECT_EQ(metaValue(runs[0], u"done"_s), u"1"_s);
    EXPECT_FALSE(macros.isRunning(b->id));
}

TEST_F(MacrosScreenTest, SeveralConnectedSessionsAreOfferedInASheetAndDismissingItRunsNothing) {
    connectedTab(u"a"_s);
    auto b = connectedTab(u"b"_s);
    save(u"m1"_s, u"uptime"_s, {{u"uptime"_s, {}, {}}});
    MacrosScreen *screen = openList();
    for (const bool pick : {false, true}) {
        clickRun(screen, u"m1"_s);
        ASSERT_TRUE(waitUntil([] { return test::openDialog() != nullptr; }));
        QDialog *sheet = test::openDialog();
        EXPECT_TRUE(test::hasLabel(sheet, u"Pick a session"_s));
        auto *entry = sheet->findChild<QPushButton *>(u"macro-session-"_s + b->id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text(), u"tab b\nu@h-b:22"_s);
        if (pick) {
            entry->click();
        } else {
            sheet->reject();
        }
        ASSERT_TRUE(waitUntil([] { return test::openDialog() == nullptr; }));
        spin();
        EXPECT_EQ(sent.value(u"b"_s), pick ? u"uptime\n"_s : QString());
        EXPECT_TRUE(sent.value(u"a"_s).isEmpty());
    }
}

TEST_F(MacrosScreenTest, ATimedOutStepIsNamedOnTheErrorColour) {
    connectedTab(u"b"_s);
    save(u"m1"_s, u"restart"_s, {{u"systemctl restart app"_s, {}, u"active"_s}});
    MacrosScreen *screen = openList();
    clickRun(screen, u"m1"_s);
    clock.advance(MacroRunner::kWaitTimeout);
    ASSERT_TRUE(waitUntil([&] { return toastText().startsWith(u"Timed out"_s); }));
    EXPECT_EQ(toastText(), u"Timed out waiting for output on step: systemctl restart app"_s);
    EXPECT_TRUE(kit::Toast::current(host.get())->isError());
    settle();
    const auto runs = journalOf(JournalKind::macroRun);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(metaValue(runs[0], u"outcome"_s), u"timeout"_s);
    EXPECT_EQ(metaValue(runs[0], u"done"_s), u"0"_s);
}

TEST_F(MacrosScreenTest, SavingTrimsReadsDelaysDropsBlankStepsAndRefusesWhatIsMissing) {
    MacroEditScreen *e = openEditor(macros);
    ASSERT_EQ(e->steps().size(), 1);
    EXPECT_FALSE(e->steps()[0].remove->isVisibleTo(e)) << "a single step cannot be removed";

    runTask(e->save());
    EXPECT_EQ(toastText(), u"Name is required"_s);
    e->nameField()->setText(u"  deploy  "_s);
    e->steps()[0].command->setText(u"   "_s);
    runTask(e->save());
    EXPECT_EQ(toastText(), u"At least one step required"_s);
    EXPECT_EQ(closed, 0);

    e->steps()[0].command->setText(u"  uptime "_s);
    e->steps()[0].delay->setText(u"  250 "_s);
    e->steps()[0].waitFor->setText(u" $ "_s);
    e->addStepButton()->click();
    e->addStepButton()->click();
    spin();
    ASSERT_EQ(e->steps().size(), 3);
    for (const auto &s : e->steps()) EXPECT_TRUE(s.remove->isVisibleTo(e));
    e->steps()[1].command->setText(u" "_s);
    e->steps()[2].command->setText(u"df"_s);
    e->steps()[2].delay->setText(u"soon"_s);
    runTask(e->save());
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(macros.macros().size(), 1);
    const Macro saved = macros.macros().first();
    EXPECT_EQ(saved.name, u"deploy"_s);
    EXPECT_EQ(saved.description, std::nullopt);
    EXPECT_EQ(saved.steps, (QList<MacroStep>{{u"uptime"_s, std::chrono::milliseconds(250), u"$"_s},
                                             {u"df"_s, std::chrono::milliseconds(0), std::nullopt}}));

    // Editing keeps the id: the entry is replaced, not doubled.
    MacroEditScreen *again = openEditor(macros, saved);
    again->nameField()->setText(u"deploy v2"_s);
    runTask(again->save());
    ASSERT_EQ(macros.macros().size(), 1);
    EXPECT_EQ(macros.macros().first().id, saved.id);
    EXPECT_EQ(macros.macros().first().name, u"deploy v2"_s);
}

TEST_F(MacrosScreenTest, AFailedSaveKeepsTheEditorAndItsInput) {
    MacroService broken;
    runTask(broken.init(BoxPtr{}));
    MacroEditScreen *e = openEditor(broken);
    e->nameField()->setText(u"deploy"_s);
    e->steps()[0].command->setText(u"uptime"_s);
    runTask(e->save());
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(toastText().startsWith(u"Couldn't save"_s)) << toastText().toStdString();
    EXPECT_EQ(e->nameField()->text(), u"deploy"_s);
    EXPECT_EQ(e->steps()[0].command->text(), u"uptime"_s);

    // The list tells why there are no macros.
    show(new MacrosScreen(*app, broken));
    EXPECT_TRUE(host->findChild<QLabel *>(u"macros-unavailable"_s));
}

TEST_F(MacrosScreenTest, DeletingAsksFirst) {
    const Macro m = save(u"m1"_s, u"deploy"_s, {{u"uptime"_s, {}, {}}});
    MacroEditScreen *e = openEditor(macros, m);
    ASSERT_NE(e->deleteButton(), nullptr);
    for (const bool confirm : {false, true}) {
        e->deleteButton()->click();
        ASSERT_TRUE(waitUntil([] { return qobject_cast<kit::ConfirmDialog *>(test::openDialog()); }));
        auto *dialog = qobject_cast<kit::ConfirmDialog *>(test::openDialog());
        EXPECT_EQ(dialog->textLabel()->text(), u"Delete \"deploy\"?"_s);
        (confirm ? dialog->primaryButton() : dialog->cancelButton())->click();
        spin();
        EXPECT_EQ(macros.macros().size(), confirm ? 0 : 1);
        EXPECT_EQ(closed, confirm ? 1 : 0);
    }
}

}  // namespace
}  // namespace qo
