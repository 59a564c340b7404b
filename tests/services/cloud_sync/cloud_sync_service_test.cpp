// The cloud sync engine between installations that share one fake remote store: enabling, the run's
// download, apply and upload, the debounce, the locked state and every failure path.
#include "services/cloud_sync/cloud_sync_service.h"

#include "services/cloud_sync/backup_service.h"
#include "services/cloud_sync/cloud_sync_crypto.h"

#include "services/cloud_sync/fake_storage_provider.h"
#include "services/cloud_sync/installation.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

const QString kPassphrase = u"sync passphrase"_s;

// One installation with its sync engine.
struct Side {
    Side(FakeClock &clock, CloudSyncService::Providers providers)
        : inst(clock), service(std::move(providers), inst.secrets, *inst.storage, clock) {
        service.setReloadFromStorage([this]() -> QCoro::Task<void> {
            ++reloads;
            co_return;
        });
        runTask(service.init());
    }
    SyncExport data() { return runTask(inst.storage->exportForSync()); }

    Installation inst;
    CloudSyncService service;
    int reloads = 0;
};

class CloudSyncServiceTest : public ::testing::Test {
protected:
    std::unique_ptr<Side> side(CloudSyncService::Providers providers) {
        return std::make_unique<Side>(clock, std::move(providers));
    }
    CloudSyncService::Providers onlyGoogle() { return {{CloudProvider::google, remote}}; }
    // What the remote holds, opened with the passphrase.
    SyncSnapshot remoteSnapshot(const std::shared_ptr<FakeStorageProvider> &provider, const QString &passphrase = kPassphrase) {
        const QByteArray key = runTask(CloudSyncCrypto::deriveKey(passphrase));
        return SyncSnapshot::fromBytes(runTask(CloudSyncCrypto::decrypt(*provider->stored, key)));
    }
    void addConnection(Side &s, const QString &id) {
        SSHConnection c;
        c.id = id;
        c.name = id;
        c.host = u"h"_s;
        c.username = u"u"_s;
        runTask(s.inst.storage->saveConnection(c));
    }

    FakeClock clock;
    std::shared_ptr<FakeStorageProvider> remote = std::make_shared<FakeStorageProvider>();
};

