// The sync engine's configuration in the system's secret store: a real gnome-keyring on a private bus.
#include "platform/secrets/keychain_secrets_store.h"
#include "services/cloud_sync/cloud_sync_service.h"

#include "services/cloud_sync/fake_storage_provider.h"
#include "services/cloud_sync/installation.h"
#include "support/fake_clock.h"
#include "support/keyring_fixture.h"

#include <gtest/gtest.h>

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

TEST(CloudSyncKeychainTest, TheConfigurationOutlivesARestartAndThePassphraseDoesNot) {
    KeyringFixture keyring;
    ASSERT_TRUE(keyring.isReady()) << keyring.error().toStdString();
    FakeClock clock;
    Installation inst(clock);
    auto keychain = std::make_shared<KeychainSecretsStore>();
    auto remote = std::make_shared<FakeStorageProvider>();
    const CloudSyncService::Providers providers{{CloudProvider::google, remote}};

    {
        CloudSyncService service(providers, keychain, *inst.storage, clock);
        runTask(service.init());
        EXPECT_EQ(service.status(), SyncStatus::notConfigured);
        runTask(service.enable(u"keyring passphrase"_s, {CloudProvider::google}));
        EXPECT_EQ(service.status(), SyncStatus::success);
    }

    KeychainSecretsStore other;
    const std::optional<QString> verifier = runTask(other.read(CloudSyncService::kPassphraseHashKey));
    ASSERT_TRUE(verifier.has_value());
    EXPECT_TRUE(verifier->startsWith(u"v2$"_s));
    EXPECT_FALSE(verifier->contains(u"keyring passphrase"_s));
    EXPECT_EQ(runTask(other.read(CloudSyncService::kProvidersKey)), u"google"_s);

    CloudSyncService restarted(providers, keychain, *inst.storage, clock);
    runTask(restarted.init());
    EXPECT_TRUE(restarted.isLocked());
    EXPECT_TRUE(runTask(restarted.unlock(u"keyring passphrase"_s)));
    runTask(restarted.disable());
    EXPECT_EQ(runTask(other.read(CloudSyncService::kPassphraseHashKey)), std::nullopt);
}

}  // namespace
}  // namespace qo::test
