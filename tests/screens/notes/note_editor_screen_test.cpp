// The note editor: one write 500 ms after the last keystroke, nothing written without a change,
// only the edited field replacing the stored copy, pin, move, share, insert checkbox, delete, and a
// deleted or failing note never bringing an exception to the event loop or the note back.

#include "screens/notes/note_editor_screen.h"

#include "notes_test_util.h"

#include "boxstore/ledra_impl.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/page_stack.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using test::byName;
using test::runTask;
using test::spin;
using test::waitUntil;

class NoteEditorTest : public test::NotesTest {
protected:
    void SetUp() override {
        test::NotesTest::SetUp();
        note = seedNote(QStringLiteral("n"), QStringLiteral("srv"), QStringLiteral("Title"), QStringLiteral("body"), false, 60);
    }
    NoteEditorScreen *open(const QString &id = QStringLiteral("n")) {
        stack = new kit::PageStack;
        stack->push(new QWidget);
        editor = new NoteEditorScreen(*app, id, nullptr, &clock);
        stack->push(editor);
        show(stack);
        return editor;
    }
    void typeInBody(const QString &text) {
        editor->bodyField()->setFocus();
        editor->bodyField()->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor->bodyField(), text);
    }
    // Lets the not-awaited write land.
    void settle() { waitUntil([] { return false; }, std::chrono::milliseconds(30)); }

    Note note;
    kit::PageStack *stack = nullptr;
    QPointer<NoteEditorScreen> editor;
};

