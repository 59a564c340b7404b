#include "services/storage/storage_fixture.h"

#include <QSignalSpy>

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

class NotesStoreTest : public StorageTest {
protected:
    LedraNotesStore &notes() {
        if (!m_store) m_store = std::make_unique<LedraNotesStore>(openBox(u"notes"_s), openBox(u"journal"_s), clock);
        return *m_store;
    }
    Note note(const QString &id, qint64 updatedMs, bool pinned = false, std::optional<QString> connection = {}) {
        const DateTime at = DateTime::fromMillisecondsSinceEpoch(updatedMs, true);
        return Note{id, connection, u"title "_s + id, u""_s, at, at, pinned};
    }
    static JournalEntry entry(const QString &id, qint64 atMs, JournalKind kind, std::optional<QString> connection) {
        return JournalEntry{id, connection, DateTime::fromMillisecondsSinceEpoch(atMs, true), kind, u"text "_s + id, {}};
    }
    // Writes entries straight into the journal box, as an earlier run would have left them.
    void seedJournal(const QList<JournalEntry> &entries) {
        BoxEntries rows;
        for (const JournalEntry &e : entries) rows.append({BoxKey(e.id), e.toMap()});
        runTask(openBox(u"journal"_s)->putAll(rows));
    }

    std::unique_ptr<LedraNotesStore> m_store;
};

TEST_F(NotesStoreTest, ListsReadableNotesPinnedFirstThenNewest) {
    seed(u"notes"_s, u"odd"_s, BoxMap{{"id", "odd"}, {"pinned", "yes"}, {"updatedAt", "2030-01-01T00:00:00Z"}});
    seed(u"notes"_s, u"numeric"_s, BoxMap{{"id", 5}});
    seed(u"notes"_s, u"text"_s, u"just text"_s);
    runTask(notes().saveNote(note(u"p-old"_s, 1000, true)));
    runTask(notes().saveNote(note(u"p-new"_s, 2000, true)));
    runTask(notes().saveNote(note(u"u-newest"_s, 3000, false, u"c1"_s)));
    const QList<Note> all = notes().notes();
    EXPECT_EQ(idsOf(all), (QStringList{u"p-new"_s, u"p-old"_s, u"odd"_s, u"u-newest"_s}));
    const Note odd = *notes().noteById(u"odd"_s);
    EXPECT_EQ(odd.title, QString());
    EXPECT_FALSE(odd.pinned);
    EXPECT_FALSE(notes().noteById(u"numeric"_s));
    EXPECT_FALSE(notes().noteById(u"missing"_s));
    EXPECT_EQ(idsOf(notes().notesFor(u"c1"_s)), QStringList{u"u-newest"_s});
    EXPECT_EQ(idsOf(notes().notesFor(std::nullopt)), (QStringList{u"p-new"_s, u"p-old"_s, u"odd"_s}));
}

