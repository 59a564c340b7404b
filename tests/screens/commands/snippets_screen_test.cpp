// The snippet list in its uses: each placeholder asked once, the picker's result, paste closing the
// picker without a result, Ctrl+Enter, a cancelled dialog, deleting after a confirmation, the
// editor, and running a snippet only into a connected session.

#include "screens/commands/snippets_screen.h"
#include "screens/terminal/terminal_command_bar.h"

#include "screens/screen_test_util.h"
#include "services/session/ssh_session.h"

#include "support/launch_task.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/page_stack.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::launchTask;
using test::runTask;
using test::spin;
using test::waitUntil;

class SnippetsScreenTest : public test::ScreenTest {
protected:
    Snippet save(const QString &id, const QString &name, const QString &body) {
        Snippet s{id, name, body, std::nullopt};
        runTask(app->saveSnippet(s));
        return s;
    }
    SnippetActions recordingActions() {
        SnippetActions a;
        a.insert = [this](Snippet, QString text) -> QCoro::Task<void> {
            inserted << text;
            co_return;
        };
        a.run = [this](Snippet, QString text) -> QCoro::Task<void> {
            ran << text;
            co_return;
        };
        return a;
    }
    // A page stack in a window, as the main window has, with a root page.
    kit::PageStack *stackWindow() {
        auto *stack = new kit::PageStack;
        stack->push(new QWidget);
        show(stack);
        return stack;
    }
    static QDialog *waitForDialog() {
        waitUntil([] { return test::openDialog() != nullptr; });
        return test::openDialog();
    }
    QWidget *entryOf(QWidget *root, const QString &id) { return root->findChild<QWidget *>(u"snippet-entry-"_s + id); }

    QStringList inserted;
    QStringList ran;
};

TEST_F(SnippetsScreenTest, ThePickerAsksEachVariableOnceAndReturnsTheFilledText) {
    save(u"s1"_s, u"login"_s, u"ssh {{user}}@{{ host }} # {{user}}"_s);
    kit::PageStack *stack = stackWindow();
    auto *page = new SnippetsScreen(*app, {.pickerMode = true, .actions = recordingActions()});
    auto picking = launchTask(pushPicker(stack->top(), page, page->result()));
    spin();
    QWidget *entry = entryOf(page, u"s1"_s);
    ASSERT_NE(entry, nullptr);
    entry->setFocus();
    QTest::keyClick(entry, Qt::Key_Return);
    QDialog *dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    const auto fields = dialog->findChildren<QLineEdit *>();
    ASSERT_EQ(fields.size(), 2);
    dialog->findChild<QLineEdit *>(u"snippet-var-user"_s)->setText(u"root"_s);
    dialog->findChild<QLineEdit *>(u"snippet-var-host"_s)->setText(u"web"_s);
    auto *confirm = dialog->findChild<QPushButton *>(u"snippet-vars-confirm"_s);
    EXPECT_EQ(confirm->text(), u"Insert"_s);
    confirm->click();
    ASSERT_TRUE(waitUntil([&] { return picking->done; }));
    EXPECT_EQ(picking->value, std::optional<QString>(u"ssh root@web # root"_s));
    EXPECT_TRUE(inserted.isEmpty());
}

TEST_F(SnippetsScreenTest, PasteInsertsOnceAndClosesThePickerWithoutAResultAndCancelKeepsItOpen) {
    save(u"s1"_s, u"disk"_s, u"df -h {{path}}"_s);
    kit::PageStack *stack = stackWindow();
    auto *page = new SnippetsScreen(*app, {.pickerMode = true, .actions = recordingActions()});
    auto picking = launchTask(pushPicker(stack->top(), page, page->result()));
    spin();
    auto *paste = page->findChild<QToolButton *>(SnippetsScreen::pasteKey(u"s1"_s));
    ASSERT_NE(paste, nullptr);

    paste->click();
    QDialog *dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton *>(u"snippet-vars-cancel"_s)->click();
    spin();
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_FALSE(picking->done) << "the picker stays open";

    paste->click();
    dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    // An empty field is an empty value.
    dialog->findChild<QPushButton *>(u"snippet-vars-confirm"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return picking->done; }));
    EXPECT_EQ(inserted, QStringList{u"df -h "_s});
    ASSERT_TRUE(picking->value);
    EXPECT_EQ(*picking->value, std::nullopt) << "already inserted: nothing to insert twice";
}

TEST_F(SnippetsScreenTest, CtrlEnterRunsOnlyWithActions) {
    save(u"s1"_s, u"uptime"_s, u"uptime"_s);
    auto *withActions = new SnippetsScreen(*app, {.embedded = true, .actions = recordingActions()});
    show(withActions);
    QWidget *entry = entryOf(withActions, u"s1"_s);
    entry->setFocus();
    QTest::keyClick(entry, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{u"uptime"_s}) << "no placeholders: no dialog";

    ran.clear();
    auto *plain = new SnippetsScreen(*app, {});
    show(plain);
    EXPECT_EQ(plain->findChild<QToolButton *>(SnippetsScreen::runKey(u"s1"_s)), nullptr);
    entry = entryOf(plain, u"s1"_s);
    entry->setFocus();
    QTest::keyClick(entry, Qt::Key_Return, Qt::ControlModifier);
    spin();
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(test::openDialog(), nullptr);
}

