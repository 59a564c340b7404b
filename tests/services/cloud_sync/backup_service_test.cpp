// Backup files: export from one installation, restore into another, and every way a restore can fail
// without changing the local data.
#include "services/cloud_sync/backup_service.h"
#include "services/cloud_sync/cloud_sync_crypto.h"

#include "services/cloud_sync/installation.h"
#include "support/fake_clock.h"
#include "support/full_disk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qo::test {
namespace {

using namespace Qt::StringLiterals;

const QString kPassphrase = u"backup passphrase"_s;

class BackupServiceTest : public ::testing::Test {
protected:
    QByteArray exportFrom(Installation &inst) {
        return runTask(BackupService(clock).exportBackup(kPassphrase, *inst.storage));
    }
    // A file around an arbitrary document, sealed with the test passphrase.
    QByteArray fileAround(const QByteArray &document) {
        const QByteArray key = runTask(CloudSyncCrypto::deriveKey(kPassphrase));
        return BackupService::kMagic + runTask(CloudSyncCrypto::encrypt(document, key));
    }

    FakeClock clock;
    Installation source{clock};
    Installation target{clock};
    int reloads = 0;
    BackupService::Reload reload = [this]() -> QCoro::Task<void> {
        ++reloads;
        co_return;
    };
};

TEST_F(BackupServiceTest, ARestoreIntoAnEmptyInstallationReproducesTheDataSetWithItsSecrets) {
    seedDataSet(*source.storage, clock.nowUtc());
    const QByteArray file = exportFrom(source);
    EXPECT_TRUE(file.startsWith("QOBK1\x01"));

    runTask(BackupService(clock).restore(file, kPassphrase, *target.storage, reload));
    EXPECT_EQ(reloads, 1);

    const SyncExport original = runTask(source.storage->exportForSync());
    const SyncExport restored = runTask(target.storage->exportForSync());
    expectSameDataSet(original, restored);
    EXPECT_EQ(restored.connectionPasswords, (SecretsById{{u"c-a"_s, u"pw-a"_s}}));
    EXPECT_EQ(restored.keyPrivates.size(), 1);
    // Unlimited scroll-back travels as 20000; the exporting installation keeps -1.
    EXPECT_EQ(restored.settings.scrollbackLines, 20000);
    EXPECT_EQ(restored.settings.fontSize, 17);
    EXPECT_EQ(original.settings.scrollbackLines, -1);
}

TEST_F(BackupServiceTest, TwoExportsOfTheSameDataDifferButRestoreAlike) {
    seedDataSet(*source.storage, clock.nowUtc());
    const QByteArray first = exportFrom(source);
    clock.advance(1000);
    const QByteArray second = exportFrom(source);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.left(6), second.left(6));

    const SyncSnapshot a = runTask(BackupService(clock).readBackup(first, kPassphrase));
    const SyncSnapshot b = runTask(BackupService(clock).readBackup(second, kPassphrase));
    EXPECT_EQ(a.deviceName, u"backup-file"_s);
    EXPECT_EQ(a.version, 2);
    EXPECT_LT(a.updatedAt, b.updatedAt);
    EXPECT_EQ(a.connections, b.connections);
    EXPECT_EQ(a.keyPrivates, b.keyPrivates);
}

