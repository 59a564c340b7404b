#pragma once

#include "core/date_time.h"
#include "models/records/app_settings.h"
#include "models/records/journal_entry.h"
#include "models/records/known_host.h"
#include "models/records/note.h"
#include "models/records/shell_theme.h"
#include "models/records/snippet.h"
#include "models/records/ssh_connection.h"
#include "models/records/ssh_key_pair.h"
#include "models/records/tunnel.h"
#include "models/records/wireguard_profile.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace qo {

// Secrets by record id, in document order.
using SecretsById = QList<QPair<QString, QString>>;
std::optional<QString> secretFor(const SecretsById &secrets, const QString &id);

// A snapshot document that cannot be read (bad UTF-8 or JSON, a missing or mistyped key, a record
// that does not decode, a version newer than this program's).
class SnapshotFormatError : public std::runtime_error {
public:
    explicit SnapshotFormatError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The data set as StorageService::exportForSync gathers it: no own-machine records, no proxy
// passwords, no WireGuard keys.
struct SyncExport {
    // Only non-empty passwords.
    SecretsById connectionPasswords;
    QList<SSHConnection> connections;
    ThemesById customThemes;
    QList<JournalEntry> journal;
    // Only non-empty private keys.
    SecretsById keyPrivates;
    QList<SSHKeyPair> keys;
    QList<KnownHost> knownHosts;
    QList<Note> notes;
    AppSettings settings;
    QList<Snippet> snippets;
    QList<Tunnel> tunnels;
    QList<WireGuardProfileEntity> wireguardProfiles;
};

// What StorageService::applySync replaces the data set with: the records of a snapshot and its
// version. Version 1 documents carry no notes or journal: those then stay as they are.
struct SyncData : SyncExport {
    int version = 2;
};

// The whole data set as one JSON document, used by backup files and cloud sync (which encrypt it).
// It carries connection passwords and private keys.
struct SyncSnapshot {
    static constexpr int kCurrentVersion = 2;

    int version = kCurrentVersion;
    DateTime updatedAt;
    QString deviceName;
    QList<SSHConnection> connections;
    SecretsById connectionPasswords;
    QList<SSHKeyPair> keys;
    SecretsById keyPrivates;
    QList<Tunnel> tunnels;
    QList<Snippet> snippets;
    QList<KnownHost> knownHosts;
    QList<ShellTheme> customThemes;
    // The ids of customThemes, position by position; absent in older documents.
    std::optional<QStringList> customThemeIds;
    QList<WireGuardProfileEntity> wireguardProfiles;
    QList<Note> notes;
    QList<JournalEntry> journal;
    AppSettings settings;

    // A current-version snapshot of an export.
    static SyncSnapshot fromExport(const SyncExport &data, const QString &deviceName, const DateTime &updatedAt);

    // The document as a value map, keys in document order.
    BoxMap toJson() const;
    // Throws SnapshotFormatError; nothing is skipped.
    static SyncSnapshot fromJson(const BoxMap &document);
    // Compact UTF-8 JSON text.
    QByteArray toBytes() const;
    // Strict UTF-8, then JSON, then fromJson. Throws SnapshotFormatError.
    static SyncSnapshot fromBytes(const QByteArray &bytes);

    // Themes by id: by customThemeIds when it matches customThemes in length, else by name (a
    // later theme of a name replaces an earlier one).
    ThemesById themesByKey() const;
    // What applySync takes from this snapshot.
    SyncData toSyncData() const;
};

}  // namespace qo
