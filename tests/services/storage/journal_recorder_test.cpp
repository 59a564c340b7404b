#include "services/storage/journal_recorder.h"

#include "services/storage/storage_fixture.h"

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

class JournalRecorderTest : public StorageTest {
protected:
    void SetUp() override {
        store = std::make_unique<LedraNotesStore>(openBox(u"notes"_s), openBox(u"journal"_s), clock);
        recorder = std::make_unique<JournalRecorder>(
            *store, [this] { return settings; }, [this] { return clock.nowUtc(); },
            [this] { return u"id-%1"_s.arg(++ids); });
    }
    QList<JournalEntry> stored() const { return store->journal(JournalScope::all(), JournalGroupSet::all()); }
    std::optional<QString> storedText() const {
        const auto all = stored();
        if (all.isEmpty()) return std::nullopt;
        return all.first().text;
    }

    AppSettings settings;
    int ids = 0;
    std::unique_ptr<LedraNotesStore> store;
    std::unique_ptr<JournalRecorder> recorder;
};

TEST_F(JournalRecorderTest, KeepsOnlyWantedEntries) {
    runTask(recorder->record(JournalKind::connected, u"up"_s, u"c1"_s));
    runTask(recorder->record(JournalKind::commandTyped, u"ls"_s, u"c1"_s, {}, true));
    EXPECT_TRUE(stored().isEmpty());
    runTask(recorder->record(JournalKind::manual, u"  a note  "_s, u"c1"_s));
    ASSERT_EQ(stored().size(), 1);
    const JournalEntry e = stored().first();
    EXPECT_EQ(e.id, u"id-1"_s);
    EXPECT_EQ(e.text, u"a note"_s);
    EXPECT_EQ(e.at, clock.nowUtc());
    EXPECT_EQ(e.connectionId, u"c1"_s);

    settings = settings.withJournalGroup(JournalGroup::commands, true);
    runTask(recorder->record(JournalKind::commandTyped, u"ls"_s, u"c1"_s, {}, false));
    EXPECT_EQ(stored().size(), 1);
    runTask(recorder->record(JournalKind::commandTyped, u"ls"_s, u"c1"_s, {}, true));
    EXPECT_EQ(stored().size(), 2);

    // A group switched off drops its kinds.
    settings = settings.withJournalGroup(JournalGroup::files, false);
    runTask(recorder->record(JournalKind::sftpUpload, u"/f"_s, u"c1"_s));
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(JournalRecorderTest, RedactsOnlyCommandKinds) {
    settings.journalGroupsOff = {};
    const QString command = u"  mysql -uroot -phunter2 db  "_s;
    const struct {
        JournalKind kind;
        const char *expected;
    } cases[] = {
        {JournalKind::commandTyped, "mysql -uroot -p••• db"},
        {JournalKind::sqlWrite, "mysql -uroot -p••• db"},
        {JournalKind::snippetRun, "mysql -uroot -p••• db"},
        {JournalKind::historyRun, "mysql -uroot -p••• db"},
        {JournalKind::multiexecRun, "mysql -uroot -p••• db"},
        {JournalKind::kelpoPrompt, "mysql -uroot -p••• db"},
        {JournalKind::manual, "mysql -uroot -phunter2 db"},
        {JournalKind::connected, "mysql -uroot -phunter2 db"},
        {JournalKind::sftpSave, "mysql -uroot -phunter2 db"},
    };
    for (const auto &c : cases) {
        runTask(recorder->record(c.kind, command, u"c1"_s, {}, true));
        EXPECT_EQ(storedText(), QString::fromUtf8(c.expected)) << enumName(c.kind).toStdString();
        clock.advance(1);
    }
    EXPECT_EQ(redactJournalSecrets(JournalKind::commandTyped, u"PGPASSWORD=abc psql"_s), u"PGPASSWORD=••• psql"_s);
    EXPECT_EQ(redactJournalSecrets(JournalKind::tunnelOpen, u"PGPASSWORD=abc psql"_s), u"PGPASSWORD=abc psql"_s);
}

TEST_F(JournalRecorderTest, CutsLongAutomaticTexts) {
    settings.journalGroupsOff = {};
    const QString a200(200, u'a');
    const QString emoji = u"\U0001F600"_s;  // one surrogate pair
    const struct {
        JournalKind kind;
        QString text;
        QString expected;
    } cases[] = {
        {JournalKind::connected, a200 + u"b"_s, a200 + u"…"_s},
        {JournalKind::connected, a200, a200},
        {JournalKind::manual, QString(1000, u'm'), QString(1000, u'm')},
        // A pair across the cut is not split.
        {JournalKind::connected, QString(199, u'a') + emoji + u"z"_s, QString(199, u'a') + u"…"_s},
        {JournalKind::connected, QString(198, u'a') + emoji + u"z"_s, QString(198, u'a') + emoji + u"…"_s},
    };
    for (const auto &c : cases) {
        runTask(recorder->record(c.kind, c.text, u"c1"_s));
        EXPECT_EQ(storedText(), c.expected);
        clock.advance(1);
    }
}

class ThrowingNotesStore : public LedraNotesStore {
public:
    using LedraNotesStore::LedraNotesStore;
    QCoro::Task<void> addJournal(JournalEntry) override {
        throw std::runtime_error("disk full");
        co_return;
    }
};

TEST_F(JournalRecorderTest, SwallowsStorageFailures) {
    ThrowingNotesStore failing(openBox(u"notes"_s), openBox(u"journal"_s), clock);
    JournalRecorder r(failing, [] { return AppSettings(); });
    EXPECT_NO_THROW(runTask(r.record(JournalKind::manual, u"x"_s)));
    JournalRecorder badSettings(*store, []() -> AppSettings { throw RecordFormatError(u"broken"_s); });
    EXPECT_NO_THROW(runTask(badSettings.record(JournalKind::connected, u"x"_s)));
}

TEST_F(JournalRecorderTest, RecordsMacroRuns) {
    settings.journalGroupsOff = {};
    runTask(recordMacroRun(*recorder, u"c1"_s, 2, u"m1"_s, u"deploy"_s, MacroOutcome::timeout, 5));
    ASSERT_EQ(stored().size(), 1);
    const JournalEntry e = stored().first();
    EXPECT_EQ(e.kind, JournalKind::macroRun);
    EXPECT_EQ(e.text, u"deploy"_s);
    EXPECT_EQ(e.meta, (JournalMeta{{u"macroId"_s, u"m1"_s}, {u"steps"_s, u"5"_s}, {u"done"_s, u"2"_s},
                                   {u"outcome"_s, u"timeout"_s}}));
}

}  // namespace
}  // namespace qo::test
