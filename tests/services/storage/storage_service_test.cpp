#include "platform/secrets/secret_keys.h"
#include "services/storage/storage_fixture.h"

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

TEST(StorageServiceNotReadyTest, RefusesUseBeforeInit) {
    TempHome home;
    StorageService storage(std::make_shared<MemorySecretsStore>());
    EXPECT_THROW(storage.getConnections(), StorageNotReadyError);
    EXPECT_THROW(storage.notes(), StorageNotReadyError);
    EXPECT_THROW(runTask(storage.saveSettings(AppSettings())), StorageNotReadyError);
}

TEST_F(StorageTest, OpensTheFourteenBoxesInTheDocumentsFolder) {
    start();
    for (const QString &name : StorageService::kBoxNames) {
        EXPECT_TRUE(Ledra().isBoxOpen(name)) << name.toStdString();
        EXPECT_TRUE(QFile::exists(home.filePath(name + u".ledra"_s))) << name.toStdString();
    }
    EXPECT_EQ(StorageService::kBoxNames.size(), 14);
}

TEST_F(StorageTest, ListsConnectionsNewestFirstWithoutOwnMachineOrUnreadableEntries) {
    auto used = [](const char *iso, const QString &id) {
        SSHConnection c = makeConnection(id);
        c.lastUsed = DateTime::parseIso(QString::fromUtf8(iso));
        return c.toMap();
    };
    seed(u"connections"_s, u"a"_s, used("2023-01-01T00:00:00Z", u"a"_s));
    seed(u"connections"_s, u"b"_s, makeConnection(u"b"_s).toMap());
    seed(u"connections"_s, u"c"_s, used("2024-06-01T00:00:00Z", u"c"_s));
    seed(u"connections"_s, u"d"_s, used("1999-06-01T00:00:00Z", u"d"_s));
    seed(u"connections"_s, u"local-windows"_s, makeConnection(u"local-windows"_s).toMap());
    SSHConnection localShell = makeConnection(u"e"_s);
    localShell.protocol = ConnectionProtocol::local;
    seed(u"connections"_s, u"e"_s, localShell.toMap());
    seed(u"connections"_s, u"f"_s, u"not a map"_s);
    BoxMap noHost = makeConnection(u"g"_s).toMap();
    noHost.remove(BoxValue(u"host"_s));
    seed(u"connections"_s, u"g"_s, noHost);

    StorageService &s = start();
    EXPECT_EQ(idsOf(s.getConnections()), (QStringList{u"c"_s, u"a"_s, u"b"_s, u"d"_s}));
    // Own-machine entries stay in the box.
    EXPECT_TRUE(openBox(u"connections"_s)->containsKey(u"local-windows"_s));
    EXPECT_TRUE(openBox(u"connections"_s)->containsKey(u"e"_s));
}

TEST_F(StorageTest, SavesConnectionSecretsBesideTheMap) {
    StorageService &s = start();
    SSHConnection c = makeConnection(u"c1"_s);
    c.password = u"pw"_s;
    c.httpProxyPassword = u"proxy-pw"_s;
    runTask(s.saveConnection(c));
    EXPECT_EQ(secret(SecretKeys::connectionPassword(u"c1"_s)), u"pw"_s);
    EXPECT_EQ(secret(SecretKeys::connectionProxyPassword(u"c1"_s)), u"proxy-pw"_s);
    EXPECT_FALSE(openBox(u"connections"_s)->get(u"c1"_s).toMap().contains(BoxValue(u"password"_s)));
    EXPECT_EQ(runTask(s.readConnectionPassword(u"c1"_s)), u"pw"_s);
    EXPECT_EQ(runTask(s.readConnectionProxyPassword(u"c1"_s)), u"proxy-pw"_s);

    // A save without the passwords removes them.
    c.password = u""_s;
    c.httpProxyPassword.reset();
    runTask(s.saveConnection(c));
    EXPECT_EQ(secret(SecretKeys::connectionPassword(u"c1"_s)), std::nullopt);
    EXPECT_EQ(secret(SecretKeys::connectionProxyPassword(u"c1"_s)), std::nullopt);
    ASSERT_EQ(s.getConnections().size(), 1);
    EXPECT_FALSE(s.getConnections()[0].password);
}

