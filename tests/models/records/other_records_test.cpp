#include "models/records/journal_entry.h"
#include "models/records/macro.h"
#include "models/records/note.h"
#include "models/records/sftp_upload_entry.h"
#include "models/records/snippet.h"
#include "models/records/tool_id.h"
#include "models/records/wake_device.h"

#include "models/records/record_cases.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::kAbsent;

TEST(SnippetRecordTest, RoundTripsAndReadsKeys) {
    const Snippet s{u"s1"_s, u"logs"_s, u"tail -f {{file}}"_s, std::nullopt};
    const BoxMap map = s.toMap();
    EXPECT_EQ(test::keysOf(map), test::split("id,name,body,description"));
    EXPECT_TRUE(test::at(map, "description").isNull());
    EXPECT_EQ(Snippet::fromMap(map), s);
    test::runReaderCases<Snippet>(map, {
        {"description text", "description", "d", [](const Snippet &x) { return x.description == u"d"_s; }},
        {"description number", "description", 1, {}},
        {"body absent", "body", kAbsent, {}},
        {"name null", "name", nullptr, {}},
        {"id number", "id", 1, {}},
    });
}

TEST(MacroRecordTest, RoundTripsAndReadsKeys) {
    const Macro m{u"m1"_s, u"deploy"_s, u"d"_s,
                  {MacroStep{u"make"_s, 1500ms, u"done"_s}, MacroStep{u"ls"_s, 0ms, std::nullopt}}};
    const BoxMap map = m.toMap();
    EXPECT_EQ(test::keysOf(map), test::split("id,name,description,steps"));
    const QList<BoxValue> steps = test::at(map, "steps").toList();
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(test::keysOf(steps[0].toMap()), test::split("command,delayAfterMs,waitFor"));
    EXPECT_EQ(test::at(steps[0].toMap(), "delayAfterMs"), BoxValue(1500));
    EXPECT_EQ(Macro::fromMap(map), m);
    using M = Macro;
    test::runReaderCases<M>(map, {
        {"steps absent", "steps", kAbsent, [](const M &x) { return x.steps.isEmpty(); }},
        {"steps null", "steps", nullptr, [](const M &x) { return x.steps.isEmpty(); }},
        {"steps holds a text", "steps", BoxValue(QStringList{u"ls"_s}), {}},
        {"steps is a map", "steps", BoxMap{{"command", "ls"}}, {}},
        {"step without delay", "steps", BoxValue(QList<BoxValue>{BoxMap{{"command", "ls"}}}),
         [](const M &x) { return x.steps.size() == 1 && x.steps[0].delayAfter == 0ms && !x.steps[0].waitFor; }},
        {"step command number", "steps", BoxValue(QList<BoxValue>{BoxMap{{"command", 1}}}), {}},
        {"step delay text", "steps", BoxValue(QList<BoxValue>{BoxMap{{"command", "ls"}, {"delayAfterMs", "5"}}}), {}},
        {"description number", "description", 2, {}},
    });
    EXPECT_STREQ(MacroTimeoutException(2, u"make"_s, u"$ "_s).what(),
                 "MacroTimeoutException: step 2 (\"make\") timed out waiting for \"$ \"");
}

TEST(SqlRecordTest, RoundTripsAndReadsKeys) {
    const SqlSnippet pg{u"q1"_s, u"count"_s, u"SELECT 1"_s, u"postgres"_s};
    EXPECT_EQ(test::keysOf(pg.toMap()), test::split("id,name,sql,engine"));
    EXPECT_EQ(SqlSnippet::fromMap(pg.toMap()), pg);
    const SqlSnippet lite{u"q2"_s, u"count"_s, u"SELECT 1"_s, std::nullopt};
    EXPECT_EQ(test::keysOf(lite.toMap()), test::split("id,name,sql"));
    using Q = SqlSnippet;
    test::runReaderCases<Q>(pg.toMap(), {
        {"engine number", "engine", 5, [](const Q &q) { return !q.engine; }},
        {"engine absent", "engine", kAbsent, [](const Q &q) { return !q.engine; }},
        {"sql number", "sql", 5, {}},
        {"name absent", "name", kAbsent, {}},
    });
    const SqlHistoryEntry h{u"SELECT 1"_s, 1700000000123};
    EXPECT_EQ(test::keysOf(h.toMap()), test::split("sql,ts"));
    EXPECT_EQ(SqlHistoryEntry::fromMap(h.toMap()), h);
    using H = SqlHistoryEntry;
    test::runReaderCases<H>(h.toMap(), {
        {"ts double", "ts", 12.9, [](const H &x) { return x.ts == 12; }},
        {"ts text", "ts", "12", {}},
        {"ts absent", "ts", kAbsent, {}},
        {"sql null", "sql", nullptr, {}},
    });
}

