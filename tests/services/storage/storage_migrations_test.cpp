// The one-shot migrations on old data seeded with the box store's own writer.
#include "core/log.h"
#include "platform/secrets/secret_keys.h"
#include "services/storage/storage_fixture.h"

#include <QFile>

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

class MigrationTest : public StorageTest {
protected:
    void SetUp() override {
        setDebugLogSink([this](const QString &line) { log << line; });
    }
    void TearDown() override { setDebugLogSink({}); }
    BoxMap stored(const QString &box, const QString &key) { return openBox(box)->get(key).toMap(); }
    bool marker(const QString &key) { return openBox(u"meta"_s)->get(key) == BoxValue(true); }

    QStringList log;
};

BoxMap oldConnection(const QString &id, const BoxValue &password) {
    BoxMap m = makeConnection(id, u"name "_s + id).toMap();
    m.insert(BoxValue(u"password"_s), password);
    return m;
}

// Whether the box's file holds the text anywhere, a superseded frame included.
bool fileHolds(const TempHome &home, const QString &box, const QString &text) {
    QFile file(home.filePath(box + u".ledra"_s));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8());
}

TEST_F(MigrationTest, MovesLegacySecretsIntoTheSecretStore) {
    seed(u"connections"_s, u"c1"_s, oldConnection(u"c1"_s, u"pw1"_s));
    seed(u"connections"_s, u"c2"_s, oldConnection(u"c2"_s, u""_s));
    seed(u"connections"_s, u"c3"_s, oldConnection(u"c3"_s, BoxValue(5)));
    BoxMap key = BoxMap{{"id", "k1"}, {"name", "k"}, {"createdAt", "2024-01-01T00:00:00.000Z"}, {"privateKey", "PEM"}};
    seed(u"ssh_keys"_s, u"k1"_s, key);
    start();

    EXPECT_EQ(secret(SecretKeys::connectionPassword(u"c1"_s)), u"pw1"_s);
    EXPECT_EQ(secret(SecretKeys::connectionPassword(u"c2"_s)), std::nullopt);
    EXPECT_EQ(secret(SecretKeys::connectionPassword(u"c3"_s)), std::nullopt);
    EXPECT_EQ(secret(SecretKeys::keyPrivate(u"k1"_s)), u"PEM"_s);
    for (const char *id : {"c1", "c2", "c3"}) {
        EXPECT_FALSE(stored(u"connections"_s, QString::fromUtf8(id)).contains(BoxValue(u"password"_s))) << id;
    }
    EXPECT_FALSE(stored(u"ssh_keys"_s, u"k1"_s).contains(BoxValue(u"privateKey"_s)));
    EXPECT_TRUE(marker(StorageService::kSecretsMigratedKey));
}

TEST_F(MigrationTest, LeavesValuesItCannotMigrateAndTriesAgainNextStart) {
    seed(u"connections"_s, u"good"_s, oldConnection(u"good"_s, u"pw"_s));
    seed(u"connections"_s, u"text"_s, u"not a map"_s);
    BoxMap numericId = oldConnection(u"x"_s, u"pw2"_s);
    numericId.insert(BoxValue(u"id"_s), BoxValue(42));
    seed(u"connections"_s, u"numeric"_s, numericId);

    // Start-up goes on instead of failing on every launch.
    StorageService &s = start();
    EXPECT_EQ(secret(SecretKeys::connectionPassword(u"good"_s)), u"pw"_s);
    EXPECT_EQ(openBox(u"connections"_s)->get(u"text"_s), BoxValue(u"not a map"_s));
    EXPECT_EQ(stored(u"connections"_s, u"numeric"_s), numericId);
    EXPECT_FALSE(marker(StorageService::kSecretsMigratedKey));
    EXPECT_EQ(log.filter(u"migración de secretos"_s).size(), 2);
    EXPECT_EQ(idsOf(s.getConnections()), QStringList{u"good"_s});
}

