// The backup, sharing and cloud-sync parts of the settings screen with realistic data, rendered on
// Xvfb for people to look at: the export passphrase dialog with its error line, the confirmation of
// a shared-connections import with an auto-command, and the cloud-sync row in its locked, synced and
// timed-out states with the unlock and setup sheets.

#include "screens/settings/backup_flows.h"
#include "screens/settings/cloud_sync_tile.h"

#include "screens/screen_test_util.h"

#include "models/records/shell_theme.h"
#include "screens/screen_parts.h"
#include "services/cloud_sync/cloud_sync_service.h"
#include "services/cloud_sync/fake_storage_provider.h"
#include "support/screenshot.h"
#include "widgets/kit/app_palette.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::spin;
using test::waitUntil;

class BackupScreensScreenshotTest : public test::ScreenTest {
protected:
    void SetUp() override {
        if (!test::isXvfbChild()) return;
        kit::applyAppTheme(*builtInTheme(u"clean_dark"_s));
        test::ScreenTest::SetUp();
        screen = show(new QWidget);
        screen->setAutoFillBackground(true);
    }
    void TearDown() override {
        if (!test::isXvfbChild()) return;
        for (auto &s : services) s->dispose();
        test::ScreenTest::TearDown();
        services.clear();
    }
    QDialog *dialogNamed(const char *name) {
        waitUntil([&] { return test::shownDialog(host.get(), name) != nullptr; }, std::chrono::seconds(5));
        return test::shownDialog(host.get(), name);
    }
    CloudSyncService &service() {
        services.push_back(std::make_unique<CloudSyncService>(
            CloudSyncService::Providers{{CloudProvider::google, remote}}, secrets, *storage, clock));
        runTask(services.back()->init());
        return *services.back();
    }

    QWidget *screen = nullptr;
    std::shared_ptr<test::FakeStorageProvider> remote = std::make_shared<test::FakeStorageProvider>();
    std::vector<std::unique_ptr<CloudSyncService>> services;
};

TEST_F(BackupScreensScreenshotTest, ExportPassphraseDialog) {
    QO_RUN_UNDER_XVFB();
    launchGuarded(exportBackup(screen, *app, BackupService(clock)), u"test"_s);
    auto *dialog = static_cast<BackupPassphraseDialog *>(dialogNamed("backup-passphrase-dialog"));
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->passphraseField(), u"correct horse"_s);
    QTest::keyClicks(dialog->confirmField(), u"correct hrose"_s);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    spin();
    ASSERT_TRUE(dialog->errorLabel()->isVisible());
    EXPECT_TRUE(test::showsTexts(dialog, {u"Passphrases don't match."_s}));
    EXPECT_FALSE(test::saveScreenshot(dialog, u"backup_export_passphrase_dialog"_s).isEmpty());
    dialog->reject();
}

TEST_F(BackupScreensScreenshotTest, SharedConnectionsImportConfirmation) {
    QO_RUN_UNDER_XVFB();
    const struct {
        const char *name, *host, *user;
        int port;
        const char *command;
    } rows[] = {{"web01 (prod)", "web01.prod.internal", "deploy", 22, "cd /srv/app && tail -f log/production.log"},
                {"db-primary", "10.0.4.12", "postgres", 22, nullptr},
                {"bastion", "bastion.example.com", "ops", 2222, nullptr}};
    QList<ExportedConnection> entries;
    for (const auto &r : rows) {
        ExportedConnection e;
        e.name = QString::fromUtf8(r.name);
        e.host = QString::fromLatin1(r.host);
        e.username = QString::fromLatin1(r.user);
        e.port = r.port;
        if (r.command) e.autoCommand = QString::fromLatin1(r.command);
        entries << e;
    }
    launchGuarded(handleQrImport(screen, *app, entries), u"test"_s);
    QDialog *dialog = dialogNamed("qr-import-confirm");
    ASSERT_NE(dialog, nullptr);
    // The three connections, and the one command that runs on connect offered unticked.
    EXPECT_TRUE(test::showsTexts(dialog, {u"Import 3 connections?"_s, u"web01 (prod)"_s,
                                          u"cd /srv/app && tail -f log/production.log"_s}));
    for (QCheckBox *box : dialog->findChildren<QCheckBox *>()) EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(test::saveScreenshot(dialog, u"qr_import_confirmation"_s).isEmpty());
    dialog->reject();
}

