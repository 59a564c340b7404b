#include "services/storage/sync_snapshot.h"

#include "models/records/record_cases.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;

SyncSnapshot fullSnapshot() {
    SyncSnapshot s;
    s.updatedAt = DateTime::fromMicrosecondsSinceEpoch(1714557600123456, true);
    s.deviceName = u"laptop"_s;
    SSHConnection c;
    c.id = u"c1"_s;
    c.name = u"web"_s;
    c.host = u"h"_s;
    c.username = u"u"_s;
    c.lastUsed = DateTime::fromMillisecondsSinceEpoch(5, true);
    s.connections = {c};
    s.connectionPasswords = {{u"c1"_s, u"pä\"ss"_s}};
    s.keys = {SSHKeyPair{u"k1"_s, u"k"_s, u"ssh-ed25519 AAAA"_s, std::nullopt, u"ed25519"_s, u"SHA256:x"_s,
                         DateTime::fromMillisecondsSinceEpoch(0, true), SshKeySource::imported}};
    s.keyPrivates = {{u"k1"_s, u"-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----\n"_s}};
    s.tunnels = {Tunnel{u"t1"_s, u"db"_s, TunnelType::local, 5432, u"db"_s, 5432, u"c1"_s}};
    s.snippets = {Snippet{u"s1"_s, u"s"_s, u"ls"_s, u"d"_s}};
    s.knownHosts = {KnownHost{u"h"_s, 22, u"ssh-ed25519"_s, u"MD5:aa"_s, DateTime::fromMillisecondsSinceEpoch(1, true),
                              std::nullopt}};
    s.customThemes = {*builtInTheme(u"nord"_s)};
    s.customThemeIds = QStringList{u"custom_1"_s};
    WireGuardProfile p;
    p.endpoint = u"vpn:1"_s;
    p.mtu = 1400;
    s.wireguardProfiles = {WireGuardProfileEntity{u"w1"_s, u"office"_s, p}};
    s.notes = {Note{u"n1"_s, u"c1"_s, u"t"_s, u"- [ ] x"_s, DateTime::fromMillisecondsSinceEpoch(1, true),
                    DateTime::fromMillisecondsSinceEpoch(2, true), true}};
    s.journal = {JournalEntry{u"j1"_s, u"c1"_s, DateTime::fromMillisecondsSinceEpoch(3, true), JournalKind::sftpRename,
                              u"/a → /b"_s, {{u"from"_s, u"/a"_s}, {u"to"_s, u"/b"_s}}}};
    s.settings.fontSize = 16;
    s.settings.journalGroupsOff = {};
    return s;
}

void expectSameRecords(const SyncSnapshot &a, const SyncSnapshot &b) {
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.updatedAt, b.updatedAt);
    EXPECT_EQ(a.deviceName, b.deviceName);
    EXPECT_EQ(a.connections, b.connections);
    EXPECT_EQ(a.connectionPasswords, b.connectionPasswords);
    EXPECT_EQ(a.keys, b.keys);
    EXPECT_EQ(a.keyPrivates, b.keyPrivates);
    EXPECT_EQ(a.tunnels, b.tunnels);
    EXPECT_EQ(a.snippets, b.snippets);
    EXPECT_EQ(a.knownHosts, b.knownHosts);
    EXPECT_EQ(a.customThemes, b.customThemes);
    EXPECT_EQ(a.customThemeIds, b.customThemeIds);
    EXPECT_EQ(a.wireguardProfiles, b.wireguardProfiles);
    EXPECT_EQ(a.notes, b.notes);
    EXPECT_EQ(a.journal, b.journal);
    EXPECT_EQ(a.settings, b.settings);
}

TEST(SyncSnapshotTest, RoundTripsThroughBytesWithSecrets) {
    const SyncSnapshot s = fullSnapshot();
    const QByteArray bytes = s.toBytes();
    expectSameRecords(SyncSnapshot::fromBytes(bytes), s);
    // Compact JSON with the keys in document order.
    EXPECT_TRUE(bytes.startsWith(R"({"version":2,"updatedAt":"2024-05-01T10:00:00.123456Z","deviceName":"laptop","connections":[{"id":"c1")"));
    EXPECT_FALSE(bytes.contains("\n"));
    EXPECT_EQ(test::keysOf(s.toJson()),
              test::split("version,updatedAt,deviceName,connections,connectionPasswords,keys,keyPrivates,tunnels,"
                          "snippets,knownHosts,customThemes,customThemeIds,wireguardProfiles,notes,journal,settings"));
    SyncSnapshot withoutIds = s;
    withoutIds.customThemeIds.reset();
    EXPECT_FALSE(test::keysOf(withoutIds.toJson()).contains(u"customThemeIds"_s));
}

BoxMap documentWithout(const char *key) {
    BoxMap doc = fullSnapshot().toJson();
    doc.remove(BoxValue(QString::fromUtf8(key)));
    return doc;
}

