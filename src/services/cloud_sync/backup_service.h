#pragma once

// The passphrase-protected backup file: the five bytes "QOBK1" and then the encrypted blob
// (CloudSyncCrypto) around the snapshot document of the whole data set. The service turns the data
// set into file bytes and file bytes back into the data set; the settings screen picks the file, asks
// for the passphrase and writes the bytes with writeFile. Holds no state of its own.
//
// Export: exportBackup(passphrase, storage) -> bytes -> writeFile(path, bytes) (temporary file in the
// same folder renamed over the target; a failure is raised, never reported as saved).
// Restore: restore(bytes, passphrase, storage, reload). Nothing is written until the file has been
// decrypted and read; the data set is then replaced, and put back as it was when that fails; reload
// (AppState's reloadFromStorage) runs after every attempt.

#include "core/clock.h"
#include "services/storage/sync_snapshot.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class StorageService;

enum class BackupError { wrongPassphrase, invalidFormat };

// An import that did not get as far as changing anything.
class BackupException : public std::runtime_error {
public:
    explicit BackupException(BackupError error);
    BackupError error() const { return m_error; }
    // "BackupException: BackupError.wrongPassphrase" and the like.
    QString text() const;

private:
    BackupError m_error;
};

// The backup file could not be written; the text says why.
class BackupWriteError : public std::runtime_error {
public:
    explicit BackupWriteError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

class BackupService {
public:
    static const QByteArray kMagic;    // "QOBK1"
    static const QString kDeviceName;  // "backup-file"
    // What an unlimited scroll-back (-1) is written as in backups and uploaded snapshots.
    static constexpr qint64 kExportedUnlimitedScrollback = 20000;

    using Reload = std::function<QCoro::Task<void>()>;

    explicit BackupService(Clock &clock = Clock::system()) : m_clock(clock) {}

    // The bytes of a complete backup file of the storage's data set, sealed with the passphrase
    // exactly as typed (its rules belong to the dialog that asks for it).
    QCoro::Task<QByteArray> exportBackup(QString passphrase, StorageService &storage);

    // Decrypts and reads a backup file without changing anything. Throws BackupException:
    // invalidFormat for a missing magic, a damaged blob frame or a document that does not read
    // (a snapshot version above 2 among them), wrongPassphrase when the tag does not verify.
    QCoro::Task<SyncSnapshot> readBackup(QByteArray bytes, QString passphrase);

    // readBackup, then replaces the data set with the snapshot. The current data set is taken first;
    // when the replacement fails and leaves anything different from it, it is put back; the failure
    // is raised.
    QCoro::Task<void> importAndApply(QByteArray bytes, QString passphrase, StorageService &storage);

    // importAndApply, then reload, which also runs when the import failed (so that what is shown
    // matches what is stored). The import's failure is raised after the reload.
    QCoro::Task<void> restore(QByteArray bytes, QString passphrase, StorageService &storage, Reload reload);

    // The snapshot that backups and uploads carry: the export with a scroll-back of -1 written as
    // 20000 (only in the copy; the stored settings keep -1).
    static SyncSnapshot snapshotOf(const SyncExport &data, const QString &deviceName, const DateTime &updatedAt);

    // "quillorbit-backup-YYYYMMDD.qobk" for the date of localNow.
    static QString defaultFileName(const DateTime &localNow);

    // Writes bytes to path through a temporary file in the same folder that is renamed over the
    // target, so an older file is either fully replaced or left whole. Throws BackupWriteError.
    static void writeFile(const QString &path, const QByteArray &bytes);

private:
    Clock &m_clock;
};

}  // namespace qo