TEST_F(BackupServiceTest, AFileThatDoesNotOpenChangesNothing) {
    seedDataSet(*source.storage, clock.nowUtc(), u"src"_s);
    seedDataSet(*target.storage, clock.nowUtc(), u"local"_s);
    const QByteArray good = exportFrom(source);
    QByteArray damaged = good;
    damaged[40] = static_cast<char>(damaged[40] ^ 0x10);
    QByteArray otherVersion = good;
    otherVersion[5] = 2;
    const QByteArray current = runTask(BackupService(clock).readBackup(good, kPassphrase)).toBytes();
    ASSERT_TRUE(current.startsWith("{\"version\":2,"));
    QByteArray version3 = current;
    version3.replace(0, 12, "{\"version\":3");

    const struct {
        const char *name;
        QByteArray bytes;
        QString passphrase;
        BackupError expected;
    } cases[] = {
        {"four bytes", "QOBK", kPassphrase, BackupError::invalidFormat},
        {"magic alone", "QOBK1", kPassphrase, BackupError::invalidFormat},
        {"fifth magic byte differs", "QOBK2" + good.mid(5), kPassphrase, BackupError::invalidFormat},
        {"blob one byte short", good.left(5 + 28), kPassphrase, BackupError::invalidFormat},
        {"unknown blob version", otherVersion, kPassphrase, BackupError::invalidFormat},
        {"wrong passphrase", good, u"another passphrase"_s, BackupError::wrongPassphrase},
        {"trailing blank in passphrase", good, kPassphrase + u' ', BackupError::wrongPassphrase},
        {"damaged byte", damaged, kPassphrase, BackupError::wrongPassphrase},
        {"not JSON", fileAround("not json"), kPassphrase, BackupError::invalidFormat},
        {"not UTF-8", fileAround("\xff\xfe"), kPassphrase, BackupError::invalidFormat},
        {"snapshot version 3", fileAround(version3), kPassphrase, BackupError::invalidFormat},
    };
    const SyncExport before = runTask(target.storage->exportForSync());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reloads = 0;
        try {
            runTask(BackupService(clock).restore(c.bytes, c.passphrase, *target.storage, reload));
            ADD_FAILURE() << "accepted";
        } catch (const BackupException &e) {
            EXPECT_EQ(e.error(), c.expected);
            EXPECT_EQ(e.text(), c.expected == BackupError::wrongPassphrase
                                    ? u"BackupException: BackupError.wrongPassphrase"_s
                                    : u"BackupException: BackupError.invalidFormat"_s);
        }
        EXPECT_EQ(reloads, 1);
        const SyncExport after = runTask(target.storage->exportForSync());
        expectSameDataSet(before, after);
        EXPECT_EQ(after.settings, before.settings);
    }
}

TEST_F(BackupServiceTest, AReplacementThatFailsHalfWayPutsTheLocalDataBack) {
    seedDataSet(*source.storage, clock.nowUtc(), u"src"_s);
    seedDataSet(*target.storage, clock.nowUtc(), u"local"_s);
    const QByteArray file = exportFrom(source);
    const SyncExport before = runTask(target.storage->exportForSync());

    // The secret store gives up while the new passwords and keys are being written.
    int writes = 0;
    target.secrets->onCall = [&](const char *operation, const QString &) {
        if (QByteArray(operation) == "write" && ++writes == 2) target.secrets->failOnCall(1);
    };
    EXPECT_THROW(runTask(BackupService(clock).restore(file, kPassphrase, *target.storage, reload)), SecretStoreError);
    target.secrets->onCall = nullptr;
    EXPECT_EQ(reloads, 1);

    const SyncExport after = runTask(target.storage->exportForSync());
    expectSameDataSet(before, after);
    EXPECT_EQ(after.settings, before.settings);
    ASSERT_EQ(after.connections.size(), 1);
    EXPECT_EQ(after.connections[0].id, u"c-local"_s);
}

TEST_F(BackupServiceTest, ASecretStoreThatAlsoFailsWhileUndoingStillEndsWithThePreviousSecrets) {
    // Both sides know connection "c-same", with different passwords.
    for (auto [inst, password] : {std::pair{&source, u"backup-pw"_s}, std::pair{&target, u"local-pw"_s}}) {
        SSHConnection c;
        c.id = u"c-same"_s;
        c.name = u"same"_s;
        c.host = u"h"_s;
        c.username = u"u"_s;
        c.password = password;
        runTask(inst->storage->saveConnection(c));
    }
    seedDataSet(*source.storage, clock.nowUtc(), u"src"_s);
    const QByteArray file = exportFrom(source);
    const SyncExport before = runTask(target.storage->exportForSync());

    // The second secret written by the restore fails, and so does the storage's own undo of the first.
    int writes = 0;
    target.secrets->onCall = [&](const char *operation, const QString &) {
        if (QByteArray(operation) != "write") return;
        ++writes;
        if (writes == 2 || writes == 3) target.secrets->failOnCall(1);
    };
    EXPECT_THROW(runTask(BackupService(clock).restore(file, kPassphrase, *target.storage, reload)), SecretStoreError);
    target.secrets->onCall = nullptr;
    EXPECT_GT(writes, 3);  // the previous data set was written back

    const SyncExport after = runTask(target.storage->exportForSync());
    expectSameDataSet(before, after);
    EXPECT_EQ(secretFor(after.connectionPasswords, u"c-same"_s), u"local-pw"_s);
    EXPECT_EQ(reloads, 1);
}