TEST_F(StorageTest, ASecretFailureOfSaveConnectionIsRaisedAndTheEntryStays) {
    StorageService &s = start();
    SSHConnection c = makeConnection(u"c1"_s);
    c.password = u"pw"_s;
    secrets->failOnCall(1);
    EXPECT_THROW(runTask(s.saveConnection(c)), SecretStoreError);
    EXPECT_EQ(idsOf(s.getConnections()), QStringList{u"c1"_s});
}

TEST_F(StorageTest, TouchesOnlyLastUsed) {
    BoxMap stored = makeConnection(u"c1"_s).toMap();
    stored.insert(BoxValue(u"extra"_s), BoxValue(7));
    stored.insert(BoxValue(u"port"_s), BoxValue(u"bad"_s));  // not decoded, so not refused either
    seed(u"connections"_s, u"c1"_s, stored);
    StorageService &s = start();
    const DateTime when = DateTime::fromMillisecondsSinceEpoch(1714557600000, true);
    runTask(s.touchLastUsed(u"c1"_s, when));
    const BoxMap after = openBox(u"connections"_s)->get(u"c1"_s).toMap();
    EXPECT_EQ(after.value(BoxValue(u"lastUsed"_s)), BoxValue(u"2024-05-01T10:00:00.000Z"_s));
    EXPECT_EQ(after.value(BoxValue(u"extra"_s)), BoxValue(7));
    EXPECT_EQ(after.value(BoxValue(u"port"_s)), BoxValue(u"bad"_s));

    const qsizetype before = openBox(u"connections"_s)->length();
    runTask(s.touchLastUsed(u"unknown"_s, when));
    EXPECT_EQ(openBox(u"connections"_s)->length(), before);
    EXPECT_FALSE(openBox(u"connections"_s)->containsKey(u"unknown"_s));
}

TEST_F(StorageTest, DeletesAConnectionWithItsNotesJournalAndSecrets) {
    StorageService &s = start();
    const struct {
        QString id;
        bool saved;
        QString expectedTitle;
    } cases[] = {{u"c1"_s, true, u"web — logs"_s}, {u"gone"_s, false, u"gone — logs"_s}};
    for (const auto &c : cases) {
        if (c.saved) runTask(s.saveConnection(makeConnection(c.id, u"web"_s)));
        for (const char *suffix : {":password", ":proxyPassword", ":wgPrivateKey"}) {
            runTask(secrets->write(u"conn:"_s + c.id + QString::fromUtf8(suffix), u"x"_s));
        }
        runTask(s.notes().saveNote(Note{u"n-"_s + c.id, c.id, u"logs"_s, u""_s, clock.nowUtc(), clock.nowUtc(), false}));
        runTask(s.notes().addJournal(JournalEntry{u"j-"_s + c.id, c.id, clock.nowUtc(), JournalKind::manual, u"t"_s, {}}));

        runTask(s.deleteConnection(c.id));
        EXPECT_FALSE(openBox(u"connections"_s)->containsKey(c.id));
        EXPECT_EQ(secret(SecretKeys::connectionPassword(c.id)), std::nullopt);
        EXPECT_EQ(secret(SecretKeys::connectionProxyPassword(c.id)), std::nullopt);
        EXPECT_EQ(secret(SecretKeys::connectionWgPrivateKey(c.id)), std::nullopt);
        const auto note = s.notes().noteById(u"n-"_s + c.id);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->connectionId, std::nullopt);
        EXPECT_EQ(note->title, c.expectedTitle);
        EXPECT_TRUE(s.notes().journal(JournalScope::connection(c.id), JournalGroupSet::all()).isEmpty());
    }
}

SSHKeyPair makeKey(const QString &id) {
    return SSHKeyPair{id, u"key "_s + id, u"ssh-ed25519 AAAA"_s, std::nullopt, u"ed25519"_s, std::nullopt,
                      DateTime::fromMillisecondsSinceEpoch(0, true), SshKeySource::imported};
}

