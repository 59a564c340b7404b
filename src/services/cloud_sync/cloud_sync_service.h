#pragma once

// Keeps the data sets of several installations in step through remote storage providers. A run
// derives the key from the sync passphrase, downloads the newest snapshot any enabled provider holds,
// applies it when it is newer than what this installation last applied or uploaded (the newest wins
// as a whole, nothing is merged), and uploads the local snapshot to every enabled provider.
//
// Use: construct with the provider map (empty in this program), the secret store, the storage and a
// clock; await init(); queue one syncNow(). Once AppState exists, give it to setReloadFromStorage()
// and connect its change notification to scheduleUpload(). The settings tile reads status(),
// lastError(), lastErrorWasTimeout(), isConfigured() and isLocked() and listens to changed().
//
// After every program start a configured service is locked: the passphrase is never stored, only a
// slow verifier of it ("cloud_sync:passphrase_hash"), so nothing runs until unlock() succeeds.
// Everything runs on the UI thread; the status syncing is the only guard against overlapping runs.

#include "core/clock.h"
#include "services/cloud_sync/cloud_storage_provider.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SecretsStore;
class StorageService;

enum class SyncStatus { idle, syncing, success, error, notConfigured };

// enable() refused its arguments.
class CloudSyncArgumentError : public std::invalid_argument {
public:
    explicit CloudSyncArgumentError(const QString &message)
        : std::invalid_argument(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A state that does not allow the step; its text form is "Bad state: " and the message.
class CloudSyncStateError : public std::logic_error {
public:
    explicit CloudSyncStateError(const QString &message)
        : std::logic_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }
    QString text() const { return QStringLiteral("Bad state: ") + m_message; }

private:
    QString m_message;
};

class CloudSyncService : public QObject {
    Q_OBJECT

public:
    using Providers = std::map<CloudProvider, std::shared_ptr<CloudStorageProvider>>;
    using Reload = std::function<QCoro::Task<void>()>;

    static const QString kPassphraseHashKey;  // "cloud_sync:passphrase_hash"
    static const QString kProvidersKey;       // "cloud_sync:providers"
    static constexpr std::chrono::milliseconds kUploadDebounce{3000};

    CloudSyncService(Providers providers, std::shared_ptr<SecretsStore> secrets, StorageService &storage,
                     Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~CloudSyncService() override;

    // Reads the stored configuration; not configured -> status notConfigured.
    QCoro::Task<void> init();

    SyncStatus status() const { return m_status; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool lastErrorWasTimeout() const { return m_lastErrorWasTimeout; }
    const QList<CloudProvider> &enabledProviders() const { return m_enabledProviders; }
    bool hasPulled() const { return m_hasPulled; }
    bool isConfigured() const { return m_passphraseHash.has_value() && !m_enabledProviders.isEmpty(); }
    bool isLocked() const { return m_passphraseHash.has_value() && !m_passphrase.has_value(); }

    // Called after a snapshot from another installation was applied (AppState.reloadFromStorage).
    void setReloadFromStorage(Reload reload) { m_reload = std::move(reload); }

    // (Re)starts the 3-second upload debounce; nothing while locked, not configured or running.
    void scheduleUpload();
    // One full run: download, apply when newer, upload. Never fails: the outcome is in status().
    QCoro::Task<void> syncNow();
    // Configures sync with a passphrase (at least 8 characters, as typed) and the chosen providers
    // in order, then runs once. Throws CloudSyncArgumentError or CloudSyncStateError, or the failure
    // of a provider's prepare(); nothing is stored then.
    QCoro::Task<void> enable(QString passphrase, QList<CloudProvider> chosen);
    // Forgets the configuration; nothing at the providers is deleted.
    QCoro::Task<void> disable();
    // True when the passphrase matches the stored verifier; it is then held in memory. A verifier of
    // the older fast form is replaced by a slow one on the first successful unlock.
    QCoro::Task<bool> unlock(QString passphrase);
    // Cancels a pending upload.
    void dispose();

    // The device name written into uploaded snapshots.
    static QString hostName();
    // The stored provider list as a set: unknown names skipped, empty text -> none.
    static QList<CloudProvider> parseProviders(const std::optional<QString> &stored);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> runSync(bool fromDebounce);
    QCoro::Task<void> runSteps(bool download);
    void setStatus(SyncStatus status);

    Providers m_providers;
    std::shared_ptr<SecretsStore> m_secrets;
    StorageService &m_storage;
    Clock &m_clock;
    SyncStatus m_status = SyncStatus::idle;
    std::optional<QString> m_lastError;
    bool m_lastErrorWasTimeout = false;
    QList<CloudProvider> m_enabledProviders;
    std::optional<QString> m_passphraseHash;
    std::optional<QString> m_passphrase;
    std::unique_ptr<Timer> m_uploadTimer;
    bool m_hasPulled = false;
    Reload m_reload;
};

}  // namespace qo
