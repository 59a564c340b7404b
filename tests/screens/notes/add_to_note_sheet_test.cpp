// Adding a terminal selection to a note: the direct append to a connection's only note with Undo
// (which never throws away what was written after the append), and the sheet for no note, two notes
// or no connection, with new notes titled from the text and checklist items.

#include "screens/notes/add_to_note_sheet.h"

#include "notes_test_util.h"

#include <QCheckBox>
#include <QPushButton>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

class AddToNoteTest : public test::NotesTest {
protected:
    void SetUp() override {
        test::NotesTest::SetUp();
        show(new QWidget);
    }
    QCoro::Task<void> add(std::optional<QString> connectionId, const QString &text) {
        return showAddToNoteSheet(host.get(), *app, std::move(connectionId), text, &clock);
    }
    void undo() {
        kit::Toast *toast = kit::Toast::current(host.get());
        ASSERT_NE(toast, nullptr);
        ASSERT_NE(toast->actionButton(), nullptr);
        EXPECT_EQ(toast->actionButton()->text(), QStringLiteral("Undo"));
        toast->actionButton()->click();
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
    }
};

TEST_F(AddToNoteTest, TheConnectionsOnlyNoteGetsTheTextAtOnceAndUndoRestoresIt) {
    const Note before = seedNote(QStringLiteral("n"), QStringLiteral("srv"), QStringLiteral("Ops"),
                                 QStringLiteral("- [ ] check disk\n\n"), false, 90);
    clock.advance(1000);
    runTask(add(QStringLiteral("srv"), QStringLiteral("  df -h\n")));
    EXPECT_EQ(test::openDialog(), nullptr) << "no choice is offered";
    EXPECT_EQ(stored(QStringLiteral("n"))->body, QStringLiteral("- [ ] check disk\n\n  df -h"));
    EXPECT_EQ(toastText(), QStringLiteral("Added to “Ops”"));
    // It stays until used: much later the Undo is still there.
    clock.advance(std::chrono::minutes(10));
    undo();
    EXPECT_EQ(stored(QStringLiteral("n"))->body, before.body);
    EXPECT_EQ(stored(QStringLiteral("n"))->updatedAt, before.updatedAt);
}

TEST_F(AddToNoteTest, UndoAfterLaterEditsTakesOffOnlyTheAppendedBlockOrNothing) {
    struct Case {
        const char *name;
        const char *editedBefore;  // text put in front of the body after the append, or null
        const char *editedAfter;   // text put after the body after the append, or null
        const char *afterUndo;     // null: unchanged, with a message
    } cases[] = {
        {"edited above the block", "# Top\n", nullptr, "# Top\nnotes"},
        {"edited below the block", nullptr, "\nmore", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seedNote(QStringLiteral("n"), QStringLiteral("srv"), QStringLiteral("T"), QStringLiteral("notes"));
        runTask(add(QStringLiteral("srv"), QStringLiteral("uptime")));
        Note edited = *stored(QStringLiteral("n"));
        ASSERT_EQ(edited.body, QStringLiteral("notes\n\nuptime"));
        if (c.editedBefore) edited.body.prepend(QString::fromUtf8(c.editedBefore));
        if (c.editedAfter) edited.body.append(QString::fromUtf8(c.editedAfter));
        runTask(app->saveNote(edited));
        undo();
        if (c.afterUndo) {
            EXPECT_EQ(stored(QStringLiteral("n"))->body, QString::fromUtf8(c.afterUndo));
        } else {
            EXPECT_EQ(stored(QStringLiteral("n"))->body, edited.body);
            EXPECT_EQ(toastText(), QStringLiteral("The note was changed since; nothing was undone."));
        }
        runTask(app->deleteNote(QStringLiteral("n")));
    }
}

TEST_F(AddToNoteTest, UndoForADeletedNoteDoesNothing) {
    seedNote(QStringLiteral("n"), QStringLiteral("srv"), QStringLiteral("T"), QStringLiteral("x"));
    runTask(add(QStringLiteral("srv"), QStringLiteral("y")));
    runTask(app->deleteNote(QStringLiteral("n")));
    const int before = revision();
    undo();
    EXPECT_EQ(revision(), before);
    EXPECT_FALSE(stored(QStringLiteral("n")).has_value());
}

TEST_F(AddToNoteTest, UndoPureCases) {
    struct Case {
        const char *before, *appended, *current;
        std::optional<const char *> result;
        bool whole;
    } cases[] = {
        {"a  \n", "a\n\nb", "a\n\nb", "a  \n", true},
        {"a", "a\n\nb", "x a\n\nb", "x a", false},
        {"", "b", "top\nb", "top\n", false},
        {"a", "a\n\nb", "a\n\nb!", std::nullopt, false},
        {"a", "a\n\nb", "", std::nullopt, false},
    };
    for (const Case &c : cases) {
        const auto r = undoAppend(QString::fromUtf8(c.before), QString::fromUtf8(c.appended), QString::fromUtf8(c.current));
        ASSERT_EQ(r.has_value(), c.result.has_value()) << c.current;
        if (!r) continue;
        EXPECT_EQ(r->body, QString::fromUtf8(*c.result));
        EXPECT_EQ(r->restoredWhole, c.whole);
    }
}

TEST_F(AddToNoteTest, WithoutAConnectionTheSheetListsLooseNotesAndMakesANewLooseChecklist) {
    seedConnection(QStringLiteral("srv"), QStringLiteral("prod"));
    seedNote(QStringLiteral("s"), QStringLiteral("srv"), QStringLiteral("server note"), {});
    seedNote(QStringLiteral("l"), std::nullopt, QString(), QStringLiteral("\n  loose by body\n"), true);
    auto done = start(add(std::nullopt, QStringLiteral("  restart nginx\n\n- [x] reload php  ")));
    waitForDialog();
    EXPECT_TRUE(test::hasLabel(test::openDialog(), QStringLiteral("Add to note")));
    EXPECT_EQ(sheetEntries(), (QStringList{QStringLiteral("New note"), QStringLiteral("loose by body")}));
    auto *asChecklist = test::openDialog()->findChild<QCheckBox *>(QStringLiteral("add-to-note-checklist"));
    ASSERT_NE(asChecklist, nullptr);
    EXPECT_EQ(asChecklist->text(), QStringLiteral("As checklist items"));
    EXPECT_FALSE(asChecklist->isChecked());
    asChecklist->click();
    chooseSheetEntry(QStringLiteral("New note"));
    waitUntil([&] { return *done; });
    ASSERT_EQ(app->notes().size(), 3);
    std::optional<Note> created;
    for (const Note &n : app->notes()) {
        if (n.id != QStringLiteral("s") && n.id != QStringLiteral("l")) created = n;
    }
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->connectionId, std::nullopt);
    EXPECT_EQ(created->title, QStringLiteral("restart nginx"));
    EXPECT_EQ(created->body, QStringLiteral("- [ ] restart nginx\n- [x] reload php"));
    EXPECT_EQ(toastText(), QStringLiteral("Added to “restart nginx”"));
}