TEST_F(MigrationTest, StopsOnASecretStoreFailureWithoutLosingThePassword) {
    seed(u"connections"_s, u"c1"_s, oldConnection(u"c1"_s, u"pw1"_s));
    seed(u"connections"_s, u"c2"_s, oldConnection(u"c2"_s, u"pw2"_s));
    // The marker read is no secret call: the second password write fails.
    secrets->failOnCall(2);
    storage = std::make_unique<StorageService>(secrets, &clock);
    EXPECT_THROW(runTask(storage->init()), SecretStoreError);
    EXPECT_EQ(secret(SecretKeys::connectionPassword(u"c1"_s)), u"pw1"_s);
    EXPECT_FALSE(stored(u"connections"_s, u"c1"_s).contains(BoxValue(u"password"_s)));
    // The moved password left the file as well; the one not moved yet waits in its record.
    EXPECT_FALSE(fileHolds(home, u"connections"_s, u"pw1"_s));
    EXPECT_TRUE(fileHolds(home, u"connections"_s, u"pw2"_s));
    EXPECT_EQ(stored(u"connections"_s, u"c2"_s).value(BoxValue(u"password"_s)), BoxValue(u"pw2"_s));
    EXPECT_FALSE(marker(StorageService::kSecretsMigratedKey));
}

BoxMap inlineProfileConnection(const QString &id, const QString &endpoint) {
    BoxMap m = makeConnection(id, u"name "_s + id).toMap();
    WireGuardProfile p;
    p.endpoint = endpoint;
    p.allowedIPs = {u"10.0.0.0/8"_s};
    BoxMap profile = p.toMap();
    profile.insert(BoxValue(u"presharedKey"_s), BoxValue(u"psk-"_s + id));
    m.insert(BoxValue(u"wireguardProfile"_s), profile);
    return m;
}

TEST_F(MigrationTest, TurnsInlineWireGuardProfilesIntoSavedOnes) {
    seed(u"connections"_s, u"c1"_s, inlineProfileConnection(u"c1"_s, u"vpn:1"_s));
    seed(u"connections"_s, u"c2"_s, inlineProfileConnection(u"c2"_s, u"vpn:1"_s));
    BoxMap textProfile = makeConnection(u"c3"_s).toMap();
    textProfile.insert(BoxValue(u"wireguardProfile"_s), BoxValue(u"inline"_s));
    seed(u"connections"_s, u"c3"_s, textProfile);
    runTask(secrets->write(SecretKeys::connectionWgPrivateKey(u"c1"_s), u"legacy-key"_s));

    // The connection must point at its saved profile before its legacy key goes.
    bool pointedFirst = false;
    secrets->onCall = [&](const char *op, const QString &key) {
        if (QString::fromUtf8(op) == u"remove"_s && key == SecretKeys::connectionWgPrivateKey(u"c1"_s)) {
            const BoxMap c1 = openBox(u"connections"_s)->get(u"c1"_s).toMap();
            pointedFirst = c1.value(BoxValue(u"wireguardProfileId"_s)).isString() &&
                           c1.value(BoxValue(u"wireguardProfile"_s)).isNull();
        }
    };
    StorageService &s = start();
    secrets->onCall = {};
    EXPECT_TRUE(pointedFirst);

    const QList<WireGuardProfileEntity> profiles = s.getWireguardProfiles();
    ASSERT_EQ(profiles.size(), 2);
    const QList<SSHConnection> connections = s.getConnections();
    for (const char *id : {"c1", "c2"}) {
        const QString cid = QString::fromUtf8(id);
        const SSHConnection c = *std::find_if(connections.begin(), connections.end(),
                                              [&](const SSHConnection &x) { return x.id == cid; });
        ASSERT_TRUE(c.wireguardProfileId) << id;
        EXPECT_FALSE(c.wireguardProfile);
        const auto saved = runTask(s.getWireguardProfileWithPrivate(*c.wireguardProfileId));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->entity.name, u"VPN — name "_s + cid);
        EXPECT_EQ(saved->entity.profile.endpoint, u"vpn:1"_s);
        EXPECT_EQ(saved->entity.profile.presharedKey, u"psk-"_s + cid);
        EXPECT_EQ(saved->privateKey, cid == u"c1"_s ? std::optional(u"legacy-key"_s) : std::nullopt);
    }
    EXPECT_EQ(secret(SecretKeys::connectionWgPrivateKey(u"c1"_s)), std::nullopt);
    EXPECT_EQ(stored(u"connections"_s, u"c3"_s), textProfile);
    EXPECT_TRUE(marker(StorageService::kWgProfilesMigratedKey));

    // After both migrations no stored map keeps a secret or an inline profile map.
    for (const BoxValue &v : openBox(u"connections"_s)->values()) {
        EXPECT_FALSE(v.toMap().contains(BoxValue(u"password"_s)));
        EXPECT_FALSE(v.toMap().value(BoxValue(u"wireguardProfile"_s)).isMap());
    }
}

