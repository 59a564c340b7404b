// Saved-data operations and the tracked-upload re-sync of AppState.

#include "services/app/app_state.h"

#include "core/log.h"
#include "platform/secrets/secrets_store.h"
#include "platform/ssh/sftp_client.h"
#include "platform/ssh/ssh_client.h"
#include "services/app/ssh_dir_keys_service.h"
#include "services/storage/notes_store.h"
#include "services/storage/storage_service.h"
#include "utils/connection_grouping.h"
#include "utils/journal/journal_texts.h"
#include "utils/notes/note_checklist.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("app-state");

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString exceptionText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("upload failed");
    }
}

}  // namespace

// --- tracked uploads

QCoro::Task<SftpAutoSyncReport> AppState::autoSyncSftpUploads(bool openMissing, bool fromForeground) {
    SftpAutoSyncReport report;
    const auto alive = m_alive;
    if (fromForeground && m_lastAutoSyncAt) {
        const qint64 sinceUs = m_clock->nowUtc().microsecondsSinceEpoch() - m_lastAutoSyncAt->microsecondsSinceEpoch();
        if (sinceUs / 1'000'000 < kAutoSyncThrottle.count()) co_return report;
    }
    m_lastAutoSyncAt = m_clock->nowLocal();
    // One run at a time: a second run waits, then starts from the entries the first one saved, so
    // two runs never write the same remote file at once.
    while (m_syncRunning) {
        co_await qCoro(this, &AppState::syncRunFinished);
        if (!*alive) co_return report;
    }
    m_syncRunning = true;
    const QList<SftpUploadEntry> entries = m_sftpUploads;
    for (const SftpUploadEntry &entry : entries) {
        SftpAutoSyncOutcome outcome = SftpAutoSyncOutcome::failed;
        try {
            auto syncing = syncOne(entry, openMissing);
            outcome = co_await std::move(syncing);
        } catch (const std::exception &e) {
            debugLog(kComponent, QStringLiteral("tracked upload: ") + QString::fromUtf8(e.what()));
        }
        if (!*alive) co_return report;
        report.outcomes.insert(entry.id, outcome);
    }
    m_sftpUploads = m_storage.getSftpUploads();
    m_syncRunning = false;
    Q_EMIT syncRunFinished();
    notifyListeners();
    co_return report;
}

QCoro::Task<SftpAutoSyncOutcome> AppState::syncOne(SftpUploadEntry entry, bool openMissing) {
    const auto alive = m_alive;
    const QFileInfo info(entry.localPath);
    if (!info.exists() || !info.isFile()) {
        entry.lastError = kSftpPathStale;
        auto saving = m_storage.saveSftpUpload(entry);
        co_await std::move(saving);
        co_return SftpAutoSyncOutcome::pathStale;
    }
    const qint64 mtimeMs = info.lastModified().toMSecsSinceEpoch();
    const qint64 size = info.size();
    if (mtimeMs == entry.localMtimeMs && size == entry.localSizeBytes) co_return SftpAutoSyncOutcome::upToDate;

    SessionPtr session;
    if (openMissing) {
        auto ensuring = ensureSessionForConnection(entry.connectionId);
        session = co_await std::move(ensuring);
        if (!*alive) co_return SftpAutoSyncOutcome::noConnection;
    } else {
        for (const SessionPtr &s : std::as_const(m_sessions)) {
            if (s->connection.id == entry.connectionId && s->client && s->state == SessionState::connected) {
                session = s;
                break;
            }
        }
    }
    if (!session || !session->client) co_return SftpAutoSyncOutcome::noConnection;

    std::exception_ptr error;
    try {
        // The local file is read before the remote one is opened: opening truncates it, and a local
        // read failure must not leave the remote file empty.
        QFile file(entry.localPath);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(
                QStringLiteral("Cannot read %1: %2").arg(entry.localPath, file.errorString()).toStdString());
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            throw std::runtime_error(
                QStringLiteral("Cannot read %1: %2").arg(entry.localPath, file.errorString()).toStdString());
        }
        file.close();
        std::shared_ptr<SshClient> client = session->client;
        auto opening = SftpClient::open(*client);
        std::unique_ptr<SftpClient> sftp = co_await std::move(opening);
        auto writing = sftp->writeFile(entry.remotePath, bytes);
        co_await std::move(writing);
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive) co_return error ? SftpAutoSyncOutcome::failed : SftpAutoSyncOutcome::uploaded;
    if (error) {
        entry.lastError = exceptionText(error);
        auto saving = m_storage.saveSftpUpload(entry);
        co_await std::move(saving);
        co_return SftpAutoSyncOutcome::failed;
    }
    SftpUploadEntry::Changes changes;
    changes.localMtimeMs = mtimeMs;
    changes.localSizeBytes = size;
    changes.lastSyncedAt = m_clock->nowLocal();
    changes.clearError = true;
    auto saving = m_storage.saveSftpUpload(entry.copyWith(changes));
    co_await std::move(saving);
    co_return SftpAutoSyncOutcome::uploaded;
}

