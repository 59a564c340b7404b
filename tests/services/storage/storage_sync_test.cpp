#include "platform/secrets/secret_keys.h"
#include "services/storage/storage_fixture.h"

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

class StorageSyncTest : public StorageTest {
protected:
    Note note(const QString &id, std::optional<QString> connection) {
        return Note{id, connection, u"t"_s, u""_s, clock.nowUtc(), clock.nowUtc(), false};
    }
    JournalEntry entry(const QString &id, std::optional<QString> connection) {
        return JournalEntry{id, connection, clock.nowUtc(), JournalKind::manual, u"t"_s, {}};
    }
    SSHKeyPair key(const QString &id) {
        return SSHKeyPair{id, id, u""_s, std::nullopt, u"rsa"_s, std::nullopt, clock.nowUtc(), SshKeySource::imported};
    }

    // A local data set with own-machine records beside ordinary ones.
    void seedLocalData(StorageService &s) {
        SSHConnection mac = makeConnection(u"local-mac"_s);
        mac.password = u"mac-pw"_s;
        runTask(s.saveConnection(mac));
        SSHConnection old = makeConnection(u"old"_s);
        old.password = u"old-pw"_s;
        runTask(s.saveConnection(old));
        runTask(s.saveConnection(makeConnection(u"c1"_s)));
        runTask(secrets->write(SecretKeys::connectionPassword(u"c1"_s), u"c1-pw"_s));
        runTask(s.saveKey(key(u"local-mac-key"_s)));
        runTask(s.saveKey(key(u"old-key"_s)));
        runTask(s.saveTunnel(Tunnel{u"t-old"_s, u"t"_s, TunnelType::local, 1, std::nullopt, std::nullopt, u"old"_s}));
        runTask(s.notes().saveNote(note(u"n-mac"_s, u"local-mac"_s)));
        runTask(s.notes().saveNote(note(u"n-old"_s, u"old"_s)));
        runTask(s.notes().addJournal(entry(u"j-win"_s, u"local-windows"_s)));
        runTask(s.notes().addJournal(entry(u"j-old"_s, u"old"_s)));
        runTask(s.notes().addJournal(entry(u"j-none"_s, std::nullopt)));
    }

    SyncData incoming() {
        SyncData d;
        d.connections = {makeConnection(u"c1"_s, u"from sync"_s), makeConnection(u"c2"_s),
                         makeConnection(u"local-windows"_s)};
        d.connectionPasswords = {{u"c2"_s, u"c2-pw"_s}, {u"c1"_s, u""_s}};
        d.keys = {key(u"k2"_s), key(u"local-mac-key"_s)};
        d.keyPrivates = {{u"k2"_s, u"PEM2"_s}};
        d.tunnels = {Tunnel{u"t-new"_s, u"t"_s, TunnelType::dynamic, 1080, std::nullopt, std::nullopt, u"c2"_s}};
        d.snippets = {Snippet{u"s1"_s, u"s"_s, u"ls"_s, std::nullopt}};
        d.knownHosts = {KnownHost{u"h"_s, 22, u"ssh-rsa"_s, u"MD5:aa"_s, clock.nowUtc(), std::nullopt}};
        d.customThemes = {{u"custom_1"_s, *builtInTheme(u"nord"_s)}};
        WireGuardProfile p;
        p.presharedKey = u"psk"_s;
        d.wireguardProfiles = {WireGuardProfileEntity{u"w1"_s, u"wg"_s, p}};
        d.notes = {note(u"n-new"_s, u"c2"_s), note(u"n-sneaky"_s, u"local-mac"_s)};
        d.journal = {entry(u"j-new"_s, u"c2"_s)};
        d.settings.fontSize = 20;
        return d;
    }

    // Everything a restore must bring back, as plain values.
    QList<BoxEntries> boxContents() {
        QList<BoxEntries> out;
        for (const QString &name : StorageService::kBoxNames) {
            BoxEntries entries;
            const BoxPtr b = openBox(name);
            const QList<BoxKey> keys = b->keys();
            const QList<BoxValue> values = b->values();
            for (qsizetype i = 0; i < keys.size(); ++i) entries.append({keys[i], values[i]});
            out.append(entries);
        }
        return out;
    }
};

TEST_F(StorageSyncTest, ExportsTheDataSetWithoutOwnMachineRecords) {
    StorageService &s = start();
    seedLocalData(s);
    runTask(s.saveConnection(makeConnection(u"c-empty"_s)));
    runTask(secrets->write(SecretKeys::connectionPassword(u"c-empty"_s), u""_s));
    runTask(secrets->write(SecretKeys::keyPrivate(u"old-key"_s), u"PEM"_s));
    const SyncExport e = runTask(s.exportForSync());
    EXPECT_EQ(idsOf(e.connections).size(), 3);
    EXPECT_FALSE(idsOf(e.connections).contains(u"local-mac"_s));
    EXPECT_EQ(secretFor(e.connectionPasswords, u"old"_s), u"old-pw"_s);
    EXPECT_EQ(secretFor(e.connectionPasswords, u"c1"_s), u"c1-pw"_s);
    EXPECT_EQ(secretFor(e.connectionPasswords, u"c-empty"_s), std::nullopt);
    EXPECT_EQ(secretFor(e.connectionPasswords, u"local-mac"_s), std::nullopt);
    EXPECT_EQ(idsOf(e.keys), QStringList{u"old-key"_s});
    EXPECT_EQ(e.keyPrivates, (SecretsById{{u"old-key"_s, u"PEM"_s}}));
    EXPECT_EQ(idsOf(e.notes), QStringList{u"n-old"_s});
    EXPECT_EQ(idsOf(e.journal).size(), 2);
    EXPECT_FALSE(idsOf(e.journal).contains(u"j-win"_s));
    EXPECT_EQ(idsOf(e.tunnels), QStringList{u"t-old"_s});
    EXPECT_EQ(e.settings, AppSettings());
}