TEST_F(CloudSyncServiceTest, EnableRefusesBadArgumentsAndUnregisteredProvidersWithoutStoringAnything) {
    auto empty = side({});  // as at start-up of this program
    EXPECT_EQ(empty->service.status(), SyncStatus::notConfigured);
    auto google = side(onlyGoogle());
    remote->prepareFault = FakeStorageProvider::Fault::failure;

    const struct {
        Side *side;
        QString passphrase;
        QList<CloudProvider> chosen;
        QString message;
    } cases[] = {
        {empty.get(), u"1234567"_s, {CloudProvider::apple}, u"Passphrase must be at least 8 characters."_s},
        {empty.get(), u"12345678"_s, {}, u"Pick at least one cloud provider."_s},
        {empty.get(), u"12345678"_s, {CloudProvider::apple}, u"No implementation registered for CloudProvider.apple"_s},
        {google.get(), u"12345678"_s, {CloudProvider::google, CloudProvider::apple},
         u"sign-in refused"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        try {
            runTask(c.side->service.enable(c.passphrase, c.chosen));
            ADD_FAILURE() << "enabled";
        } catch (const CloudSyncArgumentError &e) {
            EXPECT_EQ(e.message(), c.message);
        } catch (const CloudSyncStateError &e) {
            EXPECT_EQ(e.message(), c.message);
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
        EXPECT_TRUE(c.side->inst.secrets->entries().isEmpty());
        EXPECT_FALSE(c.side->service.isConfigured());
    }
}

TEST_F(CloudSyncServiceTest, TheStoredProviderListIsReadLeniently) {
    const struct {
        std::optional<QString> stored;
        QList<CloudProvider> expected;
    } cases[] = {
        {u"google,dropbox"_s, {CloudProvider::google}},
        {u"google,apple"_s, {CloudProvider::google, CloudProvider::apple}},
        {u"Google"_s, {}},
        {u""_s, {}},
        {std::nullopt, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CloudSyncService::parseProviders(c.stored), c.expected) << c.stored.value_or(u"<none>"_s).toStdString();
    }
}

TEST_F(CloudSyncServiceTest, TwoInstallationsConverge) {
    auto a = side(onlyGoogle());
    auto b = side(onlyGoogle());
    seedDataSet(*a->inst.storage, clock.nowUtc(), u"a"_s);
    seedDataSet(*b->inst.storage, clock.nowUtc(), u"b"_s);

    runTask(a->service.enable(kPassphrase, {CloudProvider::google}));
    EXPECT_EQ(a->service.status(), SyncStatus::success);
    EXPECT_EQ(a->reloads, 0);  // the remote was empty
    // The verifier in the secret store is the slow form, never the passphrase.
    const QString verifier = a->inst.secrets->entries().value(CloudSyncService::kPassphraseHashKey);
    EXPECT_TRUE(verifier.startsWith(u"v2$pbkdf2-sha256$200000$"_s));
    EXPECT_EQ(a->inst.secrets->entries().value(CloudSyncService::kProvidersKey), u"google"_s);

    // The second installation takes the first one's data set as a whole.
    clock.advance(60'000);
    runTask(b->service.enable(kPassphrase, {CloudProvider::google}));
    EXPECT_EQ(b->service.status(), SyncStatus::success);
    EXPECT_EQ(b->reloads, 1);
    expectSameDataSet(a->data(), b->data());
    EXPECT_EQ(b->data().connectionPasswords, (SecretsById{{u"c-a"_s, u"pw-a"_s}}));
    // The unlimited scroll-back of the first arrives as 20000 and stays unlimited there.
    EXPECT_EQ(b->inst.storage->getSettings().scrollbackLines, 20000);
    EXPECT_EQ(a->inst.storage->getSettings().scrollbackLines, -1);

    // A change on the second one goes out after the debounce, without a download.
    clock.advance(60'000);
    addConnection(*b, u"c-new"_s);
    const int downloadsBefore = remote->downloads;
    b->service.scheduleUpload();
    clock.advance(1000);
    b->service.scheduleUpload();  // a burst of changes: one run 3 s after the last
    clock.advance(2999);
    EXPECT_EQ(b->service.status(), SyncStatus::success);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return b->service.status() != SyncStatus::syncing; }));
    EXPECT_EQ(b->service.status(), SyncStatus::success);
    EXPECT_EQ(remote->downloads, downloadsBefore);
    EXPECT_EQ(remote->uploads, 3);

    // The first one pulls it in.
    clock.advance(60'000);
    runTask(a->service.syncNow());
    EXPECT_EQ(a->service.status(), SyncStatus::success);
    EXPECT_EQ(a->reloads, 1);
    expectSameDataSet(a->data(), b->data());
    EXPECT_EQ(a->data().connections.size(), 2);

    // Its own upload is never applied again.
    clock.advance(60'000);
    runTask(a->service.syncNow());
    EXPECT_EQ(a->reloads, 1);
}

TEST_F(CloudSyncServiceTest, UploadsCarryTheStampAndTheExportedScrollBack) {
    auto a = side(onlyGoogle());
    AppSettings settings;
    settings.scrollbackLines = -1;
    runTask(a->inst.storage->saveSettings(settings));
    // A setting changed by the user while the run uploads keeps its new value.
    remote->duringUpload = [&]() -> QCoro::Task<void> {
        AppSettings changed = a->inst.storage->getSettings();
        changed.fontSize = 22;
        co_await a->inst.storage->saveSettings(changed);
    };

    runTask(a->service.enable(kPassphrase, {CloudProvider::google}));
    ASSERT_EQ(a->service.status(), SyncStatus::success);
    const SyncSnapshot uploaded = remoteSnapshot(remote);
    EXPECT_EQ(uploaded.version, 2);
    EXPECT_EQ(uploaded.deviceName, CloudSyncService::hostName());
    EXPECT_EQ(uploaded.settings.scrollbackLines, 20000);
    EXPECT_EQ(uploaded.settings.cloudSyncStamp, uploaded.updatedAt);
    EXPECT_EQ(uploaded.updatedAt, clock.nowUtc());

    const AppSettings local = a->inst.storage->getSettings();
    EXPECT_EQ(local.scrollbackLines, -1);
    EXPECT_EQ(local.fontSize, 22);
    EXPECT_EQ(local.cloudSyncStamp, uploaded.updatedAt);
}

TEST_F(CloudSyncServiceTest, OnEqualTimesTheFirstEnabledProviderWins) {
    auto google = std::make_shared<FakeStorageProvider>();
    auto apple = std::make_shared<FakeStorageProvider>();
    auto a = side({{CloudProvider::google, google}, {CloudProvider::apple, apple}});
    const QByteArray key = runTask(CloudSyncCrypto::deriveKey(kPassphrase));
    const DateTime at = clock.nowUtc().addSeconds(-10);
    for (const auto &[provider, font] : {std::pair{apple, 11.0}, std::pair{google, 12.0}}) {
        SyncExport data;
        data.settings.fontSize = font;
        provider->stored = runTask(CloudSyncCrypto::encrypt(BackupService::snapshotOf(data, u"x"_s, at).toBytes(), key));
    }
    runTask(a->service.enable(kPassphrase, {CloudProvider::apple, CloudProvider::google}));
    ASSERT_EQ(a->service.status(), SyncStatus::success);
    EXPECT_EQ(a->inst.storage->getSettings().fontSize, 11.0);
    EXPECT_EQ(a->service.enabledProviders(), (QList<CloudProvider>{CloudProvider::apple, CloudProvider::google}));
    EXPECT_EQ(a->inst.secrets->entries().value(CloudSyncService::kProvidersKey), u"apple,google"_s);
}

TEST_F(CloudSyncServiceTest, FailedRunsReportTheirTextAndUploadNothing) {
    using Fault = FakeStorageProvider::Fault;
    const QString foreignPassphrase = u"another passphrase"_s;
    const struct {
        const char *name;
        std::function<void(FakeStorageProvider &)> arrange;
        QString error;
        bool timeout;
    } cases[] = {
        {"unavailable", [](FakeStorageProvider &p) { p.available = false; },
         u"Bad state: no cloud provider reachable — nothing uploaded"_s, false},
        {"download times out", [](FakeStorageProvider &p) { p.downloadFault = Fault::timeout; },
         u"CloudSyncTimeoutException: no answer within 30 s"_s, true},
        {"upload times out", [](FakeStorageProvider &p) { p.uploadFault = Fault::timeout; },
         u"CloudSyncTimeoutException: no answer within 30 s"_s, true},
        {"upload fails", [](FakeStorageProvider &p) { p.uploadFault = Fault::failure; }, u"upload failed: HTTP 507"_s,
         false},
        {"blob of another passphrase",
         [&](FakeStorageProvider &p) {
             const QByteArray key = runTask(CloudSyncCrypto::deriveKey(foreignPassphrase));
             p.stored = runTask(CloudSyncCrypto::encrypt(SyncSnapshot{}.toBytes(), key));
         },
         PassphraseMismatchException::text(), false},
        {"damaged download", [](FakeStorageProvider &p) { p.stored = QByteArray(28, '\x01'); },
         u"FormatException: Cloud sync blob is too short to be valid."_s, false},
        {"snapshot from a newer program",
         [&](FakeStorageProvider &p) {
             const QByteArray key = runTask(CloudSyncCrypto::deriveKey(kPassphrase));
             QByteArray document = BackupService::snapshotOf({}, u"x"_s, clock.nowUtc()).toBytes();
             document.replace(0, 12, "{\"version\":3");
             p.stored = runTask(CloudSyncCrypto::encrypt(document, key));
         },
         u"FormatException: Snapshot version 3 is newer than supported (2). Update the app to import this backup."_s,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto provider = std::make_shared<FakeStorageProvider>();
        c.arrange(*provider);
        const std::optional<QByteArray> remoteBefore = provider->stored;
        auto s = side({{CloudProvider::google, provider}});
        seedDataSet(*s->inst.storage, clock.nowUtc());
        const SyncExport before = s->data();

        runTask(s->service.enable(kPassphrase, {CloudProvider::google}));
        EXPECT_EQ(s->service.status(), SyncStatus::error);
        EXPECT_EQ(s->service.lastError(), c.error);
        EXPECT_EQ(s->service.lastErrorWasTimeout(), c.timeout);
        EXPECT_EQ(provider->stored, remoteBefore);
        expectSameDataSet(before, s->data());
        EXPECT_EQ(s->reloads, 0);
        // Enabling itself went through: the next run may succeed.
        EXPECT_TRUE(s->service.isConfigured());
    }
}

TEST_F(CloudSyncServiceTest, AfterARestartTheServiceStaysLockedUntilUnlocked) {
    auto first = side(onlyGoogle());
    runTask(first->service.enable(kPassphrase, {CloudProvider::google}));
    ASSERT_EQ(first->service.status(), SyncStatus::success);

    // The same installation started anew: same boxes and secret store, passphrase gone.
    CloudSyncService restarted(onlyGoogle(), first->inst.secrets, *first->inst.storage, clock);
    runTask(restarted.init());
    EXPECT_TRUE(restarted.isConfigured());
    EXPECT_TRUE(restarted.isLocked());
    EXPECT_EQ(restarted.status(), SyncStatus::idle);

    const int downloads = remote->downloads;
    runTask(restarted.syncNow());
    restarted.scheduleUpload();
    clock.advance(10'000);
    EXPECT_EQ(remote->downloads, downloads);
    EXPECT_EQ(restarted.status(), SyncStatus::idle);

    EXPECT_FALSE(runTask(restarted.unlock(u"sync passphrase "_s)));
    EXPECT_TRUE(restarted.isLocked());
    EXPECT_TRUE(runTask(restarted.unlock(kPassphrase)));
    EXPECT_FALSE(restarted.isLocked());
    runTask(restarted.syncNow());
    EXPECT_EQ(restarted.status(), SyncStatus::success);
    EXPECT_EQ(remote->downloads, downloads + 1);
}

TEST_F(CloudSyncServiceTest, AnOldFastHashStillUnlocksAndIsThenReplacedByASlowVerifier) {
    auto s = side(onlyGoogle());
    runTask(s->inst.secrets->write(CloudSyncService::kPassphraseHashKey, CloudSyncCrypto::hashPassphrase(kPassphrase)));
    runTask(s->inst.secrets->write(CloudSyncService::kProvidersKey, u"google"_s));
    runTask(s->service.init());
    ASSERT_TRUE(s->service.isLocked());

    EXPECT_FALSE(runTask(s->service.unlock(u"wrong passphrase"_s)));
    EXPECT_EQ(s->inst.secrets->entries().value(CloudSyncService::kPassphraseHashKey),
              CloudSyncCrypto::hashPassphrase(kPassphrase));

    EXPECT_TRUE(runTask(s->service.unlock(kPassphrase)));
    const QString stored = s->inst.secrets->entries().value(CloudSyncService::kPassphraseHashKey);
    EXPECT_TRUE(stored.startsWith(u"v2$"_s)) << stored.toStdString();
    EXPECT_EQ(runTask(CloudSyncCrypto::checkVerifier(kPassphrase, stored)), CloudSyncCrypto::VerifierMatch::match);

    // The next start unlocks with the new verifier.
    CloudSyncService restarted(onlyGoogle(), s->inst.secrets, *s->inst.storage, clock);
    runTask(restarted.init());
    EXPECT_TRUE(runTask(restarted.unlock(kPassphrase)));
}

TEST_F(CloudSyncServiceTest, ASecondRunWhileASlowOneIsUnderwayIsIgnored) {
    auto s = side(onlyGoogle());
    runTask(s->service.enable(kPassphrase, {CloudProvider::google}));
    remote->clock = &clock;
    remote->delay = std::chrono::seconds(20);

    auto running = s->service.syncNow();
    ASSERT_TRUE(waitUntil([&] { return remote->downloads == 2; }));
    EXPECT_EQ(s->service.status(), SyncStatus::syncing);
    runTask(s->service.syncNow());  // returns at once
    s->service.scheduleUpload();    // schedules nothing
    EXPECT_EQ(remote->downloads, 2);

    clock.advance(20'000);
    ASSERT_TRUE(waitUntil([&] { return remote->uploads == 2; }));
    clock.advance(20'000);
    runTask(std::move(running));
    EXPECT_EQ(s->service.status(), SyncStatus::success);
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_EQ(remote->downloads, 2);
}

TEST_F(CloudSyncServiceTest, DisableForgetsTheConfigurationButNotTheRemoteCopy) {
    auto s = side(onlyGoogle());
    runTask(s->service.enable(kPassphrase, {CloudProvider::google}));
    s->service.scheduleUpload();
    runTask(s->service.disable());
    EXPECT_EQ(s->service.status(), SyncStatus::notConfigured);
    EXPECT_FALSE(s->service.isConfigured());
    EXPECT_FALSE(s->inst.secrets->entries().contains(CloudSyncService::kPassphraseHashKey));
    EXPECT_EQ(s->inst.secrets->entries().value(CloudSyncService::kProvidersKey), u""_s);
    EXPECT_TRUE(remote->stored.has_value());
    // The pending upload was cancelled.
    const int uploads = remote->uploads;
    clock.advance(10'000);
    EXPECT_EQ(remote->uploads, uploads);
}

}  // namespace
}  // namespace qo::test