TEST_F(MigrationTest, AConnectionThatFailsKeepsItsInlineProfileAndTheMarkerIsWritten) {
    seed(u"connections"_s, u"c1"_s, inlineProfileConnection(u"c1"_s, u"vpn:1"_s));
    runTask(secrets->write(SecretKeys::connectionWgPrivateKey(u"c1"_s), u"legacy-key"_s));
    secrets->onCall = [&](const char *op, const QString &key) {
        if (QString::fromUtf8(op) == u"write"_s && key.startsWith(u"wg:"_s)) {
            throw SecretStoreError(u"locked"_s);
        }
    };
    StorageService &s = start();
    secrets->onCall = {};
    EXPECT_TRUE(marker(StorageService::kWgProfilesMigratedKey));
    EXPECT_TRUE(s.getConnections().at(0).wireguardProfile);
    EXPECT_EQ(secret(SecretKeys::connectionWgPrivateKey(u"c1"_s)), u"legacy-key"_s);
    EXPECT_EQ(log.filter(u"migración de WireGuard"_s).size(), 1);
}

// A secret taken out of a record leaves the box file too, not only the live entry: the box is
// compacted right after the migration or save that took it out.
TEST_F(MigrationTest, NoMovedSecretStaysInABoxFile) {
    seed(u"connections"_s, u"c1"_s, oldConnection(u"c1"_s, u"pw-Secret-1"_s));
    seed(u"ssh_keys"_s, u"k1"_s,
         BoxMap{{"id", "k1"}, {"name", "k"}, {"createdAt", "2024-01-01T00:00:00.000Z"}, {"privateKey", "PEM-Secret-2"}});
    seed(u"connections"_s, u"c2"_s, inlineProfileConnection(u"c2"_s, u"vpn:1"_s));
    seed(u"wireguard_profiles"_s, u"w1"_s,
         BoxMap{{"id", "w1"}, {"name", "old"}, {"profile", BoxMap{{"endpoint", "e"}, {"presharedKey", "psk-Secret-3"}}}});
    // The search below finds secrets where they are.
    ASSERT_TRUE(fileHolds(home, u"connections"_s, u"pw-Secret-1"_s));
    ASSERT_TRUE(fileHolds(home, u"connections"_s, u"psk-c2"_s));
    ASSERT_TRUE(fileHolds(home, u"ssh_keys"_s, u"PEM-Secret-2"_s));

    StorageService &s = start();
    EXPECT_EQ(secret(SecretKeys::connectionPassword(u"c1"_s)), u"pw-Secret-1"_s);
    EXPECT_FALSE(fileHolds(home, u"connections"_s, u"pw-Secret-1"_s));
    EXPECT_FALSE(fileHolds(home, u"connections"_s, u"psk-c2"_s));
    EXPECT_FALSE(fileHolds(home, u"ssh_keys"_s, u"PEM-Secret-2"_s));
    EXPECT_TRUE(fileHolds(home, u"connections"_s, u"name c1"_s));

    // An older WireGuard map re-saved without its preshared key.
    const auto old = runTask(s.getWireguardProfileWithPrivate(u"w1"_s));
    ASSERT_TRUE(old);
    ASSERT_TRUE(fileHolds(home, u"wireguard_profiles"_s, u"psk-Secret-3"_s));
    runTask(s.saveWireguardProfile(old->entity, old->privateKey));
    EXPECT_EQ(secret(SecretKeys::wgProfilePreshared(u"w1"_s)), u"psk-Secret-3"_s);
    EXPECT_FALSE(fileHolds(home, u"wireguard_profiles"_s, u"psk-Secret-3"_s));
    EXPECT_EQ(runTask(s.getWireguardProfileWithPrivate(u"w1"_s))->entity.profile.presharedKey, u"psk-Secret-3"_s);
}

