#pragma once

#include "boxstore/box_impl.h"
#include "models/records/app_settings.h"
#include "models/records/known_host.h"
#include "models/records/sftp_upload_entry.h"
#include "models/records/shell_theme.h"
#include "models/records/snippet.h"
#include "models/records/ssh_connection.h"
#include "models/records/ssh_key_pair.h"
#include "models/records/tunnel.h"
#include "models/records/wireguard_profile.h"
#include "services/storage/sync_snapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class Clock;
class LedraImpl;
class LedraNotesStore;
class SecretsStore;

// A use of the storage service before init() has opened its boxes.
class StorageNotReadyError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A saved WireGuard profile with its private key from the secret store.
struct WireguardProfileWithPrivate {
    WireGuardProfileEntity entity;
    std::optional<QString> privateKey;
};

// Which of a connection's secrets StorageService::saveConnection writes; one left out keeps its
// stored entry as it is.
struct ConnectionSecretWrites {
    bool password = true;
    bool proxyPassword = true;
};

// The one owner of the saved records: 14 boxes of the box store, and every password, private key and
// other secret in the secret store (never in a box). Lists decode their box afresh on each call and
// skip entries that do not decode; single look-ups raise the decoding error. Writes complete when
// the box append and the secret-store calls have finished; their failures are raised.
class StorageService {
public:
    // The 14 boxes, in the order init() opens them.
    static const QStringList kBoxNames;

    // History caps.
    static constexpr int kCommandHistoryCap = 500;
    static constexpr int kPathHistoryCap = 30;
    static constexpr int kSqlHistoryCap = 50;

    // Meta keys.
    static const QString kSecretsMigratedKey;     // "secrets_v1_migrated"
    static const QString kWgProfilesMigratedKey;  // "wg_profiles_v1_migrated"
    static const QString kRecentToolIdsKey;       // "recent_tool_ids"

    // Without a secret store, the system's one (KeychainSecretsStore) is used.
    explicit StorageService(std::shared_ptr<SecretsStore> secrets = nullptr, Clock *clock = nullptr,
                            LedraImpl *engine = nullptr);
    ~StorageService();
    StorageService(const StorageService &) = delete;
    StorageService &operator=(const StorageService &) = delete;

    // Makes the Documents folder the box store's home, opens the boxes one after the other, builds
    // the notes store and runs the one-shot migrations. Start-up does not go on when it fails.
    // A box whose file holds a frame that does not decode is set aside (its file renamed beside it
    // with the ".damaged-" rule) and opened empty, so the program still starts.
    QCoro::Task<void> init();
    // Leaves the journal, the largest box, out of init(): it opens at openJournal(), or at the first
    // use that needs it. Start-up calls this before init() and opens it after the first frame.
    void setOpenJournalLater(bool later) { m_journalLater = later; }
    // Opens the journal box when it is not open yet (several callers share one opening) and hands it
    // to the notes store; a box that does not read is set aside as init() does.
    QCoro::Task<void> openJournal();
    bool isJournalOpen() const { return m_journalBox != nullptr; }
    // The files init() set aside, for a message on screen.
    const QStringList &setAsideFiles() const { return m_setAside; }

    LedraNotesStore &notes() const;
    SecretsStore &secrets() const { return *m_secrets; }

    // --- connections
    // Newest use first (never used counts as 2000-01-01 00:00 local time); own-machine entries are
    // left out. Passwords are not filled in.
    QList<SSHConnection> getConnections() const;
    // Writes the map, then the password and proxy password secrets: a non-empty one is written, an
    // empty or missing one deletes the stored secret; a secret left out of `writes` is not touched.
    QCoro::Task<void> saveConnection(SSHConnection connection, ConnectionSecretWrites writes = {});
    // Sets only "lastUsed" of the stored map, when there is one.
    QCoro::Task<void> touchLastUsed(QString id, DateTime time);
    // Detaches the connection's notes, deletes its journal entries, the entry and its three secrets.
    QCoro::Task<void> deleteConnection(QString id);
    QCoro::Task<std::optional<QString>> readConnectionPassword(QString id);
    QCoro::Task<std::optional<QString>> readConnectionProxyPassword(QString id);
    // The legacy per-connection WireGuard key of an inline profile.
    QCoro::Task<std::optional<QString>> readConnectionWgPrivateKey(QString id);
    // The preshared key of the connection's inline WireGuard profile, kept in the secret store.
    QCoro::Task<std::optional<QString>> readConnectionWgPresharedKey(QString id);

    // --- SSH keys
    // In key order, without "local-mac-key"; private keys are not filled in.
    QList<SSHKeyPair> getKeys() const;
    std::optional<SSHKeyPair> getKey(const QString &id) const;
    QCoro::Task<std::optional<SSHKeyPair>> getKeyWithPrivate(QString id);
    QCoro::Task<void> saveKey(SSHKeyPair key);
    QCoro::Task<void> deleteKey(QString id);

    // --- known hosts, stored under host:port
    // By host name (code units, case-sensitive).
    QList<KnownHost> getKnownHosts() const;
    std::optional<KnownHost> getKnownHost(const QString &host, qint64 port) const;
    QCoro::Task<void> saveKnownHost(KnownHost knownHost);
    QCoro::Task<void> deleteKnownHost(QString host, qint64 port);
    QCoro::Task<void> clearKnownHosts();