TEST_F(StorageTest, KeepsKeysAndTheirPrivateHalves) {
    seed(u"ssh_keys"_s, u"local-mac-key"_s, makeKey(u"local-mac-key"_s).toMap());
    seed(u"ssh_keys"_s, u"broken"_s, BoxMap{{"id", 5}});
    StorageService &s = start();
    SSHKeyPair k = makeKey(u"k1"_s);
    k.privateKey = u"-----BEGIN OPENSSH PRIVATE KEY-----"_s;
    runTask(s.saveKey(k));

    EXPECT_EQ(idsOf(s.getKeys()), QStringList{u"k1"_s});
    EXPECT_TRUE(s.getKey(u"local-mac-key"_s));
    EXPECT_FALSE(s.getKey(u"none"_s));
    EXPECT_THROW(s.getKey(u"broken"_s), RecordFormatError);
    EXPECT_FALSE(s.getKeys()[0].privateKey);
    EXPECT_EQ(runTask(s.getKeyWithPrivate(u"k1"_s))->privateKey, k.privateKey);
    EXPECT_EQ(runTask(s.getKeyWithPrivate(u"none"_s)), std::nullopt);

    k.privateKey.reset();
    runTask(s.saveKey(k));
    EXPECT_EQ(secret(SecretKeys::keyPrivate(u"k1"_s)), std::nullopt);
    runTask(secrets->write(SecretKeys::keyPrivate(u"k1"_s), u"again"_s));
    runTask(s.deleteKey(u"k1"_s));
    EXPECT_FALSE(s.getKey(u"k1"_s));
    EXPECT_EQ(secret(SecretKeys::keyPrivate(u"k1"_s)), std::nullopt);
}

KnownHost makeHost(const QString &host, qint64 port, const QString &fingerprint = u"MD5:aa"_s) {
    return KnownHost{host, port, u"ssh-ed25519"_s, fingerprint, DateTime::fromMillisecondsSinceEpoch(0, true),
                     std::nullopt};
}

TEST_F(StorageTest, KeepsOneKnownHostPerHostAndPort) {
    seed(u"known_hosts"_s, u"bad:22"_s, BoxMap{{"host", "bad"}, {"port", "22"}});
    StorageService &s = start();
    runTask(s.saveKnownHost(makeHost(u"beta"_s, 22)));
    runTask(s.saveKnownHost(makeHost(u"Alpha"_s, 22)));
    runTask(s.saveKnownHost(makeHost(u"beta"_s, 2222)));
    runTask(s.saveKnownHost(makeHost(u"beta"_s, 22, u"MD5:bb"_s)));
    QStringList keys;
    for (const KnownHost &h : s.getKnownHosts()) keys << h.key();
    // Code-unit order: upper-case letters come first.
    EXPECT_EQ(keys.mid(0, 1), QStringList{u"Alpha:22"_s});
    EXPECT_EQ(keys.size(), 3);
    EXPECT_EQ(s.getKnownHost(u"beta"_s, 22)->fingerprint, u"MD5:bb"_s);
    EXPECT_FALSE(s.getKnownHost(u"beta"_s, 23));
    EXPECT_THROW(s.getKnownHost(u"bad"_s, 22), RecordFormatError);
    runTask(s.deleteKnownHost(u"beta"_s, 2222));
    EXPECT_FALSE(s.getKnownHost(u"beta"_s, 2222));
    runTask(s.clearKnownHosts());
    EXPECT_TRUE(s.getKnownHosts().isEmpty());
}

