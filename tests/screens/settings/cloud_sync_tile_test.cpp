// The cloud-sync row and its sheets against the real sync engine with an in-memory remote store: no
// row without a configuration; a configured installation starts locked; the unlock, manage and setup
// sheets; and the row's line for a run that timed out, found no reachable store, or failed.

#include "screens/settings/cloud_sync_tile.h"

#include "screens/screen_test_util.h"

#include "services/cloud_sync/cloud_sync_service.h"
#include "services/cloud_sync/fake_storage_provider.h"
#include "widgets/kit/app_palette.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::FakeStorageProvider;
using test::runTask;
using test::spin;
using test::waitUntil;

const QString kPassphrase = u"sync passphrase"_s;

class CloudSyncTileTest : public test::ScreenTest {
protected:
    void SetUp() override {
        test::ScreenTest::SetUp();
        screen = show(new QWidget);
        new QVBoxLayout(screen);
    }
    void TearDown() override {
        for (auto &s : services) s->dispose();
        test::ScreenTest::TearDown();
        services.clear();
    }
    // A sync engine as start-up makes it, over this installation's storage and secret store.
    CloudSyncService &startService(CloudSyncService::Providers providers) {
        services.push_back(std::make_unique<CloudSyncService>(std::move(providers), secrets, *storage, clock));
        runTask(services.back()->init());
        return *services.back();
    }
    CloudSyncService::Providers withGoogle() { return {{CloudProvider::google, remote}}; }
    // Sync set up earlier, then the program started again: configured and locked.
    CloudSyncService &configuredAndRestarted() {
        runTask(startService(withGoogle()).enable(kPassphrase, {CloudProvider::google}));
        return startService(withGoogle());
    }
    CloudSyncTile *tileFor(CloudSyncService &sync) {
        QWidget *tile = makeCloudSyncTile(&sync, screen);
        if (tile) screen->layout()->addWidget(tile);
        spin();
        return static_cast<CloudSyncTile *>(tile);
    }
    template <typename Sheet>
    Sheet *sheet(const char *name) {
        waitUntil([&] { return test::shownDialog(host.get(), name) != nullptr; }, std::chrono::seconds(5));
        return static_cast<Sheet *>(test::shownDialog(host.get(), name));
    }
    bool closed(const char *name) {
        return waitUntil([&] { return test::shownDialog(host.get(), name) == nullptr; });
    }
    static QString line(CloudSyncTile *tile) { return tile->statusLabel()->text(); }
    static QColor lineColour(CloudSyncTile *tile) { return tile->statusLabel()->palette().color(QPalette::WindowText); }

    QWidget *screen = nullptr;
    std::shared_ptr<FakeStorageProvider> remote = std::make_shared<FakeStorageProvider>();
    std::vector<std::unique_ptr<CloudSyncService>> services;
};

TEST_F(CloudSyncTileTest, ThereIsNoRowWithoutAConfiguration) {
    EXPECT_EQ(makeCloudSyncTile(nullptr, screen), nullptr);
    // As start-up makes it: no provider registered, nothing stored.
    CloudSyncService &sync = startService({});
    EXPECT_EQ(makeCloudSyncTile(&sync, screen), nullptr);
    // A stored provider list without a passphrase verifier is no configuration either.
    runTask(secrets->write(CloudSyncService::kProvidersKey, u"google"_s));
    EXPECT_EQ(makeCloudSyncTile(&startService(withGoogle()), screen), nullptr);
}

