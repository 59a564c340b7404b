// The storage service with the system's secret store: a real gnome-keyring on a private bus.
#include "platform/secrets/keychain_secrets_store.h"
#include "platform/secrets/secret_keys.h"
#include "services/storage/storage_service.h"

#include "support/keyring_fixture.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

TEST(StorageKeychainTest, KeepsConnectionAndKeySecretsInTheKeyring) {
    KeyringFixture keyring;
    ASSERT_TRUE(keyring.isReady()) << keyring.error().toStdString();
    TempHome home;
    StorageService storage;  // the keychain store by default
    runTask(storage.init());

    SSHConnection c;
    c.id = u"c1"_s;
    c.name = u"web"_s;
    c.host = u"h"_s;
    c.username = u"u"_s;
    c.password = u"pässword"_s;
    runTask(storage.saveConnection(c));
    SSHKeyPair k{u"k1"_s, u"k"_s, u""_s, u"PEM"_s, u"ed25519"_s, std::nullopt, DateTime::nowUtc(),
                 SshKeySource::imported};
    runTask(storage.saveKey(k));

    // Another store instance reaches the same entries.
    KeychainSecretsStore other;
    EXPECT_EQ(runTask(other.read(SecretKeys::connectionPassword(u"c1"_s))), u"pässword"_s);
    EXPECT_EQ(runTask(storage.getKeyWithPrivate(u"k1"_s))->privateKey, u"PEM"_s);
    const SyncExport exported = runTask(storage.exportForSync());
    EXPECT_EQ(secretFor(exported.connectionPasswords, u"c1"_s), u"pässword"_s);

    runTask(storage.deleteConnection(u"c1"_s));
    EXPECT_EQ(runTask(storage.readConnectionPassword(u"c1"_s)), std::nullopt);
}

}  // namespace
}  // namespace qo::test