TEST_F(StorageTest, OrdersNamedListsAndSkipsUnreadableEntries) {
    seed(u"tunnels"_s, u"bad"_s, BoxMap{{"id", "bad"}, {"name", "a"}, {"localPort", "80"}, {"connectionId", "c"}});
    seed(u"custom_themes"_s, u"custom_broken"_s, [] {
        BoxMap m = builtInTheme(u"nord"_s)->toMap();
        m.remove(BoxValue(u"brightWhite"_s));
        return m;
    }());
    seed(u"custom_themes"_s, 7, builtInTheme(u"nord"_s)->toMap());
    StorageService &s = start();
    for (const char *name : {"beta", "Zulu", "alpha"}) {
        const QString n = QString::fromUtf8(name);
        runTask(s.saveTunnel(Tunnel{u"t-"_s + n, n, TunnelType::local, 80, std::nullopt, std::nullopt, u"c"_s}));
        runTask(s.saveSnippet(Snippet{u"s-"_s + n, n, u"ls"_s, std::nullopt}));
        runTask(s.saveSqlSnippet(SqlSnippet{u"q-"_s + n, n, u"SELECT 1"_s, std::nullopt}));
    }
    EXPECT_EQ(idsOf(s.getTunnels()), (QStringList{u"t-Zulu"_s, u"t-alpha"_s, u"t-beta"_s}));
    EXPECT_EQ(idsOf(s.getSnippets()), (QStringList{u"s-Zulu"_s, u"s-alpha"_s, u"s-beta"_s}));
    EXPECT_EQ(idsOf(s.getSqlSnippets()), (QStringList{u"q-alpha"_s, u"q-beta"_s, u"q-Zulu"_s}));
    runTask(s.deleteTunnel(u"t-beta"_s));
    runTask(s.deleteSnippet(u"s-beta"_s));
    runTask(s.deleteSqlSnippet(u"q-beta"_s));
    EXPECT_EQ(s.getTunnels().size(), 2);
    EXPECT_EQ(s.getSnippets().size(), 2);
    EXPECT_EQ(s.getSqlSnippets().size(), 2);

    runTask(s.saveCustomTheme(u"custom_1"_s, *builtInTheme(u"dracula"_s)));
    const ThemesById themes = s.getCustomThemes();
    ASSERT_EQ(themes.size(), 1);
    EXPECT_EQ(themes[0].first, u"custom_1"_s);
    runTask(s.deleteCustomTheme(u"custom_1"_s));
    EXPECT_TRUE(s.getCustomThemes().isEmpty());

    auto upload = [](const QString &id, qint64 ms) {
        return SftpUploadEntry{id, u"c"_s, u"/l"_s, 0, 0, u"/r"_s, DateTime::fromMillisecondsSinceEpoch(ms, true),
                               std::nullopt, std::nullopt};
    };
    runTask(s.saveSftpUpload(upload(u"u1"_s, 1000)));
    runTask(s.saveSftpUpload(upload(u"u2"_s, 3000)));
    runTask(s.saveSftpUpload(upload(u"u3"_s, 2000)));
    EXPECT_EQ(idsOf(s.getSftpUploads()), (QStringList{u"u2"_s, u"u3"_s, u"u1"_s}));
    runTask(s.deleteSftpUpload(u"u2"_s));
    EXPECT_EQ(idsOf(s.getSftpUploads()), (QStringList{u"u3"_s, u"u1"_s}));
}

TEST_F(StorageTest, KeepsWireGuardKeysInTheSecretStore) {
    StorageService &s = start();
    WireGuardProfile p;
    p.endpoint = u"vpn:51820"_s;
    p.presharedKey = u"psk"_s;
    runTask(s.saveWireguardProfile(WireGuardProfileEntity{u"w1"_s, u"office"_s, p}, u"priv"_s));
    EXPECT_FALSE(openBox(u"wireguard_profiles"_s)->get(u"w1"_s).toMap().value(BoxValue(u"profile"_s)).toMap().contains(
        BoxValue(u"presharedKey"_s)));
    EXPECT_EQ(secret(SecretKeys::wgProfilePreshared(u"w1"_s)), u"psk"_s);

    // A rename saves the listed entity, which carries no preshared key: the stored one stays.
    const WireGuardProfileEntity listed = s.getWireguardProfiles().at(0);
    EXPECT_FALSE(listed.profile.presharedKey);
    runTask(s.saveWireguardProfile(listed.copyWith(u"home"_s), u"priv"_s));
    const auto withPrivate = runTask(s.getWireguardProfileWithPrivate(u"w1"_s));
    ASSERT_TRUE(withPrivate);
    EXPECT_EQ(withPrivate->entity.name, u"home"_s);
    EXPECT_EQ(withPrivate->entity.profile.presharedKey, u"psk"_s);
    EXPECT_EQ(withPrivate->privateKey, u"priv"_s);

    // Saved without a private key: the entity comes back without one.
    runTask(s.saveWireguardProfile(listed, std::nullopt));
    EXPECT_EQ(runTask(s.getWireguardProfileWithPrivate(u"w1"_s))->privateKey, std::nullopt);
    EXPECT_EQ(runTask(s.getWireguardProfileWithPrivate(u"none"_s)), std::nullopt);

    runTask(s.deleteWireguardProfile(u"w1"_s));
    EXPECT_FALSE(s.getWireguardProfile(u"w1"_s));
    EXPECT_EQ(secret(SecretKeys::wgProfilePreshared(u"w1"_s)), std::nullopt);
    EXPECT_EQ(secret(SecretKeys::wgProfilePrivate(u"w1"_s)), std::nullopt);
}