TEST_F(CloudSyncTileTest, AConfiguredInstallationStartsLockedAndUnlocksWithItsPassphrase) {
    CloudSyncService &sync = configuredAndRestarted();
    CloudSyncTile *tile = tileFor(sync);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->accessibleName(), u"Cloud sync"_s);
    EXPECT_EQ(line(tile), u"Locked — unlock with passphrase"_s);
    EXPECT_EQ(lineColour(tile), kit::uiColors().warning);

    QTest::mouseClick(tile, Qt::LeftButton);
    auto *unlock = sheet<CloudSyncUnlockSheet>("cloud-sync-unlock-sheet");
    ASSERT_NE(unlock, nullptr);
    EXPECT_TRUE(test::hasLabel(unlock, u"Unlock cloud sync"_s));
    EXPECT_TRUE(test::hasLabel(unlock, u"Enter the passphrase you set up on this device."_s));
    EXPECT_EQ(unlock->focusWidget(), unlock->passphraseField());

    // A wrong passphrase keeps it locked; the passphrase is taken as typed, so blanks count.
    for (const QString &wrong : {u"wrong passphrase"_s, kPassphrase + u" "_s}) {
        unlock->passphraseField()->setText(wrong);
        QTest::keyClick(unlock->passphraseField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return unlock->errorLabel()->isVisible(); }));
        EXPECT_EQ(unlock->errorLabel()->text(), u"Wrong passphrase."_s);
        EXPECT_TRUE(sync.isLocked());
        EXPECT_EQ(line(tile), u"Locked — unlock with passphrase"_s);
        unlock->errorLabel()->hide();
    }
    const int uploads = remote->uploads;
    unlock->passphraseField()->setText(kPassphrase);
    QTest::mouseClick(unlock->unlockButton(), Qt::LeftButton);
    ASSERT_TRUE(closed("cloud-sync-unlock-sheet"));
    EXPECT_FALSE(sync.isLocked());
    // The unlock starts a run.
    ASSERT_TRUE(waitUntil([&] { return sync.status() == SyncStatus::success; }));
    EXPECT_EQ(remote->uploads, uploads + 1);
    EXPECT_EQ(line(tile), u"Synced"_s);
    EXPECT_EQ(lineColour(tile), kit::uiColors().success);
}