TEST_F(NotesStoreTest, EditsChecklistsAndRaisesTheRevision) {
    QSignalSpy spy(&notes(), &NotesStore::revisionChanged);
    Note n = note(u"n1"_s, 1000);
    n.body = u"Shopping\n- [ ] milk\n- [X] eggs"_s;
    runTask(notes().saveNote(n));
    EXPECT_EQ(notes().revision(), 1);

    clock.advance(5000);
    runTask(notes().toggleCheckbox(u"n1"_s, 2));
    EXPECT_EQ(notes().noteById(u"n1"_s)->body, u"Shopping\n- [ ] milk\n- [ ] eggs"_s);
    EXPECT_EQ(notes().noteById(u"n1"_s)->updatedAt, clock.nowUtc());
    EXPECT_EQ(notes().revision(), 2);
    runTask(notes().toggleCheckbox(u"n1"_s, 0));
    runTask(notes().toggleCheckbox(u"missing"_s, 1));
    EXPECT_EQ(notes().revision(), 2);

    runTask(notes().appendToNote(u"n1"_s, u"bread\n"_s, true));
    EXPECT_EQ(notes().noteById(u"n1"_s)->body, u"Shopping\n- [ ] milk\n- [ ] eggs\n\n- [ ] bread"_s);
    runTask(notes().deleteNote(u"n1"_s));
    EXPECT_FALSE(notes().noteById(u"n1"_s));
    EXPECT_EQ(notes().revision(), 4);
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(NotesStoreTest, DetachesTheNotesOfADeletedConnection) {
    const struct {
        const char *title;
        const char *expected;
    } cases[] = {{"web — logs", "web — logs"}, {"   ", "web"}, {"logs", "web — logs"}};
    int i = 0;
    for (const auto &c : cases) {
        Note n = note(u"n%1"_s.arg(i++), 1000, false, u"c1"_s);
        n.title = QString::fromUtf8(c.title);
        runTask(notes().saveNote(n));
    }
    runTask(notes().saveNote(note(u"other"_s, 1000, false, u"c2"_s)));
    const int before = notes().revision();
    runTask(notes().orphanNotesOf(u"c1"_s, u"web"_s));
    EXPECT_EQ(notes().revision(), before + 3);
    for (int k = 0; k < 3; ++k) {
        const Note n = *notes().noteById(u"n%1"_s.arg(k));
        EXPECT_EQ(n.connectionId, std::nullopt);
        EXPECT_EQ(n.title, QString::fromUtf8(cases[k].expected));
    }
    EXPECT_EQ(notes().noteById(u"other"_s)->connectionId, u"c2"_s);
}

TEST_F(NotesStoreTest, ListsTheJournalByScopeAndGroup) {
    seed(u"journal"_s, u"junk"_s, u"not a map"_s);
    runTask(notes().addJournal(entry(u"a"_s, 1000, JournalKind::connected, u"c1"_s)));
    runTask(notes().addJournal(entry(u"b"_s, 3000, JournalKind::sftpUpload, u"c1"_s)));
    runTask(notes().addJournal(entry(u"c"_s, 2000, JournalKind::manual, std::nullopt)));
    runTask(notes().addJournal(entry(u"d"_s, 4000, JournalKind::tunnelOpen, u"c2"_s)));
    const auto all = JournalGroupSet::all();
    EXPECT_EQ(idsOf(notes().journal(JournalScope::all(), all)), (QStringList{u"d"_s, u"b"_s, u"c"_s, u"a"_s}));
    EXPECT_EQ(idsOf(notes().journal(JournalScope::connection(u"c1"_s), all)), (QStringList{u"b"_s, u"a"_s}));
    EXPECT_EQ(idsOf(notes().journal(JournalScope::connection(std::nullopt), all)), QStringList{u"c"_s});
    EXPECT_EQ(idsOf(notes().journal(JournalScope::all(), {JournalGroup::session, JournalGroup::network})),
              (QStringList{u"d"_s, u"a"_s}));
    EXPECT_TRUE(notes().journal(JournalScope::connection(u"none"_s), all).isEmpty());

    // Re-adding an id replaces the entry.
    runTask(notes().addJournal(entry(u"a"_s, 5000, JournalKind::manual, u"c2"_s)));
    EXPECT_EQ(idsOf(notes().journal(JournalScope::connection(u"c2"_s), all)), (QStringList{u"a"_s, u"d"_s}));
    EXPECT_EQ(notes().journalCount(u"c1"_s), 1);

    runTask(notes().clearJournal(u"c2"_s));
    EXPECT_EQ(idsOf(notes().journal(JournalScope::all(), all)), (QStringList{u"b"_s, u"c"_s}));
    EXPECT_EQ(notes().journalCount(u"c2"_s), 0);
}

// The journal index is built at its first use, not when the store opens: whichever operation comes
// first must see the entries an earlier run left, and a write that comes first is indexed once.
TEST_F(NotesStoreTest, TheFirstJournalOperationSeesTheEntriesAlreadyStored) {
    const QList<JournalEntry> earlier = {entry(u"a"_s, 1000, JournalKind::connected, u"c1"_s),
                                         entry(u"b"_s, 2000, JournalKind::commandTyped, u"c1"_s),
                                         entry(u"c"_s, 3000, JournalKind::manual, u"c2"_s)};
    const auto all = JournalGroupSet::all();
    struct Case {
        const char *first;
        std::function<void(LedraNotesStore &)> run;
        QStringList c1After;
        int c2After;
    };
    const Case cases[] = {
        {"count", [](LedraNotesStore &) {}, {u"b"_s, u"a"_s}, 1},
        {"add", [](LedraNotesStore &s) { runTask(s.addJournal(entry(u"d"_s, 4000, JournalKind::manual, u"c1"_s))); },
         {u"d"_s, u"b"_s, u"a"_s}, 1},
        {"add again under a stored id",
         [](LedraNotesStore &s) { runTask(s.addJournal(entry(u"a"_s, 5000, JournalKind::manual, u"c2"_s))); },
         {u"b"_s}, 2},
        {"clear", [](LedraNotesStore &s) { runTask(s.clearJournal(u"c2"_s)); }, {u"b"_s, u"a"_s}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        runTask(openBox(u"journal"_s)->clear());
        seedJournal(earlier);
        m_store.reset();
        c.run(notes());
        EXPECT_EQ(idsOf(notes().journal(JournalScope::connection(u"c1"_s), all)), c.c1After);
        EXPECT_EQ(notes().journalCount(u"c1"_s), c.c1After.size());
        EXPECT_EQ(notes().journalCount(u"c2"_s), c.c2After);
        EXPECT_EQ(notes().journal(JournalScope::all(), all).size(), c.c1After.size() + c.c2After);
    }
}

TEST_F(NotesStoreTest, AJournalLeftForLaterOpensAtItsFirstNeedAndLosesNothing) {
    const QList<JournalEntry> earlier = {entry(u"a"_s, 1000, JournalKind::connected, u"c1"_s),
                                         entry(u"b"_s, 2000, JournalKind::manual, u"c2"_s)};
    const auto all = JournalGroupSet::all();
    struct Case {
        const char *first;
        std::function<void(StorageService &)> run;
        QStringList after;
    };
    const Case cases[] = {
        {"opened after the first frame", [](StorageService &s) { runTask(s.openJournal()); }, {u"b"_s, u"a"_s}},
        {"a write first",
         [](StorageService &s) { runTask(s.notes().addJournal(entry(u"d"_s, 4000, JournalKind::manual, u"c1"_s))); },
         {u"d"_s, u"b"_s, u"a"_s}},
        {"a clear first", [](StorageService &s) { runTask(s.notes().clearJournal(u"c2"_s)); }, {u"a"_s}},
        {"an export first",
         [](StorageService &s) { EXPECT_EQ(runTask(s.exportForSync()).journal.size(), 2); }, {u"b"_s, u"a"_s}},
        {"two openings at once",
         [](StorageService &s) {
             auto first = s.openJournal();
             auto second = s.openJournal();
             runTask(std::move(second));
             runTask(std::move(first));
         },
         {u"b"_s, u"a"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        runTask(openBox(u"journal"_s)->clear());
        seedJournal(earlier);
        storage = std::make_unique<StorageService>(secrets, &clock);
        storage->setOpenJournalLater(true);
        runTask(storage->init());
        LedraNotesStore &store = storage->notes();
        EXPECT_FALSE(storage->isJournalOpen());
        EXPECT_TRUE(store.journal(JournalScope::all(), all).isEmpty()) << "nothing to show until it is open";
        QSignalSpy revisions(&store, &NotesStore::revisionChanged);
        c.run(*storage);
        EXPECT_TRUE(storage->isJournalOpen());
        EXPECT_GE(revisions.count(), 1) << "screens read the journal anew";
        EXPECT_EQ(idsOf(store.journal(JournalScope::all(), all)), c.after);
    }
}

TEST_F(NotesStoreTest, CapsEachConnectionTypedCommandsFirst) {
    const int cap = LedraNotesStore::kJournalCapPerConnection;
    QList<JournalEntry> seeded;
    // c1: the oldest entry is a session event, typed commands come after it.
    seeded.append(entry(u"c1-first"_s, 1, JournalKind::connected, u"c1"_s));
    for (int i = 1; i < cap; ++i) {
        seeded.append(entry(u"c1-%1"_s.arg(i), 10 + i, i % 2 ? JournalKind::commandTyped : JournalKind::manual, u"c1"_s));
    }
    // c2: no typed commands.
    for (int i = 0; i < cap; ++i) seeded.append(entry(u"c2-%1"_s.arg(i), 10 + i, JournalKind::sftpSave, u"c2"_s));
    seedJournal(seeded);
    EXPECT_EQ(notes().journalCount(u"c1"_s), cap);

    runTask(notes().addJournal(entry(u"c1-new"_s, 100000, JournalKind::manual, u"c1"_s)));
    EXPECT_EQ(notes().journalCount(u"c1"_s), cap);
    EXPECT_FALSE(openBox(u"journal"_s)->containsKey(u"c1-1"_s));  // the oldest typed command
    EXPECT_TRUE(openBox(u"journal"_s)->containsKey(u"c1-first"_s));

    runTask(notes().addJournal(entry(u"c2-new"_s, 100000, JournalKind::manual, u"c2"_s)));
    EXPECT_EQ(notes().journalCount(u"c2"_s), cap);
    EXPECT_FALSE(openBox(u"journal"_s)->containsKey(u"c2-0"_s));
    EXPECT_TRUE(openBox(u"journal"_s)->containsKey(u"c2-1"_s));
    EXPECT_EQ(notes().journal(JournalScope::connection(u"c2"_s), JournalGroupSet::all()).size(), cap);
}

TEST_F(NotesStoreTest, ReplacesEverythingAndPrunes) {
    runTask(notes().saveNote(note(u"old-note"_s, 1000)));
    runTask(notes().addJournal(entry(u"old-entry"_s, 1000, JournalKind::manual, u"c1"_s)));
    QList<JournalEntry> journal;
    for (int i = 0; i < LedraNotesStore::kJournalCapPerConnection + 3; ++i) {
        journal.append(entry(u"e%1"_s.arg(i), 10 + i, JournalKind::manual, u"c9"_s));
    }
    const int before = notes().revision();
    runTask(notes().replaceAll(journal, {note(u"new-note"_s, 2000)}));
    EXPECT_EQ(notes().revision(), before + 1);
    EXPECT_EQ(idsOf(notes().notes()), QStringList{u"new-note"_s});
    EXPECT_FALSE(openBox(u"journal"_s)->containsKey(u"old-entry"_s));
    EXPECT_EQ(notes().journalCount(u"c9"_s), LedraNotesStore::kJournalCapPerConnection);
    EXPECT_FALSE(openBox(u"journal"_s)->containsKey(u"e2"_s));
    EXPECT_TRUE(openBox(u"journal"_s)->containsKey(u"e3"_s));
}

TEST_F(NotesStoreTest, AFailedReplaceLeavesBothBoxesAsTheyWere) {
    runTask(notes().saveNote(note(u"kept-note"_s, 1000)));
    runTask(notes().addJournal(entry(u"kept-entry"_s, 1000, JournalKind::manual, u"c1"_s)));
    const int before = notes().revision();
    // A key the box store cannot write (over 255 bytes) fails the journal write after the notes
    // were already replaced.
    const QList<JournalEntry> journal = {entry(QString(300, u'x'), 5, JournalKind::manual, u"c1"_s)};
    EXPECT_ANY_THROW(runTask(notes().replaceAll(journal, {note(u"new-note"_s, 2000)})));
    EXPECT_EQ(idsOf(notes().notes()), QStringList{u"kept-note"_s});
    EXPECT_EQ(idsOf(notes().journal(JournalScope::all(), JournalGroupSet::all())), QStringList{u"kept-entry"_s});
    EXPECT_EQ(notes().journalCount(u"c1"_s), 1);
    EXPECT_EQ(notes().revision(), before);
}

}  // namespace
}  // namespace qo::test