TEST(SyncSnapshotTest, RefusesNewerVersions) {
    BoxMap doc = fullSnapshot().toJson();
    doc.insert(BoxValue(u"version"_s), BoxValue(3));
    try {
        SyncSnapshot::fromJson(doc);
        FAIL() << "read a version 3 document";
    } catch (const SnapshotFormatError &e) {
        EXPECT_EQ(e.message(), u"Snapshot version 3 is newer than supported (2). Update the app to import this backup."_s);
    }
    EXPECT_EQ(SyncSnapshot::fromJson(documentWithout("version")).version, 1);
    doc.insert(BoxValue(u"version"_s), BoxValue(0));
    EXPECT_EQ(SyncSnapshot::fromJson(doc).version, 0);
}

TEST(SyncSnapshotTest, ReadsOptionalKeysAndRefusesBrokenDocuments) {
    const struct {
        const char *name;
        BoxMap doc;
        bool readable;
    } cases[] = {
        {"no notes", documentWithout("notes"), true},
        {"no journal", documentWithout("journal"), true},
        {"no customThemes", documentWithout("customThemes"), true},
        {"no wireguardProfiles", documentWithout("wireguardProfiles"), true},
        {"no customThemeIds", documentWithout("customThemeIds"), true},
        {"no deviceName", documentWithout("deviceName"), true},
        {"no connectionPasswords", documentWithout("connectionPasswords"), true},
        {"no knownHosts", documentWithout("knownHosts"), false},
        {"no connections", documentWithout("connections"), false},
        {"no settings", documentWithout("settings"), false},
        {"no updatedAt", documentWithout("updatedAt"), false},
        {"tunnel port as text", [] {
             BoxMap doc = fullSnapshot().toJson();
             BoxMap tunnel = fullSnapshot().tunnels[0].toMap();
             tunnel.insert(BoxValue(u"localPort"_s), BoxValue(u"5432"_s));
             doc.insert(BoxValue(u"tunnels"_s), BoxValue(QList<BoxValue>{tunnel}));
             return doc;
         }(), false},
        {"password not text", [] {
             BoxMap doc = fullSnapshot().toJson();
             doc.insert(BoxValue(u"connectionPasswords"_s), BoxValue(BoxMap{{"c1", 5}}));
             return doc;
         }(), false},
        {"version as text", [] {
             BoxMap doc = fullSnapshot().toJson();
             doc.insert(BoxValue(u"version"_s), BoxValue(u"2"_s));
             return doc;
         }(), false},
    };
    for (const auto &c : cases) {
        if (c.readable) {
            EXPECT_NO_THROW(SyncSnapshot::fromJson(c.doc)) << c.name;
        } else {
            EXPECT_THROW(SyncSnapshot::fromJson(c.doc), SnapshotFormatError) << c.name;
        }
    }
    const SyncSnapshot bare = SyncSnapshot::fromJson(documentWithout("notes"));
    EXPECT_TRUE(bare.notes.isEmpty());
    EXPECT_EQ(SyncSnapshot::fromJson(documentWithout("deviceName")).deviceName, u"unknown"_s);
}

TEST(SyncSnapshotTest, RefusesBadBytes) {
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"bad UTF-8", QByteArray("{\"version\":2,\"deviceName\":\"\xC3\x28\"}")},
        {"not JSON", QByteArray("{version:2}")},
        {"an array", QByteArray("[]")},
        {"empty", QByteArray()},
        {"deep nesting", QByteArray(100000, '[') + QByteArray(100000, ']')},
        {"deep nesting inside", QByteArray("{\"notes\":") + QByteArray(100, '[') + QByteArray(100, ']') + "}"},
    };
    for (const auto &c : cases) EXPECT_THROW(SyncSnapshot::fromBytes(c.bytes), SnapshotFormatError) << c.name;
}

TEST(SyncSnapshotTest, KeysThemesByIdOrByName) {
    SyncSnapshot s;
    ShellTheme a = *builtInTheme(u"nord"_s);
    ShellTheme b = *builtInTheme(u"light"_s);
    ShellTheme a2 = a.copyWith({.background = 0xFF000000u});
    s.customThemes = {a, b, a2};
    s.customThemeIds = QStringList{u"custom_1"_s, u"custom_2"_s, u"custom_3"_s};
    ThemesById byId = s.themesByKey();
    ASSERT_EQ(byId.size(), 3);
    EXPECT_EQ(byId[2].first, u"custom_3"_s);
    // Ids that do not match the themes in number: by name, a later theme replacing an earlier one.
    s.customThemeIds = QStringList{u"custom_1"_s};
    const ThemesById byName = s.themesByKey();
    ASSERT_EQ(byName.size(), 2);
    EXPECT_EQ(byName[0].first, u"Nord"_s);
    EXPECT_EQ(byName[0].second, a2);
    EXPECT_EQ(byName[1].first, u"Light"_s);
}

}  // namespace
}  // namespace qo
