#include "services/cloud_sync/backup_service.h"

#include "core/log.h"
#include "core/save_file.h"
#include "services/cloud_sync/cloud_sync_crypto.h"
#include "services/storage/storage_service.h"

#include <QCoroTask>
#include <QSaveFile>

#include <exception>

namespace qo {

using namespace Qt::StringLiterals;

const QByteArray BackupService::kMagic = QByteArrayLiteral("QOBK1");
const QString BackupService::kDeviceName = u"backup-file"_s;

namespace {

QString errorName(BackupError error) {
    switch (error) {
    case BackupError::wrongPassphrase:
        return u"wrongPassphrase"_s;
    case BackupError::invalidFormat:
        return u"invalidFormat"_s;
    }
    return {};
}

QString backupText(BackupError error) { return u"BackupException: BackupError."_s + errorName(error); }

QString exceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown failure"_s;
    }
}

bool sameDataSet(const SyncExport &a, const SyncExport &b) {
    return a.connectionPasswords == b.connectionPasswords && a.connections == b.connections &&
           a.customThemes == b.customThemes && a.journal == b.journal && a.keyPrivates == b.keyPrivates &&
           a.keys == b.keys && a.knownHosts == b.knownHosts && a.notes == b.notes && a.settings == b.settings &&
           a.snippets == b.snippets && a.tunnels == b.tunnels && a.wireguardProfiles == b.wireguardProfiles;
}

}  // namespace

BackupException::BackupException(BackupError error)
    : std::runtime_error(backupText(error).toStdString()), m_error(error) {}

QString BackupException::text() const { return backupText(m_error); }

SyncSnapshot BackupService::snapshotOf(const SyncExport &data, const QString &deviceName, const DateTime &updatedAt) {
    SyncSnapshot snapshot = SyncSnapshot::fromExport(data, deviceName, updatedAt);
    if (snapshot.settings.scrollbackLines == -1) snapshot.settings.scrollbackLines = kExportedUnlimitedScrollback;
    return snapshot;
}

QCoro::Task<QByteArray> BackupService::exportBackup(QString passphrase, StorageService &storage) {
    const SyncExport data = co_await storage.exportForSync();
    const SyncSnapshot snapshot = snapshotOf(data, kDeviceName, m_clock.nowUtc());
    const QByteArray key = co_await CloudSyncCrypto::deriveKey(passphrase);
    const QByteArray blob = co_await CloudSyncCrypto::encrypt(snapshot.toBytes(), key);
    co_return kMagic + blob;
}

QCoro::Task<SyncSnapshot> BackupService::readBackup(QByteArray bytes, QString passphrase) {
    if (bytes.size() < kMagic.size() || !bytes.startsWith(kMagic)) throw BackupException(BackupError::invalidFormat);
    const QByteArray blob = bytes.mid(kMagic.size());
    // A frame that cannot be a blob is refused before the costly key derivation.
    if (blob.size() < CloudSyncCrypto::kMinBlobLength || blob.at(0) != CloudSyncCrypto::kBlobVersion) {
        throw BackupException(BackupError::invalidFormat);
    }
    const QByteArray key = co_await CloudSyncCrypto::deriveKey(passphrase);
    try {
        const QByteArray plain = co_await CloudSyncCrypto::decrypt(blob, key);
        co_return SyncSnapshot::fromBytes(plain);
    } catch (const PassphraseMismatchException &) {
        throw BackupException(BackupError::wrongPassphrase);
    } catch (const BlobFormatError &) {
        throw BackupException(BackupError::invalidFormat);
    } catch (const SnapshotFormatError &) {
        throw BackupException(BackupError::invalidFormat);
    }
}

QCoro::Task<void> BackupService::importAndApply(QByteArray bytes, QString passphrase, StorageService &storage) {
    const SyncSnapshot snapshot = co_await readBackup(std::move(bytes), std::move(passphrase));

    // What is stored now, to put back should the replacement fail half-way.
    SyncData previous;
    static_cast<SyncExport &>(previous) = co_await storage.exportForSync();
    previous.version = SyncSnapshot::kCurrentVersion;

    std::exception_ptr failure;
    try {
        co_await storage.applySync(snapshot.toSyncData());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;

    // The storage puts its boxes back itself; what it could not put back (a secret store that failed
    // again while restoring) shows as a difference from the data set taken before.
    debugLog(u"BackupService"_s, u"restore failed: %1"_s.arg(exceptionText(failure)));
    try {
        const SyncExport now = co_await storage.exportForSync();
        if (!sameDataSet(now, previous)) {
            debugLog(u"BackupService"_s, u"the data set was left half-replaced; putting the previous one back"_s);
            co_await storage.applySync(previous);
        }
    } catch (...) {
        debugLog(u"BackupService"_s,
                 u"putting the previous data back failed too: %1"_s.arg(exceptionText(std::current_exception())));
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> BackupService::restore(QByteArray bytes, QString passphrase, StorageService &storage,
                                         Reload reload) {
    std::exception_ptr failure;
    try {
        co_await importAndApply(std::move(bytes), std::move(passphrase), storage);
    } catch (...) {
        failure = std::current_exception();
    }
    if (reload) {
        if (failure) {
            try {
                co_await reload();
            } catch (...) {
                debugLog(u"BackupService"_s,
                         u"reload after a failed restore failed: %1"_s.arg(exceptionText(std::current_exception())));
            }
        } else {
            co_await reload();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

QString BackupService::defaultFileName(const DateTime &localNow) {
    const DateTime::Fields f = localNow.fields();
    return u"quillorbit-backup-%1%2%3.qobk"_s.arg(f.year, 4, 10, QChar(u'0'))
        .arg(f.month, 2, 10, QChar(u'0'))
        .arg(f.day, 2, 10, QChar(u'0'));
}

void BackupService::writeFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw BackupWriteError(file.errorString());
    // A backup holds every connection: readable by its owner only, also where an older export stood.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw BackupWriteError(reason);
    }
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw BackupWriteError(reason);
    }
    if (const QString reason = commitSaveFile(file); !reason.isEmpty()) throw BackupWriteError(reason);
}

}  // namespace qo