TEST_F(NoteEditorTest, ThreeKeystrokesWithin500MsMakeOneWrite500MsAfterTheLast) {
    open();
    const int before = revision();
    typeInBody(QStringLiteral("a"));
    clock.advance(300);
    typeInBody(QStringLiteral("bc"));
    clock.advance(499);
    settle();
    EXPECT_EQ(revision(), before) << "the last keystroke restarted the wait";
    const DateTime writtenAt = clock.nowUtc().addMilliseconds(1);
    clock.advance(1);
    waitUntil([&] { return revision() != before; });
    settle();
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(stored(QStringLiteral("n"))->body, QStringLiteral("bodyabc"));
    EXPECT_EQ(stored(QStringLiteral("n"))->updatedAt, writtenAt);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(NoteEditorTest, OpeningAndClosingWithoutChangesWritesNothing) {
    open();
    const int before = revision();
    clock.advance(2000);
    stack->pop();
    flushDeletes();
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(stored(QStringLiteral("n"))->updatedAt, note.updatedAt);
}

TEST_F(NoteEditorTest, LeavingThePageAtOnceWritesThePendingEdit) {
    open();
    QTest::keyClicks(editor->titleField(), QStringLiteral("!"));
    stack->pop();
    flushDeletes();
    waitUntil([this] { return stored(QStringLiteral("n"))->title == QStringLiteral("Title!"); });
    EXPECT_EQ(stored(QStringLiteral("n"))->title, QStringLiteral("Title!"));
}

TEST_F(NoteEditorTest, ATitleEditKeepsABodyPinAndConnectionChangedElsewhere) {
    open();
    Note elsewhere = *stored(QStringLiteral("n"));
    elsewhere.body = QStringLiteral("changed in the panel");
    elsewhere.pinned = true;
    elsewhere.connectionId = std::nullopt;
    runTask(app->saveNote(elsewhere));
    QTest::keyClicks(editor->titleField(), QStringLiteral(" 2"));
    clock.advance(500);
    waitUntil([this] { return stored(QStringLiteral("n"))->title == QStringLiteral("Title 2"); });
    const Note after = *stored(QStringLiteral("n"));
    EXPECT_EQ(after.title, QStringLiteral("Title 2"));
    EXPECT_EQ(after.body, QStringLiteral("changed in the panel"));
    EXPECT_TRUE(after.pinned);
    EXPECT_EQ(after.connectionId, std::nullopt);
}

TEST_F(NoteEditorTest, PinFlipsTheIconTextAndSavesAtOnce) {
    open();
    auto *pin = editor->findChild<QToolButton *>(QStringLiteral("note-pin"));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Pin"));
    pin->click();
    waitUntil([this] { return stored(QStringLiteral("n"))->pinned; });
    EXPECT_TRUE(stored(QStringLiteral("n"))->pinned);
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Unpin"));
    pin->click();
    waitUntil([this] { return !stored(QStringLiteral("n"))->pinned; });
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Pin"));
}

TEST_F(NoteEditorTest, MoveToLooseAndToAnotherConnection) {
    seedConnection(QStringLiteral("srv"), QStringLiteral("prod"));
    seedConnection(QStringLiteral("other"), QStringLiteral("staging"));
    open();
    auto done = start(editor->move());
    waitForDialog();
    EXPECT_EQ(sheetEntries().first(), QStringLiteral("No server (loose)"));
    EXPECT_TRUE(sheetEntries().contains(QStringLiteral("prod")));
    chooseSheetEntry(QStringLiteral("No server (loose)"));
    waitUntil([&] { return *done; });
    EXPECT_EQ(stored(QStringLiteral("n"))->connectionId, std::nullopt);

    done = start(editor->move());
    chooseSheetEntry(QStringLiteral("staging"));
    waitUntil([&] { return *done; });
    EXPECT_EQ(stored(QStringLiteral("n"))->connectionId, QStringLiteral("other"));

    // Dismissed: nothing changes.
    const int before = revision();
    done = start(editor->move());
    waitForDialog()->reject();
    waitUntil([&] { return *done; });
    EXPECT_EQ(revision(), before);
}

TEST_F(NoteEditorTest, ShareCopiesTitleBlankLineAndBodyAndSaysSo) {
    open();
    editor->titleField()->clear();
    editor->findChild<QToolButton *>(QStringLiteral("note-share"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\n\nbody"));
    EXPECT_EQ(toastText(), QStringLiteral("Copied to clipboard"));
}

TEST_F(NoteEditorTest, InsertChecklistMarkerAtTheCaretsLine) {
    struct Case {
        const char *body;
        int caret;
        const char *result;  // null: unchanged
        int newCaret;
    } cases[] = {
        {"first\n  plain line\nlast", 12, "first\n- [ ]   plain line\nlast", 18},
        {"- [x] done", 4, nullptr, 0},
        {"  - [ ] indented", 16, nullptr, 0},
        {"", 0, "- [ ] ", 6},
        {"abc", -1, "- [ ] abc", 9},
        {"one\n", 4, "one\n- [ ] ", 10},
    };
    for (const Case &c : cases) {
        const auto r = insertChecklistMarker(QString::fromUtf8(c.body), c.caret);
        if (!c.result) {
            EXPECT_FALSE(r.has_value()) << c.body;
            continue;
        }
        ASSERT_TRUE(r.has_value()) << c.body;
        EXPECT_EQ(r->first, QString::fromUtf8(c.result));
        EXPECT_EQ(r->second, c.newCaret) << c.body;
    }

    // From the title bar: the field changes and a save follows 500 ms later.
    open();
    editor->findChild<QToolButton *>(QStringLiteral("note-insert-checkbox"))->click();
    EXPECT_EQ(editor->bodyField()->toPlainText(), QStringLiteral("- [ ] body"));
    EXPECT_EQ(editor->bodyField()->textCursor().position(), 6) << "the caret was at the start";
    clock.advance(500);
    waitUntil([this] { return stored(QStringLiteral("n"))->body == QStringLiteral("- [ ] body"); });
    EXPECT_EQ(stored(QStringLiteral("n"))->body, QStringLiteral("- [ ] body"));
}

TEST_F(NoteEditorTest, DeleteConfirmedClosesThePageAndPendingEditsNeverBringItBack) {
    open();
    // Cancel keeps the note.
    auto done = start(editor->confirmDelete());
    auto *confirm = qobject_cast<kit::ConfirmDialog *>(waitForDialog());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->textLabel()->text(), QStringLiteral("Delete this note? This can't be undone."));
    confirm->cancelButton()->click();
    waitUntil([&] { return *done; });
    EXPECT_TRUE(stored(QStringLiteral("n")).has_value());

    typeInBody(QStringLiteral(" unsaved"));
    done = start(editor->confirmDelete());
    confirm = qobject_cast<kit::ConfirmDialog *>(waitForDialog());
    confirm->primaryButton()->click();
    waitUntil([&] { return *done; });
    flushDeletes();
    EXPECT_FALSE(stored(QStringLiteral("n")).has_value());
    EXPECT_TRUE(editor.isNull()) << "the page closed";
    EXPECT_EQ(stack->depth(), 1);
    clock.advance(1000);
    settle();
    EXPECT_FALSE(stored(QStringLiteral("n")).has_value());
}

TEST_F(NoteEditorTest, ANoteDeletedElsewhereIsNotWrittenAgainByAutosavePinOrLeaving) {
    open();
    typeInBody(QStringLiteral("x"));
    runTask(app->deleteNote(QStringLiteral("n")));
    clock.advance(500);
    settle();
    EXPECT_FALSE(stored(QStringLiteral("n")).has_value());
    runTask(editor->togglePin());
    EXPECT_FALSE(stored(QStringLiteral("n")).has_value());
    typeInBody(QStringLiteral("y"));
    stack->pop();
    flushDeletes();
    settle();
    EXPECT_FALSE(stored(QStringLiteral("n")).has_value());
}

TEST_F(NoteEditorTest, AFailingAutosaveIsLoggedNotThrownToTheEventLoop) {
    open();
    typeInBody(QStringLiteral("x"));
    // The notes box goes away under the editor: every read and write of it now fails.
    runTask(openBox(QStringLiteral("notes"))->close());
    EXPECT_NO_THROW(clock.advance(500));
    settle();
    typeInBody(QStringLiteral("y"));
    EXPECT_NO_THROW(stack->pop());
    EXPECT_NO_THROW(flushDeletes());
    settle();
    EXPECT_TRUE(editor.isNull());
}

TEST_F(NoteEditorTest, AnUnknownNoteShowsTheEmptyPageWithoutActions) {
    open(QStringLiteral("missing"));
    EXPECT_FALSE(editor->hasNote());
    EXPECT_TRUE(test::hasLabel(editor, QStringLiteral("No notes yet")));
    EXPECT_EQ(editor->findChild<QToolButton *>(QStringLiteral("note-pin")), nullptr);
    const int before = revision();
    stack->pop();
    flushDeletes();
    settle();
    EXPECT_EQ(revision(), before);
}

}  // namespace
}  // namespace qo
