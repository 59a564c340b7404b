#include "services/cloud_sync/cloud_sync_service.h"

#include "core/log.h"
#include "platform/secrets/secrets_store.h"
#include "services/cloud_sync/backup_service.h"
#include "services/cloud_sync/cloud_sync_crypto.h"
#include "services/storage/storage_service.h"

#include <QCoroTask>
#include <QSysInfo>

#include <exception>

namespace qo {

using namespace Qt::StringLiterals;

const QString CloudSyncService::kPassphraseHashKey = u"cloud_sync:passphrase_hash"_s;
const QString CloudSyncService::kProvidersKey = u"cloud_sync:providers"_s;

namespace {

const QString kComponent = u"CloudSyncService"_s;

// The text a failure is shown by in lastError.
QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const PassphraseMismatchException &) {
        return PassphraseMismatchException::text();
    } catch (const BlobFormatError &e) {
        return u"FormatException: "_s + e.message();
    } catch (const SnapshotFormatError &e) {
        return u"FormatException: "_s + e.message();
    } catch (const CloudSyncTimeoutException &e) {
        return e.text();
    } catch (const CloudSyncStateError &e) {
        return e.text();
    } catch (const SecretStoreError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown failure"_s;
    }
}

bool isTimeout(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudSyncTimeoutException &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString providerNames(const QList<CloudProvider> &providers) {
    QStringList names;
    for (CloudProvider p : providers) names << enumName(p);
    return names.join(u',');
}

}  // namespace

CloudSyncService::CloudSyncService(Providers providers, std::shared_ptr<SecretsStore> secrets,
                                   StorageService &storage, Clock &clock, QObject *parent)
    : QObject(parent),
      m_providers(std::move(providers)),
      m_secrets(std::move(secrets)),
      m_storage(storage),
      m_clock(clock) {}

CloudSyncService::~CloudSyncService() = default;

QList<CloudProvider> CloudSyncService::parseProviders(const std::optional<QString> &stored) {
    QList<CloudProvider> out;
    if (!stored || stored->isEmpty()) return out;
    for (const QString &piece : stored->split(u',')) {
        const std::optional<CloudProvider> p = enumFromName<CloudProvider>(piece);
        if (p && !out.contains(*p)) out.append(*p);
    }
    return out;
}

QString CloudSyncService::hostName() {
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? u"windows"_s : name;
}

void CloudSyncService::setStatus(SyncStatus status) {
    m_status = status;
    Q_EMIT changed();
}

QCoro::Task<void> CloudSyncService::init() {
    m_passphraseHash = co_await m_secrets->read(kPassphraseHashKey);
    m_enabledProviders = parseProviders(co_await m_secrets->read(kProvidersKey));
    if (!isConfigured()) m_status = SyncStatus::notConfigured;
    Q_EMIT changed();
}

void CloudSyncService::scheduleUpload() {
    if (!isConfigured() || !m_passphrase || m_status == SyncStatus::syncing) return;
    if (!m_uploadTimer) {
        m_uploadTimer = m_clock.createTimer();
        m_uploadTimer->onTimeout = [this] {
            // The run reports its own outcome; the task finishes on its own.
            runSync(true);
        };
    }
    m_uploadTimer->stop();
    m_uploadTimer->start(kUploadDebounce, true);
}

QCoro::Task<void> CloudSyncService::syncNow() { co_await runSync(false); }

QCoro::Task<void> CloudSyncService::runSync(bool fromDebounce) {
    if (!m_passphraseHash || m_enabledProviders.isEmpty() || !m_passphrase || m_status == SyncStatus::syncing) {
        co_return;
    }
    const bool download = !(fromDebounce && m_hasPulled);
    m_lastError.reset();
    m_lastErrorWasTimeout = false;
    setStatus(SyncStatus::syncing);

    std::exception_ptr failure;
    try {
        co_await runSteps(download);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_lastError = failureText(failure);
        m_lastErrorWasTimeout = isTimeout(failure);
        debugLog(kComponent, u"sync failed: "_s + *m_lastError);
        setStatus(SyncStatus::error);
    } else {
        m_lastError.reset();
        setStatus(SyncStatus::success);
    }
}