TEST_F(BackupScreensScreenshotTest, CloudSyncRowsAndUnlockSheet) {
    QO_RUN_UNDER_XVFB();
    const QString passphrase = u"sync passphrase"_s;
    runTask(service().enable(passphrase, {CloudProvider::google}));
    CloudSyncService &locked = service();
    CloudSyncService &synced = service();
    runTask(synced.unlock(passphrase));
    runTask(synced.syncNow());
    CloudSyncService &timedOut = service();
    runTask(timedOut.unlock(passphrase));
    remote->uploadFault = test::FakeStorageProvider::Fault::timeout;
    runTask(timedOut.syncNow());
    remote->uploadFault = test::FakeStorageProvider::Fault::none;

    // The rows as the settings list's security section would hold them.
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(sectionLabel(u"Security"_s, screen));
    CloudSyncTile *first = nullptr;
    for (CloudSyncService *sync : {&locked, &synced, &timedOut}) {
        QWidget *tile = makeCloudSyncTile(sync, screen);
        ASSERT_NE(tile, nullptr);
        if (!first) first = static_cast<CloudSyncTile *>(tile);
        layout->addWidget(tile);
    }
    layout->addStretch();
    host->resize(560, 360);
    spin(20);
    EXPECT_TRUE(test::showsTexts(host.get(), {u"Locked — unlock with passphrase"_s, u"Synced"_s,
                                              u"Sync timed out — backup too large or connection too slow. It will retry."_s}));
    EXPECT_FALSE(test::saveScreenshot(host.get(), u"cloud_sync_tile"_s).isEmpty());

    first->activate();
    auto *unlock = static_cast<CloudSyncUnlockSheet *>(dialogNamed("cloud-sync-unlock-sheet"));
    ASSERT_NE(unlock, nullptr);
    host->resize(760, 700);
    unlock->passphraseField()->setText(u"not it"_s);
    QTest::mouseClick(unlock->unlockButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return unlock->errorLabel()->isVisible(); }));
    EXPECT_TRUE(test::showsTexts(unlock, {u"Unlock cloud sync"_s, u"Wrong passphrase."_s}));
    EXPECT_TRUE(test::buttonEnabled(unlock, u"Unlock"_s));
    EXPECT_FALSE(test::saveScreenshot(unlock, u"cloud_sync_unlock_sheet"_s).isEmpty());
    unlock->reject();
}

TEST_F(BackupScreensScreenshotTest, CloudSyncSetupSheetWithTheServicesFailure) {
    QO_RUN_UNDER_XVFB();
    services.push_back(std::make_unique<CloudSyncService>(CloudSyncService::Providers{}, secrets, *storage, clock));
    runTask(services.back()->init());
    CloudSyncSetupSheet *setup = showCloudSyncSetupSheet(screen, *services.back());
    spin();
    setup->passphraseField()->setText(u"sync passphrase"_s);
    setup->confirmField()->setText(u"sync passphrase"_s);
    setup->googleBox()->setChecked(true);
    QTest::mouseClick(setup->enableButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return setup->errorLabel()->isVisible(); }));
    EXPECT_TRUE(test::showsTexts(setup, {u"Set up cloud sync"_s, u"Google Drive"_s, setup->errorLabel()->text()}));
    EXPECT_FALSE(setup->errorLabel()->text().isEmpty());
    EXPECT_FALSE(test::saveScreenshot(setup, u"cloud_sync_setup_sheet"_s).isEmpty());
    setup->reject();
}

}  // namespace
}  // namespace qo