QCoro::Task<void> AppState::trackSftpUpload(QString connectionId, QString localPath, qint64 localMtimeMs,
                                            qint64 localSizeBytes, QString remotePath) {
    const auto alive = m_alive;
    const DateTime now = m_clock->nowLocal();
    std::optional<SftpUploadEntry> entry;
    for (const SftpUploadEntry &e : std::as_const(m_sftpUploads)) {
        if (e.connectionId == connectionId && e.localPath == localPath && e.remotePath == remotePath) {
            SftpUploadEntry::Changes changes;
            changes.localMtimeMs = localMtimeMs;
            changes.localSizeBytes = localSizeBytes;
            changes.lastSyncedAt = now;
            changes.clearError = true;
            entry = e.copyWith(changes);
            break;
        }
    }
    if (!entry) {
        entry = SftpUploadEntry();
        entry->id = newId();
        entry->connectionId = connectionId;
        entry->localPath = localPath;
        entry->localMtimeMs = localMtimeMs;
        entry->localSizeBytes = localSizeBytes;
        entry->remotePath = remotePath;
        entry->uploadedAt = now;
        entry->lastSyncedAt = now;
    }
    auto saving = m_storage.saveSftpUpload(*entry);
    co_await std::move(saving);
    if (!*alive) co_return;
    m_sftpUploads = m_storage.getSftpUploads();
    notifyListeners();
}

QCoro::Task<void> AppState::untrackSftpUpload(QString id) {
    co_await storeThen(m_storage.deleteSftpUpload(id), [this] { m_sftpUploads = m_storage.getSftpUploads(); });
}

// --- connections and keys

QCoro::Task<SSHConnection> AppState::loadConnectionSecrets(SSHConnection connection) {
    if (!connection.password) {
        auto reading = m_storage.readConnectionPassword(connection.id);
        connection.password = co_await std::move(reading);
    }
    if (!connection.httpProxyPassword) {
        auto reading = m_storage.readConnectionProxyPassword(connection.id);
        connection.httpProxyPassword = co_await std::move(reading);
    }
    co_return connection;
}

QCoro::Task<void> AppState::saveConnection(SSHConnection connection) {
    const auto alive = m_alive;
    std::optional<SSHConnection> before;
    for (const SSHConnection &c : m_storage.getConnections()) {
        if (c.id == connection.id) {
            before = c;
            break;
        }
    }
    std::optional<QString> editText;
    QStringList fields;
    if (before) {
        editText =
            connectionEditedText(*before, connection, [this](const QString &id) { return connectionNameById(id); });
        fields = connectionEditedFields(*before, connection);
    }
    // Listed records never carry their secrets; saving one (a group or fleet change) must not wipe
    // them. Only an explicitly empty password deletes the stored one. A stored secret that cannot be
    // read now (a locked or failing keyring) is left as it is rather than lost or blocking the save.
    ConnectionSecretWrites writes;
    if (!connection.password) {
        try {
            auto reading = m_storage.readConnectionPassword(connection.id);
            connection.password = co_await std::move(reading);
        } catch (const SecretStoreError &e) {
            writes.password = false;
            debugLog(kComponent, QStringLiteral("password kept as stored: ") + QString::fromUtf8(e.what()));
        }
        if (!*alive) co_return;
    }
    if (!connection.httpProxyPassword) {
        try {
            auto reading = m_storage.readConnectionProxyPassword(connection.id);
            connection.httpProxyPassword = co_await std::move(reading);
        } catch (const SecretStoreError &e) {
            writes.proxyPassword = false;
            debugLog(kComponent, QStringLiteral("proxy password kept as stored: ") + QString::fromUtf8(e.what()));
        }
        if (!*alive) co_return;
    }
    auto saving = m_storage.saveConnection(connection, writes);
    co_await std::move(saving);
    if (!*alive) co_return;
    m_connections = m_storage.getConnections();
    if (editText) {
        auto recording = m_journal->record(JournalKind::connectionEdited, *editText, connection.id,
                                           {{QStringLiteral("fields"), fields.join(QLatin1Char(','))}});
        co_await std::move(recording);
        if (!*alive) co_return;
    }
    notifyListeners();
}

QCoro::Task<void> AppState::deleteConnection(QString id) {
    co_await storeThen(m_storage.deleteConnection(id), [this] {
        m_connections = m_storage.getConnections();
        m_notes = m_storage.notes().notes();
    });
}