TEST_F(SnippetsScreenTest, DeletingAsksFirst) {
    save(u"s1"_s, u"uptime"_s, u"uptime"_s);
    auto *screen = new SnippetsScreen(*app, {.embedded = true});
    show(screen);
    for (const bool confirm : {false, true}) {
        auto deleting = launchTask([](SnippetsScreen *s, Snippet snippet) -> QCoro::Task<bool> {
            co_await s->confirmDelete(snippet);
            co_return true;
        }(screen, app->snippets().first()));
        auto *dialog = qobject_cast<kit::ConfirmDialog *>(waitForDialog());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->textLabel()->text(), u"Delete \"uptime\"?"_s);
        (confirm ? dialog->primaryButton() : dialog->cancelButton())->click();
        ASSERT_TRUE(waitUntil([&] { return deleting->done; }));
        settle();
        EXPECT_EQ(app->snippets().size(), confirm ? 0 : 1);
    }
    EXPECT_TRUE(test::hasLabel(screen, u"No snippets yet"_s));
}

TEST_F(SnippetsScreenTest, TheEditorKeepsTheBodyAsTypedAndRefusesBlanks) {
    int closed = 0;
    auto *editor = new SnippetEditor(*app, std::nullopt, u"tail -f /var/log/syslog"_s, true, [&] { ++closed; });
    show(editor);
    EXPECT_EQ(editor->bodyField()->toPlainText(), u"tail -f /var/log/syslog"_s);
    runTask(editor->save());
    EXPECT_EQ(closed, 0) << "no name";
    editor->nameField()->setText(u"  follow syslog "_s);
    editor->bodyField()->setPlainText(u"tail -f {{file}}\n"_s);
    runTask(editor->save());
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(app->snippets().size(), 1);
    EXPECT_EQ(app->snippets().first().name, u"follow syslog"_s);
    EXPECT_EQ(app->snippets().first().body, u"tail -f {{file}}\n"_s) << "the trailing line break stays";
    EXPECT_EQ(app->snippets().first().description, std::nullopt);
}

TEST_F(SnippetsScreenTest, InsertPutsTheTextAtTheCaretOfTheCommandBar) {
    CommandBar bar({}, {});
    bar.field()->setText(u"sudo  && ls"_s);
    bar.field()->setCursorPosition(4);
    const SnippetActions actions = snippetActionsFor([&bar] { return &bar; }, app->journal(), {});
    runTask(actions.insert(Snippet{u"s1"_s, u"x"_s, u"x"_s, std::nullopt}, u"apt update"_s));
    EXPECT_EQ(bar.field()->text(), u"sudo apt update  && ls"_s);
    EXPECT_EQ(bar.field()->cursorPosition(), 15);
    // Without a command bar (the terminal page went away) nothing happens.
    const SnippetActions orphan = snippetActionsFor([] { return nullptr; }, app->journal(), {});
    EXPECT_NO_THROW(runTask(orphan.insert(Snippet{}, u"ls"_s)));
}

TEST_F(SnippetsScreenTest, RunAndRecordTypesOnlyIntoAConnectedSession) {
    auto connecting = openTab(u"a"_s);
    connecting->state = SessionState::connecting;
    connecting->stdinWriter = [this](const QString &text) { sent[u"a"_s] += text; };
    runTask(runAndRecord(u"uptime"_s, app->journal(), JournalKind::snippetRun, connecting));
    runTask(runAndRecord(u"uptime"_s, app->journal(), JournalKind::snippetRun, nullptr));
    auto live = connectedTab(u"b"_s);
    runTask(runAndRecord(QString(), app->journal(), JournalKind::snippetRun, live));
    settle();
    EXPECT_TRUE(sent.value(u"a"_s).isEmpty());
    EXPECT_TRUE(sent.value(u"b"_s).isEmpty());
    EXPECT_TRUE(journalOf(JournalKind::snippetRun).isEmpty());

    QString typed;
    live->terminal->onInput = [&typed](const QString &text) { typed += text; };
    const SnippetActions actions = snippetActionsFor({}, app->journal(), [live] { return live; });
    runTask(actions.run(Snippet{u"s1"_s, u"load"_s, u"uptime"_s, std::nullopt}, u"uptime"_s));
    settle();
    EXPECT_EQ(typed, u"uptime\r"_s) << "typed as the user would";
    const auto runs = journalOf(JournalKind::snippetRun);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(metaValue(runs[0], u"snippetId"_s), u"s1"_s);
    EXPECT_EQ(metaValue(runs[0], u"snippet"_s), u"load"_s);
}

}  // namespace
}  // namespace qo