TEST_F(AddToNoteTest, WithTwoNotesTheSheetAppendsToTheChosenOneAndDismissingAddsNothing) {
    seedNote(QStringLiteral("a"), QStringLiteral("srv"), QStringLiteral("First"), QStringLiteral("one"), false, 10);
    seedNote(QStringLiteral("b"), QStringLiteral("srv"), QStringLiteral("Second"), QStringLiteral("two"), false, 5);
    seedNote(QStringLiteral("l"), std::nullopt, QStringLiteral("Loose"), QStringLiteral("three"));
    auto done = start(add(QStringLiteral("srv"), QStringLiteral("tail -f log")));
    waitForDialog();
    EXPECT_EQ(sheetEntries(), (QStringList{QStringLiteral("New note"), QStringLiteral("Second"), QStringLiteral("First"),
                                           QStringLiteral("Loose")}));
    chooseSheetEntry(QStringLiteral("First"));
    waitUntil([&] { return *done; });
    EXPECT_EQ(stored(QStringLiteral("a"))->body, QStringLiteral("one\n\ntail -f log"));
    EXPECT_EQ(toastText(), QStringLiteral("Added to “First”"));

    const int before = revision();
    done = start(add(QStringLiteral("srv"), QStringLiteral("nothing")));
    waitForDialog()->reject();
    waitUntil([&] { return *done; });
    EXPECT_EQ(revision(), before);
}

TEST_F(AddToNoteTest, ANewNoteOfAConnectionWithoutNotesIsTitledFromItsFirst60Characters) {
    const QString seventyFive = QString(75, QLatin1Char('x'));
    const QString sixty = QString(60, QLatin1Char('y'));
    EXPECT_EQ(noteTitleFrom(QStringLiteral("\n  ") + seventyFive + QStringLiteral("\nrest")), seventyFive.left(60));
    EXPECT_EQ(noteTitleFrom(sixty), sixty);
    EXPECT_EQ(noteTitleFrom(QStringLiteral(" \n ")), QString());

    auto done = start(add(QStringLiteral("srv"), seventyFive));
    chooseSheetEntry(QStringLiteral("New note"));
    waitUntil([&] { return *done; });
    ASSERT_EQ(app->notes().size(), 1);
    EXPECT_EQ(app->notes().first().connectionId, QStringLiteral("srv"));
    EXPECT_EQ(app->notes().first().title, seventyFive.left(60));
    EXPECT_EQ(app->notes().first().body, seventyFive);
}

}  // namespace
}  // namespace qo