    // --- tunnels, snippets, SQL snippets
    // By name (code units, case-sensitive).
    QList<Tunnel> getTunnels() const;
    QCoro::Task<void> saveTunnel(Tunnel tunnel);
    QCoro::Task<void> deleteTunnel(QString id);
    QList<Snippet> getSnippets() const;
    QCoro::Task<void> saveSnippet(Snippet snippet);
    QCoro::Task<void> deleteSnippet(QString id);
    // By lower-cased name.
    QList<SqlSnippet> getSqlSnippets() const;
    QCoro::Task<void> saveSqlSnippet(SqlSnippet snippet);
    QCoro::Task<void> deleteSqlSnippet(QString id);

    // --- custom terminal themes, in key order
    ThemesById getCustomThemes() const;
    QCoro::Task<void> saveCustomTheme(QString id, ShellTheme theme);
    QCoro::Task<void> deleteCustomTheme(QString id);

    // --- tracked uploads, newest upload first
    QList<SftpUploadEntry> getSftpUploads() const;
    QCoro::Task<void> saveSftpUpload(SftpUploadEntry entry);
    QCoro::Task<void> deleteSftpUpload(QString id);

    // --- WireGuard profiles, in key order
    QList<WireGuardProfileEntity> getWireguardProfiles() const;
    std::optional<WireGuardProfileEntity> getWireguardProfile(const QString &id) const;
    // The entity's preshared key comes from the secret store, else from an older stored map.
    QCoro::Task<std::optional<WireguardProfileWithPrivate>> getWireguardProfileWithPrivate(QString id);
    // An empty private key deletes the stored one; an empty preshared key leaves the stored one.
    QCoro::Task<void> saveWireguardProfile(WireGuardProfileEntity entity, std::optional<QString> privateKey);
    QCoro::Task<void> deleteWireguardProfile(QString id);

    // --- settings under "app_settings"; the defaults when there is none (not written)
    AppSettings getSettings() const;
    QCoro::Task<void> saveSettings(AppSettings settings);

    // --- histories (newest first) and meta values. A stored history that is not a list of the
    // right elements raises when read.
    QStringList getCommandHistory() const;
    QCoro::Task<void> addCommand(QString line);
    QStringList getMultitailLogHistory() const;
    QStringList getSqliteDbHistory() const;
    // Trimmed; a path of blanks only changes nothing.
    QCoro::Task<void> addMultitailLogPath(QString path);
    QCoro::Task<void> addSqliteDbPath(QString path);
    QList<SqlHistoryEntry> getSqlHistory(const QString &databaseKey) const;
    QCoro::Task<void> addSqlHistory(QString databaseKey, QString sql);
    QCoro::Task<void> clearSqlHistory(QString databaseKey);
    // The text elements of the stored list (others are dropped); empty when there is none.
    QStringList getRecentToolIds() const;
    QCoro::Task<void> saveRecentToolIds(QStringList names);
    // The stored value, or null when there is none.
    BoxValue getMeta(const QString &key) const;
    QCoro::Task<void> putMeta(QString key, QString text);

    // --- the whole data set (backup and cloud sync)
    QCoro::Task<SyncExport> exportForSync();
    // Replaces the data set. All box data is written before any secret; when a write fails, every
    // box is put back as it was and the secrets written so far get their old values back, so a failed
    // apply leaves the data set as it was. Secrets are never deleted here.
    QCoro::Task<void> applySync(SyncData data);

private:
    // Whether writing `next` over `previous` takes a secret text (a password, private key or
    // preshared key kept by older data, at any depth) out of the stored value. The superseded frame
    // then still holds it in the box file until a compaction.
    static bool dropsSecret(const BoxValue &previous, const BoxValue &next);
    // Writes the value; when that took a secret out of the stored value, compacts the box so the
    // secret leaves the file too.
    QCoro::Task<void> putRecord(BoxImpl &box, BoxKey key, BoxValue value);
    // Deletes the entry; when it held a secret, compacts the box so that no frame keeps it.
    QCoro::Task<void> deleteRecord(BoxImpl &box, BoxKey key);
    // Compacts the box; a failure leaves the data as it was and is reported on the console.
    QCoro::Task<void> compactAwaySecrets(BoxImpl &box);
    BoxImpl &box(const BoxPtr &field, const char *name) const;
    QCoro::Task<void> writeSecret(QString key, std::optional<QString> value);
    QStringList readTextList(const BoxImpl &box, const QString &key) const;
    QCoro::Task<void> addPath(QString key, QString path);
    QCoro::Task<void> migrateLegacySecrets();
    QCoro::Task<void> migrateWgProfilesV1();
    QCoro::Task<void> moveInlinePresharedKeys();

    std::shared_ptr<SecretsStore> m_secrets;
    Clock *m_clock;
    LedraImpl *m_engine;
    BoxPtr m_connections;
    BoxPtr m_keys;
    BoxPtr m_settings;
    BoxPtr m_history;
    BoxPtr m_knownHosts;
    BoxPtr m_tunnels;
    BoxPtr m_snippets;
    BoxPtr m_sqlSnippets;
    BoxPtr m_customThemes;
    BoxPtr m_sftpUploads;
    BoxPtr m_wgProfiles;
    BoxPtr m_notesBox;
    BoxPtr m_journalBox;
    BoxPtr m_meta;
    std::unique_ptr<LedraNotesStore> m_notes;
    QStringList m_setAside;
    bool m_journalLater = false;
    bool m_journalOpening = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