TEST_F(StorageTest, ReadsAPresharedKeyFromAnOlderMap) {
    seed(u"wireguard_profiles"_s, u"w1"_s,
         BoxMap{{"id", "w1"}, {"name", "old"}, {"profile", BoxMap{{"endpoint", "e"}, {"presharedKey", "old-psk"}}}});
    StorageService &s = start();
    const auto found = runTask(s.getWireguardProfileWithPrivate(u"w1"_s));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->entity.profile.presharedKey, u"old-psk"_s);
    // The next save moves it to the secret store.
    runTask(s.saveWireguardProfile(found->entity, found->privateKey));
    EXPECT_EQ(secret(SecretKeys::wgProfilePreshared(u"w1"_s)), u"old-psk"_s);
    EXPECT_FALSE(openBox(u"wireguard_profiles"_s)->get(u"w1"_s).toMap().value(BoxValue(u"profile"_s)).toMap().contains(
        BoxValue(u"presharedKey"_s)));
}

TEST_F(StorageTest, ReadsAndSavesSettings) {
    StorageService &s = start();
    EXPECT_EQ(s.getSettings(), AppSettings());
    EXPECT_FALSE(openBox(u"settings"_s)->containsKey(u"app_settings"_s));
    AppSettings changed;
    changed.fontSize = 18;
    runTask(s.saveSettings(changed));
    EXPECT_EQ(s.getSettings(), changed);
    runTask(openBox(u"settings"_s)->put(u"app_settings"_s, u"oops"_s));
    EXPECT_THROW(s.getSettings(), RecordFormatError);
}

TEST_F(StorageTest, KeepsCommandAndPathHistories) {
    StorageService &s = start();
    runTask(s.addCommand(u"ls"_s));
    runTask(s.addCommand(u"pwd"_s));
    runTask(s.addCommand(u"ls"_s));
    EXPECT_EQ(s.getCommandHistory(), (QStringList{u"ls"_s, u"pwd"_s}));
    for (int i = 0; i < 500; ++i) runTask(s.addCommand(u"cmd %1"_s.arg(i)));
    const QStringList commands = s.getCommandHistory();
    EXPECT_EQ(commands.size(), 500);
    EXPECT_EQ(commands.first(), u"cmd 499"_s);
    EXPECT_FALSE(commands.contains(u"pwd"_s));
    EXPECT_FALSE(commands.contains(u"ls"_s));

    runTask(s.addMultitailLogPath(u"  /var/log/syslog \n"_s));
    runTask(s.addMultitailLogPath(u"   "_s));
    EXPECT_EQ(s.getMultitailLogHistory(), QStringList{u"/var/log/syslog"_s});
    for (int i = 0; i < 31; ++i) runTask(s.addSqliteDbPath(u"/db/%1.sqlite"_s.arg(i)));
    EXPECT_EQ(s.getSqliteDbHistory().size(), 30);
    EXPECT_EQ(s.getSqliteDbHistory().first(), u"/db/30.sqlite"_s);
    EXPECT_EQ(s.getMultitailLogHistory().size(), 1);

    // A stored history that is not a list of texts raises when read, and so does adding to it.
    runTask(openBox(u"command_history"_s)->put(u"commands"_s, u"ls"_s));
    EXPECT_THROW(s.getCommandHistory(), RecordFormatError);
    EXPECT_THROW(runTask(s.addCommand(u"x"_s)), RecordFormatError);
    runTask(openBox(u"command_history"_s)->put(u"commands"_s, QList<BoxValue>{u"ls"_s, 5}));
    EXPECT_THROW(s.getCommandHistory(), RecordFormatError);
}

TEST_F(StorageTest, KeepsSqlHistoriesPerDatabase) {
    StorageService &s = start();
    runTask(s.addSqlHistory(u"db1"_s, u" SELECT 1 "_s));
    clock.advance(1000);
    runTask(s.addSqlHistory(u"db1"_s, u"SELECT 2"_s));
    clock.advance(1000);
    runTask(s.addSqlHistory(u"db1"_s, u"SELECT 1"_s));
    runTask(s.addSqlHistory(u"db1"_s, u"  "_s));
    runTask(s.addSqlHistory(u"db2"_s, u"SELECT 3"_s));
    const QList<SqlHistoryEntry> h = s.getSqlHistory(u"db1"_s);
    ASSERT_EQ(h.size(), 2);
    EXPECT_EQ(h[0], (SqlHistoryEntry{u"SELECT 1"_s, clock.nowUtc().millisecondsSinceEpoch()}));
    EXPECT_EQ(h[1].sql, u"SELECT 2"_s);
    EXPECT_TRUE(openBox(u"command_history"_s)->containsKey(u"sqlq:db1"_s));
    for (int i = 0; i < 60; ++i) runTask(s.addSqlHistory(u"db1"_s, u"SELECT %1"_s.arg(i + 10)));
    EXPECT_EQ(s.getSqlHistory(u"db1"_s).size(), 50);
    runTask(s.clearSqlHistory(u"db1"_s));
    EXPECT_TRUE(s.getSqlHistory(u"db1"_s).isEmpty());
    EXPECT_EQ(s.getSqlHistory(u"db2"_s).size(), 1);
}

