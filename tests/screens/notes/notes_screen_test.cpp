// The notes lists: grouping by connection (by name regardless of case, then "Local terminal", then
// "Loose notes"), the cards' titles, checklist progress and previews with ticking, creating a note
// from the tool's sheet and from the panel beside a terminal.

#include "screens/notes/note_editor_screen.h"
#include "screens/notes/notes_screen.h"

#include "notes_test_util.h"

#include "widgets/kit/page_stack.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using test::byName;
using test::runTask;
using test::spin;
using test::waitUntil;

class NotesScreenTest : public test::NotesTest {
protected:
    template <typename Screen>
    Screen *open(Screen *screen) {
        stack = new kit::PageStack;
        stack->push(screen);
        show(stack);
        return screen;
    }
    // The group headers and card titles of the notes tab, top to bottom.
    static QStringList outline(QWidget *screen) {
        QStringList out;
        QWidget *list = screen->findChild<QWidget *>(QStringLiteral("notes-list"));
        for (QWidget *w : list->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(list)) continue;
            if (w->objectName() == QLatin1String("notes-group-header")) out << QStringLiteral("# ") + qobject_cast<QLabel *>(w)->text();
            else if (w->objectName() == QLatin1String("note-card")) out << w->accessibleName();
            else if (w->objectName() == QLatin1String("notes-empty")) out << QStringLiteral("(") + qobject_cast<QLabel *>(w)->text() + QStringLiteral(")");
        }
        return out;
    }
    static NoteCard *card(QWidget *screen, const QString &title) {
        for (NoteCard *c : screen->findChildren<NoteCard *>()) {
            if (c->accessibleName() == title) return c;
        }
        return nullptr;
    }

    kit::PageStack *stack = nullptr;
};

TEST_F(NotesScreenTest, NotesAreGroupedByConnectionNameThenLocalTerminalThenLoose) {
    seedConnection(QStringLiteral("b"), QStringLiteral("Beta"));
    seedConnection(QStringLiteral("a"), QStringLiteral("alpha"));
    seedConnection(QStringLiteral("g"), QStringLiteral("Gamma"));  // no notes: no group
    seedNote(QStringLiteral("n1"), QStringLiteral("b"), QStringLiteral("beta older"), {}, false, 30);
    seedNote(QStringLiteral("n2"), QStringLiteral("b"), QStringLiteral("beta newer"), {}, false, 5);
    seedNote(QStringLiteral("n3"), QStringLiteral("a"), QStringLiteral("alpha note"), {});
    seedNote(QStringLiteral("n4"), QStringLiteral("local-windows"), QStringLiteral("on this machine"), {});
    seedNote(QStringLiteral("n5"), std::nullopt, QStringLiteral("loose one"), {});
    seedNote(QStringLiteral("n6"), QStringLiteral("gone-connection"), QStringLiteral("orphan"), {});
    auto *screen = open(new NotesScreen(*app));

    EXPECT_EQ(outline(screen), (QStringList{QStringLiteral("# alpha"), QStringLiteral("alpha note"), QStringLiteral("# Beta"),
                                            QStringLiteral("beta newer"), QStringLiteral("beta older"),
                                            QStringLiteral("# Local terminal"), QStringLiteral("on this machine"),
                                            QStringLiteral("# Loose notes"), QStringLiteral("loose one")}));
    auto *tabs = screen->findChild<QTabWidget *>(QStringLiteral("notes-tabs"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Notes"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Journal"));
    EXPECT_EQ(tabs->currentIndex(), 0);

    // The list follows AppState: deleting the last loose note leaves the header and "No notes yet".
    runTask(app->deleteNote(QStringLiteral("n5")));
    spin();
    EXPECT_EQ(outline(screen).mid(7), (QStringList{QStringLiteral("# Loose notes"), QStringLiteral("(No notes yet)")}));
}