QCoro::Task<void> AppState::saveKey(SSHKeyPair key) {
    const auto alive = m_alive;
    m_sshService->forgetKey(key.id);
    const bool isNew =
        std::none_of(m_keys.cbegin(), m_keys.cend(), [&key](const SSHKeyPair &k) { return k.id == key.id; });
    auto saving = m_storage.saveKey(key);
    co_await std::move(saving);
    if (!*alive) co_return;
    m_keys = m_storage.getKeys();
    if (isNew) {
        auto recording =
            m_journal->record(JournalKind::sshKeyCreated, key.name + QStringLiteral(" (") + key.type + QLatin1Char(')'),
                              std::nullopt, {{QStringLiteral("keyId"), key.id}});
        co_await std::move(recording);
        if (!*alive) co_return;
    }
    notifyListeners();
}

QCoro::Task<void> AppState::deleteKey(QString id) {
    m_sshService->forgetKey(id);
    co_await storeThen(m_storage.deleteKey(id), [this] { m_keys = m_storage.getKeys(); });
}

// --- the plain operations: storage call, re-read, notify

QCoro::Task<void> AppState::storeThen(QCoro::Task<void> write, std::function<void()> reread) {
    const auto alive = m_alive;
    co_await std::move(write);
    if (!*alive) co_return;
    reread();
    notifyListeners();
}

QCoro::Task<void> AppState::deleteKnownHost(QString host, qint64 port) {
    co_await storeThen(m_storage.deleteKnownHost(host, port), [this] { m_knownHosts = m_storage.getKnownHosts(); });
}

QCoro::Task<void> AppState::clearAllKnownHosts() {
    co_await storeThen(m_storage.clearKnownHosts(), [this] { m_knownHosts.clear(); });
}

QCoro::Task<void> AppState::saveTunnel(Tunnel tunnel) {
    co_await storeThen(m_storage.saveTunnel(tunnel), [this] { m_tunnels = m_storage.getTunnels(); });
}

QCoro::Task<void> AppState::deleteTunnel(QString id) {
    co_await storeThen(m_storage.deleteTunnel(id), [this] { m_tunnels = m_storage.getTunnels(); });
}

QCoro::Task<void> AppState::saveSnippet(Snippet snippet) {
    co_await storeThen(m_storage.saveSnippet(snippet), [this] { m_snippets = m_storage.getSnippets(); });
}

QCoro::Task<void> AppState::deleteSnippet(QString id) {
    co_await storeThen(m_storage.deleteSnippet(id), [this] { m_snippets = m_storage.getSnippets(); });
}

QCoro::Task<void> AppState::saveNote(Note note) {
    co_await storeThen(m_storage.notes().saveNote(note), [this] { m_notes = m_storage.notes().notes(); });
}

QCoro::Task<void> AppState::toggleNoteCheckbox(QString noteId, int lineIndex) {
    co_await storeThen(m_storage.notes().toggleCheckbox(noteId, lineIndex),
                       [this] { m_notes = m_storage.notes().notes(); });
}

QCoro::Task<void> AppState::appendToNote(QString noteId, QString text, bool asChecklist) {
    co_await storeThen(m_storage.notes().appendToNote(noteId, text, asChecklist),
                       [this] { m_notes = m_storage.notes().notes(); });
}

QCoro::Task<void> AppState::deleteNote(QString noteId) {
    co_await storeThen(m_storage.notes().deleteNote(noteId), [this] { m_notes = m_storage.notes().notes(); });
}

QCoro::Task<void> AppState::importCustomTheme(QString id, ShellTheme theme) {
    co_await storeThen(m_storage.saveCustomTheme(id, theme), [this] { m_customThemes = m_storage.getCustomThemes(); });
}

QCoro::Task<void> AppState::deleteCustomTheme(QString id) {
    co_await storeThen(m_storage.deleteCustomTheme(id), [this] { m_customThemes = m_storage.getCustomThemes(); });
}

QCoro::Task<void> AppState::saveWireguardProfile(WireGuardProfileEntity entity, std::optional<QString> privateKey) {
    co_await storeThen(m_storage.saveWireguardProfile(entity, privateKey),
                       [this] { m_wireguardProfiles = m_storage.getWireguardProfiles(); });
}

QCoro::Task<void> AppState::deleteWireguardProfile(QString id) {
    co_await storeThen(m_storage.deleteWireguardProfile(id),
                       [this] { m_wireguardProfiles = m_storage.getWireguardProfiles(); });
}

QCoro::Task<Note> AppState::createNote(std::optional<QString> connectionId, QString title, QString body) {
    Note note;
    note.id = newId();
    note.connectionId = connectionId;
    note.title = title;
    note.body = body;
    note.createdAt = m_clock->nowUtc();
    note.updatedAt = note.createdAt;
    note.pinned = false;
    auto saving = saveNote(note);
    co_await std::move(saving);
    co_return note;
}

// --- settings, groups, tools and path histories