SftpUploadEntry upload() {
    return SftpUploadEntry{u"u1"_s, u"c1"_s, u"/home/me/a.txt"_s, 1700000000000, 42, u"/srv/a.txt"_s,
                           DateTime::fromMillisecondsSinceEpoch(1000, true), DateTime::fromMillisecondsSinceEpoch(2000, true),
                           u"boom"_s};
}

TEST(SftpUploadRecordTest, RoundTripsAndReadsKeys) {
    const BoxMap map = upload().toMap();
    EXPECT_EQ(test::keysOf(map), test::split("id,connectionId,localPath,localMtimeMs,localSizeBytes,remotePath,"
                                             "uploadedAt,lastSyncedAt,lastError"));
    EXPECT_EQ(SftpUploadEntry::fromMap(map), upload());
    using U = SftpUploadEntry;
    test::runReaderCases<U>(map, {
        {"lastSyncedAt absent", "lastSyncedAt", kAbsent, [](const U &u) { return !u.lastSyncedAt; }},
        {"lastSyncedAt bad", "lastSyncedAt", "never", {}},
        {"lastError null", "lastError", nullptr, [](const U &u) { return !u.lastError; }},
        {"lastError number", "lastError", 1, {}},
        {"localMtimeMs double", "localMtimeMs", 1.5, {}},
        {"localSizeBytes absent", "localSizeBytes", kAbsent, {}},
        {"uploadedAt bad", "uploadedAt", "x", {}},
        {"remotePath number", "remotePath", 1, {}},
    });
}

TEST(SftpUploadRecordTest, CopiesWithChangesAndCountsOutcomes) {
    const DateTime now = DateTime::fromMillisecondsSinceEpoch(9000, true);
    const SftpUploadEntry stale = upload().copyWith({.lastError = kSftpPathStale});
    EXPECT_EQ(stale.lastError, u"path-stale"_s);
    EXPECT_EQ(stale.localMtimeMs, upload().localMtimeMs);
    EXPECT_EQ(stale.localSizeBytes, 42);
    const SftpUploadEntry synced = stale.copyWith({.lastSyncedAt = now, .clearError = true});
    EXPECT_FALSE(synced.lastError);
    EXPECT_EQ(synced.lastSyncedAt, now);
    EXPECT_EQ(stale.copyWith({.lastSyncedAt = now}).lastError, u"path-stale"_s);
    EXPECT_EQ(upload().copyWith({.localMtimeMs = 5, .localSizeBytes = 6}).localSizeBytes, 6);

    SftpAutoSyncReport report;
    report.outcomes = {{u"a"_s, SftpAutoSyncOutcome::uploaded},
                       {u"b"_s, SftpAutoSyncOutcome::upToDate},
                       {u"c"_s, SftpAutoSyncOutcome::upToDate},
                       {u"d"_s, SftpAutoSyncOutcome::failed}};
    EXPECT_EQ(report.uploaded(), 1);
    EXPECT_EQ(report.upToDate(), 2);
    EXPECT_EQ(enumText(SftpAutoSyncOutcome::pathStale), u"SftpAutoSyncOutcome.pathStale"_s);
}

TEST(WakeDeviceRecordTest, RoundTripsAndReadsKeys) {
    const WakeDevice d{u"d1"_s, u"NAS"_s, u"aa:bb:cc:dd:ee:ff"_s, u"10.0.0.255"_s, 7};
    EXPECT_EQ(test::keysOf(d.toMap()), test::split("id,name,mac,broadcast,port"));
    EXPECT_EQ(WakeDevice::fromMap(d.toMap()), d);
    const WakeDevice minimal = WakeDevice::fromMap(BoxMap{{"id", "d"}, {"name", "n"}, {"mac", "m"}});
    EXPECT_EQ(minimal.broadcast, u"255.255.255.255"_s);
    EXPECT_EQ(minimal.port, 9);
    using W = WakeDevice;
    test::runReaderCases<W>(d.toMap(), {
        {"port null", "port", nullptr, [](const W &w) { return w.port == 9; }},
        {"port text", "port", "9", {}},
        {"broadcast number", "broadcast", 1, {}},
        {"mac absent", "mac", kAbsent, {}},
    });
}

TEST(ToolIdTest, ReadsStoredNames) {
    EXPECT_EQ(enumCount<ToolId>(), 27u);
    EXPECT_EQ(toolIdsFromNames({u"ping"_s, u"removedTool"_s, u"chmod"_s}), (QList<ToolId>{ToolId::ping, ToolId::chmod}));
    EXPECT_EQ(enumText(ToolId::vnc), u"ToolId.vnc"_s);
}