TEST_F(StorageSyncTest, AppliesASnapshotKeepingTheOwnMachine) {
    StorageService &s = start();
    seedLocalData(s);
    const BoxValue macBefore = openBox(u"connections"_s)->get(u"local-mac"_s);
    runTask(s.applySync(incoming()));

    EXPECT_EQ(openBox(u"connections"_s)->get(u"local-mac"_s), macBefore);
    EXPECT_FALSE(openBox(u"connections"_s)->containsKey(u"old"_s));
    EXPECT_FALSE(openBox(u"connections"_s)->containsKey(u"local-windows"_s));
    QStringList ids = idsOf(s.getConnections());
    ids.sort();
    EXPECT_EQ(ids, (QStringList{u"c1"_s, u"c2"_s}));
    EXPECT_TRUE(s.getKey(u"local-mac-key"_s));
    EXPECT_EQ(idsOf(s.getKeys()), QStringList{u"k2"_s});
    EXPECT_EQ(idsOf(s.getTunnels()), QStringList{u"t-new"_s});
    EXPECT_EQ(idsOf(s.getSnippets()), QStringList{u"s1"_s});
    EXPECT_EQ(s.getKnownHosts().size(), 1);
    EXPECT_EQ(s.getCustomThemes().at(0).first, u"custom_1"_s);
    EXPECT_EQ(idsOf(s.getWireguardProfiles()), QStringList{u"w1"_s});
    EXPECT_EQ(s.getSettings().fontSize, 20.0);

    // Secrets: written when given, never deleted; an empty one keeps what was stored.
    EXPECT_EQ(secret(SecretKeys::connectionPassword(u"c2"_s)), u"c2-pw"_s);
    EXPECT_EQ(secret(SecretKeys::connectionPassword(u"c1"_s)), u"c1-pw"_s);
    EXPECT_EQ(secret(SecretKeys::connectionPassword(u"old"_s)), u"old-pw"_s);
    EXPECT_EQ(secret(SecretKeys::keyPrivate(u"k2"_s)), u"PEM2"_s);
    EXPECT_EQ(secret(SecretKeys::wgProfilePreshared(u"w1"_s)), u"psk"_s);

    QStringList notes = idsOf(s.notes().notes());
    notes.sort();
    EXPECT_EQ(notes, (QStringList{u"n-mac"_s, u"n-new"_s}));
    QStringList journal = idsOf(s.notes().journal(JournalScope::all(), JournalGroupSet::all()));
    journal.sort();
    EXPECT_EQ(journal, (QStringList{u"j-new"_s, u"j-win"_s}));
}

TEST_F(StorageSyncTest, AVersionOneSnapshotKeepsNotesAndJournal) {
    StorageService &s = start();
    seedLocalData(s);
    SyncData d = incoming();
    d.version = 1;
    runTask(s.applySync(d));
    QStringList notes = idsOf(s.notes().notes());
    notes.sort();
    EXPECT_EQ(notes, (QStringList{u"n-mac"_s, u"n-old"_s}));
    EXPECT_EQ(s.notes().journal(JournalScope::all(), JournalGroupSet::all()).size(), 3);
}

TEST_F(StorageSyncTest, AFailedBoxWriteLeavesTheDataSetAsItWas) {
    StorageService &s = start();
    seedLocalData(s);
    const QList<BoxEntries> before = boxContents();
    const QHash<QString, QString> secretsBefore = secrets->entries();
    SyncData d = incoming();
    // The snippets box is written after connections, keys and tunnels were replaced; this key is too
    // long for the box store.
    d.snippets.append(Snippet{QString(300, u's'), u"s"_s, u"ls"_s, std::nullopt});
    EXPECT_ANY_THROW(runTask(s.applySync(d)));
    EXPECT_EQ(boxContents(), before);
    EXPECT_EQ(secrets->entries(), secretsBefore);
    EXPECT_EQ(s.notes().journalCount(u"old"_s), 1);
}

TEST_F(StorageSyncTest, AFailedSecretWriteLeavesTheDataSetAsItWas) {
    StorageService &s = start();
    seedLocalData(s);
    const QList<BoxEntries> before = boxContents();
    const QHash<QString, QString> secretsBefore = secrets->entries();
    SyncData d = incoming();
    d.connectionPasswords.append({u"c1"_s, u"new-c1-pw"_s});
    d.connectionPasswords.removeAt(1);
    // Four reads of the old values, then the writes: the third write (the key's) fails after two
    // passwords were replaced.
    secrets->failOnCall(7);
    EXPECT_THROW(runTask(s.applySync(d)), SecretStoreError);
    EXPECT_EQ(boxContents(), before);
    EXPECT_EQ(secrets->entries(), secretsBefore);
    EXPECT_EQ(idsOf(s.notes().journal(JournalScope::all(), JournalGroupSet::all())).size(), 3);
}

}  // namespace
}  // namespace qo::test