// A stored null is no record: the single look-ups give none, as for an absent key.
TEST_F(StorageTest, AStoredNullReadsAsNone) {
    seed(u"ssh_keys"_s, u"k0"_s, BoxValue());
    seed(u"known_hosts"_s, u"h:22"_s, BoxValue());
    seed(u"wireguard_profiles"_s, u"w0"_s, BoxValue());
    StorageService &s = start();
    EXPECT_EQ(s.getKey(u"k0"_s), std::nullopt);
    EXPECT_EQ(runTask(s.getKeyWithPrivate(u"k0"_s)), std::nullopt);
    EXPECT_EQ(s.getKnownHost(u"h"_s, 22), std::nullopt);
    EXPECT_EQ(s.getWireguardProfile(u"w0"_s), std::nullopt);
    EXPECT_EQ(runTask(s.getWireguardProfileWithPrivate(u"w0"_s)), std::nullopt);
}

// Typed commands and SQL statements are stored with the journal's redaction, so a password on a
// command line never reaches the history file; entries and their order are otherwise as before.
TEST_F(StorageTest, HistoriesKeepNoPasswordTypedOnACommandLine) {
    StorageService &s = start();
    runTask(s.addCommand(u"mysql -uroot -pS3cret-a db"_s));
    runTask(s.addCommand(u"PGPASSWORD=S3cret-b psql -h db"_s));
    runTask(s.addCommand(u"ls"_s));
    EXPECT_EQ(s.getCommandHistory(),
              (QStringList{u"ls"_s, u"PGPASSWORD=••• psql -h db"_s, u"mysql -uroot -p••• db"_s}));
    // The same command with another password is the same entry, moved to the front.
    runTask(s.addCommand(u"mysql -uroot -pS3cret-c db"_s));
    EXPECT_EQ(s.getCommandHistory(),
              (QStringList{u"mysql -uroot -p••• db"_s, u"ls"_s, u"PGPASSWORD=••• psql -h db"_s}));

    runTask(s.addSqlHistory(u"db1"_s, u" CREATE USER 'bob'@'%' IDENTIFIED BY 'S3cret-d'; "_s));
    runTask(s.addSqlHistory(u"db1"_s, u"SELECT 1"_s));
    const QList<SqlHistoryEntry> sql = s.getSqlHistory(u"db1"_s);
    ASSERT_EQ(sql.size(), 2);
    EXPECT_EQ(sql[0].sql, u"SELECT 1"_s);
    EXPECT_EQ(sql[1].sql, u"CREATE USER 'bob'@'%' IDENTIFIED BY '•••';"_s);

    QFile file(home.filePath(u"command_history.ledra"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("S3cret"));
}

TEST_F(StorageTest, KeepsMetaValuesAndRecentTools) {
    StorageService &s = start();
    EXPECT_TRUE(s.getMeta(u"local_terminal_shell"_s).isNull());
    runTask(s.putMeta(u"local_terminal_shell"_s, u"pwsh"_s));
    EXPECT_EQ(s.getMeta(u"local_terminal_shell"_s), BoxValue(u"pwsh"_s));
    EXPECT_TRUE(s.getRecentToolIds().isEmpty());
    runTask(s.saveRecentToolIds({u"ping"_s, u"jwt"_s}));
    EXPECT_EQ(s.getRecentToolIds(), (QStringList{u"ping"_s, u"jwt"_s}));
    runTask(openBox(u"meta"_s)->put(u"recent_tool_ids"_s, QList<BoxValue>{u"ping"_s, 3}));
    EXPECT_EQ(s.getRecentToolIds(), QStringList{u"ping"_s});
}

}  // namespace
}  // namespace qo::test