TEST_F(BackupServiceTest, AnOlderDocumentWithoutVersionLeavesNotesAndJournalAsTheyAre) {
    seedDataSet(*source.storage, clock.nowUtc(), u"src"_s);
    seedDataSet(*target.storage, clock.nowUtc(), u"local"_s);
    QByteArray document = runTask(BackupService(clock).readBackup(exportFrom(source), kPassphrase)).toBytes();
    ASSERT_TRUE(document.startsWith("{\"version\":2,"));
    document.remove(1, 12);  // a document of the first format carries no version
    const SyncExport before = runTask(target.storage->exportForSync());

    runTask(BackupService(clock).restore(fileAround(document), kPassphrase, *target.storage, reload));
    const SyncExport after = runTask(target.storage->exportForSync());
    ASSERT_EQ(after.connections.size(), 1);
    EXPECT_EQ(after.connections[0].id, u"c-src"_s);
    EXPECT_EQ(after.notes, before.notes);
    EXPECT_EQ(after.journal, before.journal);
}

TEST(BackupFileTest, WritingReplacesAnOlderFileOfTheSameLength) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"quillorbit-backup-20261218.qobk"_s);
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(64, 'o'));
    }
    const QByteArray fresh(64, 'n');
    BackupService::writeFile(path, fresh);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), fresh);
    // Nothing else is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"quillorbit-backup-20261218.qobk"_s});
}

TEST(BackupFileTest, AWriteThatCannotHappenIsAnErrorAndLeavesTheOldFile) {
    QTemporaryDir dir;
    EXPECT_THROW(BackupService::writeFile(dir.filePath(u"missing/folder/b.qobk"_s), "x"), BackupWriteError);

    const QString path = dir.filePath(u"b.qobk"_s);
    BackupService::writeFile(path, "old");
    // root writes into a read-only folder anyway; the rest proves nothing then.
    if (::geteuid() == 0) return;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_THROW(BackupService::writeFile(path, "new"), BackupWriteError);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old");
}

TEST(BackupFileTest, OnAFullDiskTheExportFailsAndTheOlderFileStaysWhole) {
    FullDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
    const QString path = disk.filePath(u"b.qobk"_s);
    const QByteArray old(3000, 'o');
    BackupService::writeFile(path, old);
    disk.fill();
    // Small enough to stay in the file's buffer until the last flush, and larger than it.
    for (const qsizetype size : {qsizetype(5000), qsizetype(200000)}) {
        SCOPED_TRACE(size);
        try {
            BackupService::writeFile(path, QByteArray(size, 'n'));
            ADD_FAILURE() << "a write onto a full disk counted as saved";
        } catch (const BackupWriteError &e) {
            EXPECT_TRUE(e.message().contains(u"No space left on device"_s)) << e.message().toStdString();
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old);
        // No temporary file is left to take what room there is.
        QStringList names = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeOne(u".filler"_s);
        EXPECT_EQ(names, QStringList{u"b.qobk"_s});
    }
}

TEST(BackupFileTest, TheExportedFileIsReadableByItsOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"b.qobk"_s);
    {
        // An older export that others could read gets the same rule.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    for (int round = 0; round < 2; ++round) {
        BackupService::writeFile(path, "backup");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        QFile::remove(path);  // and a new file too
    }
}

TEST(BackupFileTest, TheDefaultNameCarriesTheLocalDate) {
    const DateTime local = *DateTime::parseIso(u"2026-03-07T23:59:00"_s);
    EXPECT_EQ(BackupService::defaultFileName(local), u"quillorbit-backup-20260307.qobk"_s);
}

}  // namespace
}  // namespace qo::test