// A connection whose WireGuard migration failed (or that came from older data after it) keeps its
// inline profile. Its preshared key moves to the secret store at start and leaves the box file;
// saving the connection again keeps it there, and deleting the connection takes every frame that
// held it out of the file.
TEST_F(MigrationTest, AnInlineProfilesPresharedKeyMovesToTheSecretStoreAndStaysThroughASave) {
    seed(u"meta"_s, StorageService::kSecretsMigratedKey, true);
    seed(u"meta"_s, StorageService::kWgProfilesMigratedKey, true);
    seed(u"connections"_s, u"c1"_s, inlineProfileConnection(u"c1"_s, u"vpn:1"_s));
    seed(u"connections"_s, u"c2"_s, inlineProfileConnection(u"c2"_s, u"vpn:2"_s));
    ASSERT_TRUE(fileHolds(home, u"connections"_s, u"psk-c1"_s));
    StorageService &s = start();
    EXPECT_EQ(secret(SecretKeys::connectionWgPresharedKey(u"c1"_s)), u"psk-c1"_s);
    EXPECT_EQ(secret(SecretKeys::connectionWgPresharedKey(u"c2"_s)), u"psk-c2"_s);
    EXPECT_FALSE(fileHolds(home, u"connections"_s, u"psk-c1"_s));
    EXPECT_FALSE(fileHolds(home, u"connections"_s, u"psk-c2"_s));
    EXPECT_EQ(runTask(s.readConnectionWgPresharedKey(u"c1"_s)), u"psk-c1"_s);

    SSHConnection c = s.getConnections().at(0);
    ASSERT_TRUE(c.wireguardProfile);
    c.name = u"renamed"_s;
    runTask(s.saveConnection(c));
    SSHConnection again;
    for (const SSHConnection &each : s.getConnections()) {
        if (each.id == c.id) again = each;
    }
    EXPECT_EQ(again.name, u"renamed"_s);
    ASSERT_TRUE(again.wireguardProfile);
    EXPECT_EQ(again.wireguardProfile->endpoint, c.wireguardProfile->endpoint);
    EXPECT_EQ(secret(SecretKeys::connectionWgPresharedKey(c.id)), u"psk-"_s + c.id);
    // A profile handed in with its key (an import) stores it in the secret store, not in the file.
    again.wireguardProfile->presharedKey = u"psk-New-1"_s;
    runTask(s.saveConnection(again));
    EXPECT_EQ(secret(SecretKeys::connectionWgPresharedKey(c.id)), u"psk-New-1"_s);
    EXPECT_FALSE(fileHolds(home, u"connections"_s, u"psk-New-1"_s));

    runTask(s.deleteConnection(c.id));
    EXPECT_EQ(secret(SecretKeys::connectionWgPresharedKey(c.id)), std::nullopt);
}

// Deleting a record whose stored map still holds a secret (a key the migrations could not move)
// compacts the box, so no older frame keeps it in the file.
TEST_F(MigrationTest, DeletingARecordThatHeldASecretTakesItOutOfTheFile) {
    seed(u"meta"_s, StorageService::kWgProfilesMigratedKey, true);
    seed(u"connections"_s, u"c1"_s, oldConnection(u"c1"_s, u"pw-Secret-1"_s));
    seed(u"connections"_s, u"c2"_s, oldConnection(u"c2"_s, u"pw-Secret-2"_s));
    // The secret store is locked at start: the passwords stay in their maps for now.
    secrets->onCall = [&](const char *op, const QString &) {
        if (QString::fromUtf8(op) == u"write"_s) throw SecretStoreError(u"locked"_s);
    };
    storage = std::make_unique<StorageService>(secrets, &clock);
    EXPECT_THROW(runTask(storage->init()), SecretStoreError);
    secrets->onCall = {};
    ASSERT_TRUE(fileHolds(home, u"connections"_s, u"pw-Secret-1"_s));
    runTask(storage->deleteConnection(u"c1"_s));
    EXPECT_FALSE(fileHolds(home, u"connections"_s, u"pw-Secret-1"_s));
    EXPECT_TRUE(fileHolds(home, u"connections"_s, u"pw-Secret-2"_s));
    EXPECT_FALSE(openBox(u"connections"_s)->containsKey(u"c1"_s));
}

TEST_F(MigrationTest, RunsOnlyOnce) {
    seed(u"meta"_s, StorageService::kSecretsMigratedKey, true);
    seed(u"meta"_s, StorageService::kWgProfilesMigratedKey, true);
    seed(u"connections"_s, u"c1"_s, inlineProfileConnection(u"c1"_s, u"vpn:1"_s));
    seed(u"connections"_s, u"c2"_s, oldConnection(u"c2"_s, u"pw"_s));
    StorageService &s = start();
    EXPECT_TRUE(s.getWireguardProfiles().isEmpty());
    EXPECT_EQ(secret(SecretKeys::connectionPassword(u"c2"_s)), std::nullopt);
    // The one secret-store call moves the inline profile's preshared key, which happens on every start.
    EXPECT_EQ(secrets->calls(), 1);
    EXPECT_EQ(secret(SecretKeys::connectionWgPresharedKey(u"c1"_s)), u"psk-c1"_s);
}

}  // namespace
}  // namespace qo::test