TEST(NoteRecordTest, RoundTripsAndReadsKeys) {
    const Note n{u"n1"_s, u"c1"_s, u"title"_s, u"- [ ] a"_s, DateTime::fromMicrosecondsSinceEpoch(1000001, true),
                 DateTime::fromMicrosecondsSinceEpoch(2000000, true), true};
    EXPECT_EQ(test::keysOf(n.toMap()), test::split("id,connectionId,title,body,createdAt,updatedAt,pinned"));
    EXPECT_EQ(Note::fromMap(n.toMap()), n);
    Note loose = n;
    loose.connectionId.reset();
    EXPECT_EQ(test::keysOf(loose.toMap()), test::split("id,title,body,createdAt,updatedAt,pinned"));
    // Local times are written in UTC.
    Note local = n;
    local.createdAt = n.createdAt.toLocal();
    EXPECT_EQ(test::at(local.toMap(), "createdAt"), BoxValue(u"1970-01-01T00:00:01.000001Z"_s));

    const DateTime before = DateTime::nowUtc();
    using N = Note;
    test::runReaderCases<N>(n.toMap(), {
        {"title absent", "title", kAbsent, [](const N &x) { return x.title.isEmpty(); }},
        {"pinned text", "pinned", "yes", [](const N &x) { return !x.pinned; }},
        {"id number", "id", 3, {}},
        {"connectionId number", "connectionId", 3, [](const N &x) { return !x.connectionId; }},
        {"body number", "body", 3, [](const N &x) { return x.body.isEmpty(); }},
        {"createdAt bad", "createdAt", "x", [&](const N &x) { return x.createdAt >= before && x.createdAt.isUtc(); }},
        {"updatedAt absent", "updatedAt", kAbsent, [&](const N &x) { return x.updatedAt >= before; }},
    });
}

TEST(JournalEntryRecordTest, RoundTripsAndReadsKeys) {
    const JournalEntry e{u"e1"_s, u"c1"_s, DateTime::fromMillisecondsSinceEpoch(5000, true), JournalKind::sftpRename,
                         u"/a → /b"_s, {{u"from"_s, u"/a"_s}, {u"to"_s, u"/b"_s}}};
    EXPECT_EQ(test::keysOf(e.toMap()), test::split("id,connectionId,at,kind,text,meta"));
    EXPECT_EQ(test::keysOf(test::at(e.toMap(), "meta").toMap()), test::split("from,to"));
    EXPECT_EQ(JournalEntry::fromMap(e.toMap()), e);
    const JournalEntry bare{u"e2"_s, std::nullopt, DateTime::fromMillisecondsSinceEpoch(0, true), JournalKind::manual,
                            u"x"_s, {}};
    EXPECT_EQ(test::keysOf(bare.toMap()), test::split("id,at,kind,text"));

    using J = JournalEntry;
    test::runReaderCases<J>(e.toMap(), {
        {"kind unknown", "kind", "somethingElse", [](const J &x) { return x.kind == JournalKind::manual; }},
        {"kind number", "kind", 4, [](const J &x) { return x.kind == JournalKind::manual; }},
        {"meta mixed", "meta", BoxMap{{"a", "1"}, {"b", 2}},
         [](const J &x) { return x.meta == JournalMeta{{u"a"_s, u"1"_s}}; }},
        {"meta text", "meta", "x", [](const J &x) { return x.meta.isEmpty(); }},
        {"text number", "text", 1, [](const J &x) { return x.text.isEmpty(); }},
        {"id absent", "id", kAbsent, {}},
        {"connectionId number", "connectionId", 1, [](const J &x) { return !x.connectionId; }},
    });
}

TEST(JournalEntryRecordTest, GroupsEveryKind) {
    const struct {
        JournalKind kind;
        JournalGroup group;
    } cases[] = {
        {JournalKind::manual, JournalGroup::manual},           {JournalKind::sftpSave, JournalGroup::files},
        {JournalKind::sftpChmod, JournalGroup::files},         {JournalKind::sqlWrite, JournalGroup::database},
        {JournalKind::snippetRun, JournalGroup::automation},   {JournalKind::historyRun, JournalGroup::automation},
        {JournalKind::tunnelOpen, JournalGroup::network},      {JournalKind::vncOpen, JournalGroup::network},
        {JournalKind::hostKeyAccepted, JournalGroup::security}, {JournalKind::connectionEdited, JournalGroup::security},
        {JournalKind::kelpoAgentStart, JournalGroup::agents},  {JournalKind::kelpoWorkspaceClose, JournalGroup::agents},
        {JournalKind::connected, JournalGroup::session},       {JournalKind::recordingStop, JournalGroup::session},
        {JournalKind::commandTyped, JournalGroup::commands},
    };
    for (const auto &c : cases) EXPECT_EQ(journalGroupOf(c.kind), c.group) << enumName(c.kind).toStdString();
    EXPECT_EQ(enumCount<JournalKind>(), 32u);
    EXPECT_EQ(enumText(JournalGroup::commands), u"JournalGroup.commands"_s);
}

}  // namespace
}  // namespace qo