QCoro::Task<void> AppState::updateSettings(AppSettings settings) {
    const auto alive = m_alive;
    const bool wasFollowing = m_settings.sftpFollowTerminal;
    auto saving = m_storage.saveSettings(settings);
    co_await std::move(saving);
    if (!*alive) co_return;
    m_settings = m_storage.getSettings();
    const bool following = m_settings.sftpFollowTerminal;
    if (!wasFollowing && following) {
        for (const SessionPtr &s : std::as_const(m_sessions)) {
            if (s->state == SessionState::connected) {
                fireAndForget(m_sshService->injectCwdReporter(s), QStringLiteral("cwd reporter"));
            }
        }
    } else if (wasFollowing && !following) {
        for (const SessionPtr &s : std::as_const(m_sessions)) {
            if (s->workingDirectory.value()) s->workingDirectory.set(std::nullopt);
        }
    }
    notifyListeners();
}

QCoro::Task<void> AppState::toggleConnectionGroup(QString name) {
    AppSettings::Changes changes;
    changes.collapsedGroups = toggledCollapsedGroups(m_settings.collapsedGroups, name);
    auto updating = updateSettings(m_settings.copyWith(changes));
    co_await std::move(updating);
}

QCoro::Task<void> AppState::recordToolAccess(ToolId tool) {
    const auto alive = m_alive;
    QList<ToolId> tools{tool};
    for (ToolId t : std::as_const(m_recentTools)) {
        if (t != tool) tools.append(t);
    }
    while (tools.size() > kMaxRecentTools) tools.removeLast();
    m_recentTools = tools;
    QStringList names;
    for (ToolId t : std::as_const(tools)) names << enumName(t);
    auto saving = m_storage.saveRecentToolIds(names);
    co_await std::move(saving);
    if (!*alive) co_return;
    notifyListeners();
}

namespace {
void pushPath(QStringList &list, const QString &path, int cap) {
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > cap) list.removeLast();
}
}  // namespace

void AppState::addMultitailLogPath(const QString &path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) return;
    pushPath(m_multitailLogPaths, trimmed, kMaxPathHistory);
    fireAndForget(m_storage.addMultitailLogPath(trimmed), QStringLiteral("multitail paths"));
    notifyListeners();
}

void AppState::addSqliteDbPath(const QString &path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) return;
    pushPath(m_sqliteDbPaths, trimmed, kMaxPathHistory);
    fireAndForget(m_storage.addSqliteDbPath(trimmed), QStringLiteral("sqlite paths"));
    notifyListeners();
}

QCoro::Task<void> AppState::discoverSshDirKeys() {
    const auto alive = m_alive;
    try {
        auto asking = m_sshDirKeysService.hasAccess();
        const bool access = co_await std::move(asking);
        if (!*alive) co_return;
        m_sshDirAccess = access;
        if (!access) co_return;
        auto discovering = m_sshDirKeysService.discover();
        QList<SSHKeyPair> found = co_await std::move(discovering);
        if (!*alive) co_return;
        m_sshDirKeys = std::move(found);
        notifyListeners();
    } catch (const std::exception &e) {
        debugLog(kComponent, QStringLiteral("ssh folder keys: ") + QString::fromUtf8(e.what()));
    }
}

// --- read-only accessors

QList<SSHKeyPair> AppState::allKeys() const { return m_keys + m_sshDirKeys; }

ThemesById AppState::allThemes() const {
    ThemesById themes = terminalThemes();
    // (A named pair member, not a structured binding: clang before 16 cannot capture those.)
    for (const auto &custom : m_customThemes) {
        const QString &id = custom.first;
        auto it = std::find_if(themes.begin(), themes.end(), [&id](const auto &entry) { return entry.first == id; });
        if (it != themes.end()) {
            it->second = custom.second;
        } else {
            themes.append({id, custom.second});
        }
    }
    return themes;
}

std::optional<ShellTheme> AppState::themeById(const QString &id) const {
    // A custom theme replaces a built-in one of the same id, as in allThemes().
    for (const auto &[themeId, theme] : m_customThemes) {
        if (themeId == id) return theme;
    }
    return builtInTheme(id);
}

QList<SSHConnection> AppState::connectionsUsingWgProfile(const QString &profileId) const {
    QList<SSHConnection> out;
    for (const SSHConnection &c : m_connections) {
        if (c.wireguardProfileId == profileId) out.append(c);
    }
    return out;
}

bool AppState::hasPendingChecklist(const QString &connectionId) const {
    for (const Note &n : m_notes) {
        if (n.connectionId != connectionId) continue;
        const ChecklistProgress progress = checklistProgress(n.body);
        if (progress.total > progress.done) return true;
    }
    return false;
}

LedraNotesStore &AppState::notesStore() const { return m_storage.notes(); }

}  // namespace qo