TEST_F(CloudSyncTileTest, TheRowTellsATimeOutAnUnreachableStoreAndOtherFailures) {
    CloudSyncService &sync = configuredAndRestarted();
    runTask(sync.unlock(kPassphrase));
    CloudSyncTile *tile = tileFor(sync);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(line(tile), u"Synced"_s);  // unlocked, no run yet: muted
    EXPECT_EQ(lineColour(tile), kit::withAlpha(kit::uiColors().onSurface, 0.6));

    const struct {
        const char *name;
        bool available;
        FakeStorageProvider::Fault uploadFault;
        QString line;
    } cases[] = {
        {"time-out", true, FakeStorageProvider::Fault::timeout,
         u"Sync timed out — backup too large or connection too slow. It will retry."_s},
        {"unavailable", false, FakeStorageProvider::Fault::none,
         u"Sync error: Bad state: no cloud provider reachable — nothing uploaded"_s},
        {"failure", true, FakeStorageProvider::Fault::failure, u"Sync error: upload failed: HTTP 507"_s},
        {"success", true, FakeStorageProvider::Fault::none, u"Synced"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remote->available = c.available;
        remote->uploadFault = c.uploadFault;
        // "Sync now" from the manage sheet closes it first, then runs.
        QTest::keyClick(tile, Qt::Key_Return);
        auto *manage = sheet<CloudSyncManageSheet>("cloud-sync-manage-sheet");
        ASSERT_NE(manage, nullptr);
        EXPECT_TRUE(test::hasLabel(manage, u"Manage cloud sync"_s));
        EXPECT_EQ(manage->syncNowButton()->text(), u"Sync now"_s);
        QTest::mouseClick(manage->syncNowButton(), Qt::LeftButton);
        ASSERT_TRUE(closed("cloud-sync-manage-sheet"));
        ASSERT_TRUE(waitUntil([&] { return sync.status() != SyncStatus::syncing && line(tile) == c.line; }))
            << line(tile).toStdString();
        EXPECT_EQ(lineColour(tile), QString(c.name) == u"success"_s ? kit::uiColors().success : kit::uiColors().error);
    }
}

TEST_F(CloudSyncTileTest, DisablingClosesTheSheetOnceTheConfigurationIsGone) {
    CloudSyncService &sync = configuredAndRestarted();
    runTask(sync.unlock(kPassphrase));
    CloudSyncTile *tile = tileFor(sync);
    tile->activate();
    auto *manage = sheet<CloudSyncManageSheet>("cloud-sync-manage-sheet");
    ASSERT_NE(manage, nullptr);
    EXPECT_EQ(manage->disableButton()->text(), u"Disable cloud sync"_s);
    QTest::mouseClick(manage->disableButton(), Qt::LeftButton);
    ASSERT_TRUE(closed("cloud-sync-manage-sheet"));
    EXPECT_FALSE(sync.isConfigured());
    EXPECT_FALSE(secrets->entries().contains(CloudSyncService::kPassphraseHashKey));
    EXPECT_EQ(line(tile), u"Off"_s);
    // The next settings build leaves the row out.
    EXPECT_EQ(makeCloudSyncTile(&sync, screen), nullptr);
    // The row, while still shown, now opens the setup sheet.
    tile->activate();
    EXPECT_NE(sheet<CloudSyncSetupSheet>("cloud-sync-setup-sheet"), nullptr);
}

TEST_F(CloudSyncTileTest, TheSetupSheetChecksLengthThenRepetitionThenProvidersAndShowsTheServicesFailure) {
    CloudSyncService &sync = startService({});  // no implementation registered, as in this program
    showCloudSyncSetupSheet(screen, sync);
    auto *setup = sheet<CloudSyncSetupSheet>("cloud-sync-setup-sheet");
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(test::hasLabel(setup, u"Set up cloud sync"_s));
    EXPECT_EQ(setup->appleBox()->text(), u"iCloud Drive (Apple)"_s);
    EXPECT_EQ(setup->googleBox()->text(), u"Google Drive"_s);
    EXPECT_TRUE(test::hasLabel(setup, u"At least 8 characters. Memorise it — there's no recovery."_s));

    const struct {
        QString passphrase, repeated;
        bool google;
        QString error;
    } cases[] = {
        {u"12345"_s, u"12345"_s, false, u"Passphrase must be at least 8 characters."_s},
        {u"12345678"_s, u"1234567"_s, false, u"Passphrases don't match."_s},
        {u"12345678"_s, u"12345678"_s, false, u"Pick at least one cloud."_s},
        {u"12345678"_s, u"12345678"_s, true, u"Bad state: No implementation registered for CloudProvider.google"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        setup->passphraseField()->setText(c.passphrase);
        setup->confirmField()->setText(c.repeated);
        setup->googleBox()->setChecked(c.google);
        QTest::mouseClick(setup->enableButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !setup->busy() && setup->errorLabel()->text() == c.error; }))
            << setup->errorLabel()->text().toStdString();
        EXPECT_TRUE(setup->errorLabel()->isVisible());
        EXPECT_TRUE(setup->enableButton()->isEnabled());
        EXPECT_EQ(setup->enableButton()->text(), u"Enable"_s);
        EXPECT_EQ(setup->passphraseField()->text(), c.passphrase);
        EXPECT_EQ(sheet<CloudSyncSetupSheet>("cloud-sync-setup-sheet"), setup);
    }
    EXPECT_FALSE(sync.isConfigured());
    EXPECT_TRUE(secrets->entries().isEmpty());
}

TEST_F(CloudSyncTileTest, TheSetupSheetEnablesWithARegisteredProviderAndCloses) {
    CloudSyncService &sync = startService(withGoogle());
    showCloudSyncSetupSheet(screen, sync);
    auto *setup = sheet<CloudSyncSetupSheet>("cloud-sync-setup-sheet");
    ASSERT_NE(setup, nullptr);
    setup->passphraseField()->setText(kPassphrase);
    setup->confirmField()->setText(kPassphrase);
    setup->googleBox()->setChecked(true);
    QTest::mouseClick(setup->enableButton(), Qt::LeftButton);
    ASSERT_TRUE(closed("cloud-sync-setup-sheet"));
    EXPECT_TRUE(sync.isConfigured());
    EXPECT_EQ(sync.enabledProviders(), QList<CloudProvider>{CloudProvider::google});
    EXPECT_EQ(sync.status(), SyncStatus::success);
    EXPECT_EQ(remote->uploads, 1);
}

}  // namespace
}  // namespace qo