TEST_F(NotesScreenTest, DisplayTitleFallsBackToTheFirstNonBlankBodyLine) {
    struct Case {
        const char *title;
        const char *body;
        const char *shown;
    } cases[] = {
        {"Deploy", "ignored", "Deploy"},
        {"   ", "\n  \n   first line  \nsecond", "first line"},
        {"", "", ""},
        {" ", " \n\t\n", ""},
    };
    for (const Case &c : cases) {
        Note n;
        n.title = QString::fromUtf8(c.title);
        n.body = QString::fromUtf8(c.body);
        EXPECT_EQ(noteDisplayTitle(n), QString::fromUtf8(c.shown)) << c.body;
    }
}

TEST_F(NotesScreenTest, CardShowsChecklistProgressAndPreviewAndTicksALine) {
    seedNote(QStringLiteral("c"), std::nullopt, QStringLiteral("Release"),
             QStringLiteral("- [x] tag\n- [ ] build\n  - [ ] publish"));
    seedNote(QStringLiteral("p"), std::nullopt, QStringLiteral("Plain"), QStringLiteral("just text"));
    seedNote(QStringLiteral("m"), std::nullopt, QStringLiteral("Mixed"), QStringLiteral("- [X] done\n\n- [ ] todo\nplain"));
    auto *screen = open(new NotesScreen(*app));

    NoteCard *release = card(screen, QStringLiteral("Release"));
    ASSERT_NE(release, nullptr);
    auto *progress = release->findChild<QWidget *>(QStringLiteral("note-progress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->accessibleName(), QStringLiteral("1/3"));
    EXPECT_TRUE(test::hasLabel(release, QStringLiteral("1/3")));
    EXPECT_EQ(card(screen, QStringLiteral("Plain"))->findChild<QWidget *>(QStringLiteral("note-progress")), nullptr);

    // Four lines, one blank: three preview rows; the unticked item is line 2 of the body.
    NoteCard *mixed = card(screen, QStringLiteral("Mixed"));
    QList<QWidget *> rows;
    for (QWidget *w : mixed->findChildren<QWidget *>()) {
        if (w->objectName() == QLatin1String("note-check-row") || w->objectName() == QLatin1String("note-preview-line")) rows << w;
    }
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0)->accessibleName(), QStringLiteral("done"));
    EXPECT_TRUE(rows.at(0)->property("ticked").toBool());
    EXPECT_EQ(qobject_cast<QLabel *>(rows.at(2))->text(), QStringLiteral("plain"));
    QWidget *todo = rows.at(1);
    EXPECT_EQ(todo->property("lineIndex").toInt(), 2);
    QTest::mouseClick(todo, Qt::LeftButton);
    waitUntil([this] { return stored(QStringLiteral("m"))->body.contains(QStringLiteral("- [x] todo")); });
    EXPECT_EQ(stored(QStringLiteral("m"))->body, QStringLiteral("- [X] done\n\n- [x] todo\nplain"));
    // The rebuilt card shows the new state.
    EXPECT_EQ(card(screen, QStringLiteral("Mixed"))->findChild<QWidget *>(QStringLiteral("note-progress"))->accessibleName(),
              QStringLiteral("2/2"));
}

TEST_F(NotesScreenTest, PreviewStopsAtSixRowsAndTheHeaderOpensTheEditor) {
    QStringList lines;
    for (int i = 1; i <= 10; ++i) lines << QStringLiteral("line %1").arg(i);
    seedNote(QStringLiteral("long"), std::nullopt, QStringLiteral("Long"), lines.join(QLatin1Char('\n')));
    auto *screen = open(new NotesScreen(*app));
    NoteCard *c = card(screen, QStringLiteral("Long"));
    ASSERT_NE(c, nullptr);
    QStringList shown;
    for (QLabel *l : c->findChildren<QLabel *>(QStringLiteral("note-preview-line"))) shown << l->text();
    EXPECT_EQ(shown, lines.mid(0, 6));

    QTest::mouseClick(c->findChild<QWidget *>(QStringLiteral("note-card-header")), Qt::LeftButton);
    spin();
    auto *editor = qobject_cast<NoteEditorScreen *>(stack->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("Long"));
}