QCoro::Task<void> CloudSyncService::runSteps(bool download) {
    // What this run works with, even when the configuration changes while it waits.
    const QString passphrase = *m_passphrase;
    const QList<CloudProvider> order = m_enabledProviders;
    const Providers providers = m_providers;

    const QByteArray key = co_await CloudSyncCrypto::deriveKey(passphrase);

    std::optional<SyncSnapshot> newest;
    if (download) {
        bool reached = false;
        for (CloudProvider p : order) {
            const auto it = providers.find(p);
            if (it == providers.end() || !it->second) continue;
            const std::shared_ptr<CloudStorageProvider> provider = it->second;
            if (!co_await provider->isAvailable()) continue;
            const std::optional<QByteArray> bytes = co_await provider->downloadLatest();
            if (bytes) {
                const QByteArray plain = co_await CloudSyncCrypto::decrypt(*bytes, key);
                SyncSnapshot snapshot = SyncSnapshot::fromBytes(plain);
                // On equal times the snapshot found first stays.
                if (!newest || snapshot.updatedAt > newest->updatedAt) newest = std::move(snapshot);
            }
            reached = true;
        }
        if (reached) m_hasPulled = true;
    }

    const SyncExport local = co_await m_storage.exportForSync();
    const DateTime stamp = local.settings.cloudSyncStamp.value_or(DateTime::fromMillisecondsSinceEpoch(0, true));
    if (newest && newest->updatedAt > stamp) {
        SyncData data = newest->toSyncData();
        data.settings.cloudSyncStamp = newest->updatedAt;
        co_await m_storage.applySync(data);
        if (m_reload) co_await m_reload();
    }

    const SyncExport current = co_await m_storage.exportForSync();
    const DateTime runTime = m_clock.nowUtc();
    SyncSnapshot upload = BackupService::snapshotOf(current, hostName(), runTime);
    upload.settings.cloudSyncStamp = runTime;
    const QByteArray blob = co_await CloudSyncCrypto::encrypt(upload.toBytes(), key);

    int uploads = 0;
    for (CloudProvider p : order) {
        const auto it = providers.find(p);
        if (it == providers.end() || !it->second) continue;
        const std::shared_ptr<CloudStorageProvider> provider = it->second;
        if (!co_await provider->isAvailable()) continue;
        // Each provider gets bytes of its own.
        co_await provider->upload(QByteArray(blob.constData(), blob.size()));
        ++uploads;
    }
    if (uploads == 0) throw CloudSyncStateError(u"no cloud provider reachable — nothing uploaded"_s);

    // Only the stamp: settings the user changed while the run was uploading keep their new values.
    AppSettings settings = m_storage.getSettings();
    settings.cloudSyncStamp = runTime;
    co_await m_storage.saveSettings(settings);
}

QCoro::Task<void> CloudSyncService::enable(QString passphrase, QList<CloudProvider> chosen) {
    if (passphrase.size() < CloudSyncCrypto::kMinPassphraseLength) {
        throw CloudSyncArgumentError(u"Passphrase must be at least 8 characters."_s);
    }
    QList<CloudProvider> providers;
    for (CloudProvider p : chosen) {
        if (!providers.contains(p)) providers.append(p);
    }
    if (providers.isEmpty()) throw CloudSyncArgumentError(u"Pick at least one cloud provider."_s);
    for (CloudProvider p : providers) {
        const auto it = m_providers.find(p);
        if (it == m_providers.end() || !it->second) {
            throw CloudSyncStateError(u"No implementation registered for "_s + enumText(p));
        }
        co_await it->second->prepare();
    }

    const QString verifier = co_await CloudSyncCrypto::makeVerifier(passphrase);
    // The provider list first: without the verifier a stored list alone configures nothing.
    co_await m_secrets->write(kProvidersKey, providerNames(providers));
    co_await m_secrets->write(kPassphraseHashKey, verifier);

    m_passphraseHash = verifier;
    m_enabledProviders = providers;
    m_passphrase = passphrase;
    m_hasPulled = false;
    Q_EMIT changed();
    co_await syncNow();
}

QCoro::Task<void> CloudSyncService::disable() {
    if (m_uploadTimer) m_uploadTimer->stop();
    co_await m_secrets->remove(kPassphraseHashKey);
    co_await m_secrets->write(kProvidersKey, QString());
    m_passphraseHash.reset();
    m_enabledProviders.clear();
    m_passphrase.reset();
    m_hasPulled = false;
    setStatus(SyncStatus::notConfigured);
}

QCoro::Task<bool> CloudSyncService::unlock(QString passphrase) {
    if (!m_passphraseHash) co_return false;
    const QString stored = *m_passphraseHash;
    const CloudSyncCrypto::VerifierMatch match = co_await CloudSyncCrypto::checkVerifier(passphrase, stored);
    // Sync may have been switched off or set up anew meanwhile.
    if (match == CloudSyncCrypto::VerifierMatch::mismatch || m_passphraseHash != stored) co_return false;

    if (match == CloudSyncCrypto::VerifierMatch::legacyMatch) {
        // Replace the fast hash by a slow verifier; should that fail, the old one keeps working.
        try {
            const QString verifier = co_await CloudSyncCrypto::makeVerifier(passphrase);
            co_await m_secrets->write(kPassphraseHashKey, verifier);
            if (m_passphraseHash == stored) m_passphraseHash = verifier;
        } catch (const std::exception &e) {
            debugLog(kComponent, u"could not store the new passphrase verifier: "_s + QString::fromUtf8(e.what()));
        }
    }
    m_passphrase = passphrase;
    Q_EMIT changed();
    co_return true;
}

void CloudSyncService::dispose() {
    if (m_uploadTimer) m_uploadTimer->stop();
    m_uploadTimer.reset();
}

}  // namespace qo