TEST_F(NotesScreenTest, NewNoteAsksForTheConnectionThenOpensTheEmptyNote) {
    seedConnection(QStringLiteral("w"), QStringLiteral("web"));
    seedConnection(QStringLiteral("d"), QStringLiteral("Db"));
    auto *screen = open(new NotesScreen(*app));

    auto done = start(static_cast<NotesTabs *>(screen)->chooseTargetAndCreate());
    waitForDialog();
    EXPECT_EQ(sheetEntries(), (QStringList{QStringLiteral("Db"), QStringLiteral("web"), QStringLiteral("Loose notes")}));
    chooseSheetEntry(QStringLiteral("web"));
    waitUntil([&] { return *done; });
    ASSERT_EQ(app->notes().size(), 1);
    const Note created = app->notes().first();
    EXPECT_EQ(created.connectionId, QStringLiteral("w"));
    EXPECT_EQ(created.title, QString());
    EXPECT_EQ(created.body, QString());
    auto *editor = qobject_cast<NoteEditorScreen *>(stack->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->hasNote());

    // Dismissing the sheet makes nothing.
    stack->pop();
    done = start(static_cast<NotesTabs *>(screen)->chooseTargetAndCreate());
    waitForDialog()->reject();
    waitUntil([&] { return *done; });
    EXPECT_EQ(app->notes().size(), 1);
}

TEST_F(NotesScreenTest, PanelShowsTheConnectionsNotesAndAlwaysCreatesForIt) {
    seedConnection(QStringLiteral("w"), QStringLiteral("web"));
    seedNote(QStringLiteral("l"), std::nullopt, QStringLiteral("loose idea"), {});
    auto *panel = open(new NotesPanel(*app, QStringLiteral("w"), QStringLiteral("web")));
    EXPECT_TRUE(test::hasLabel(panel, QStringLiteral("This server: web")));
    auto *createFor = panel->findChild<QPushButton *>(QStringLiteral("notes-create-for-connection"));
    ASSERT_NE(createFor, nullptr);
    EXPECT_EQ(createFor->text(), QStringLiteral("Create a note for web"));
    EXPECT_NE(panel->findChild<QPushButton *>(QStringLiteral("notes-new")), nullptr);

    // The loose section starts collapsed.
    auto *looseSection = panel->findChild<QWidget *>(QStringLiteral("notes-loose-section"));
    EXPECT_FALSE(looseSection->isVisibleTo(panel));
    panel->findChild<QToolButton *>(QStringLiteral("notes-loose-toggle"))->click();
    EXPECT_TRUE(panel->findChild<QWidget *>(QStringLiteral("notes-loose-section"))->isVisibleTo(panel));
    EXPECT_NE(card(panel, QStringLiteral("loose idea")), nullptr);

    createFor->click();
    waitUntil([this] { return app->notes().size() == 2; });
    spin();
    ASSERT_NE(qobject_cast<NoteEditorScreen *>(stack->top()), nullptr);
    stack->pop();
    int mine = 0;
    for (const Note &n : app->notes()) mine += n.connectionId == QStringLiteral("w") ? 1 : 0;
    EXPECT_EQ(mine, 1);
    // With a note of its own the panel offers only the plain "New note", which still makes one of web.
    EXPECT_EQ(panel->findChild<QPushButton *>(QStringLiteral("notes-create-for-connection")), nullptr);
    panel->findChild<QPushButton *>(QStringLiteral("notes-new"))->click();
    waitUntil([this] { return app->notes().size() == 3; });
    mine = 0;
    for (const Note &n : app->notes()) mine += n.connectionId == QStringLiteral("w") ? 1 : 0;
    EXPECT_EQ(mine, 2);
}

}  // namespace
}  // namespace qo
