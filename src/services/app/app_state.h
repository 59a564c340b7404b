#pragma once

// AppState is the hub of the running program: the saved data as the screens show it (connections,
// keys, known hosts, tunnels, snippets, notes, tracked uploads, WireGuard profiles, themes, settings
// and histories), the live session tabs with the active one and the three tool tabs (multiexec,
// SQLite, multitail), and the SSH, telnet and local-shell engines it drives.
//
// How to use it:
//   - Start-up creates one AppState after StorageService::init() has finished, hands it the prompts
//     (host-key trust, key passphrase, clipboard) and the local-terminal service, and schedules
//     discoverSshDirKeys(). It lives for the whole run.
//   - Screens read the getters and rebuild on changed(); they never change the lists themselves.
//   - Every change of saved data goes through an operation here: storage write, re-read of the list,
//     one changed(). Storage failures reach the caller; journal writes never fail.
//   - Sessions: openSession() for a saved or unsaved connection, closeSession(), setActiveTab(),
//     reorderSessions(); the engines call dispatchKeystroke() and onSessionCommand() for typed input.
//   - After a backup import or a cloud sync replaced the data set, call reloadFromStorage().
//
// Everything runs on the UI thread. Operations that wait return QCoro tasks; those that only change
// memory return at once. Out-of-range tab indexes are ignored everywhere.

#include "core/clock.h"
#include "models/records/app_settings.h"
#include "models/records/known_host.h"
#include "models/records/note.h"
#include "models/records/sftp_upload_entry.h"
#include "models/records/shell_theme.h"
#include "models/records/snippet.h"
#include "models/records/ssh_connection.h"
#include "models/records/ssh_key_pair.h"
#include "models/records/tool_id.h"
#include "models/records/tunnel.h"
#include "models/records/wireguard_profile.h"
#include "services/app/connectivity_service.h"
#include "services/session/host_key_verifier.h"
#include "services/session/ssh_service.h"
#include "services/session/ssh_session.h"
#include "services/session/telnet_service.h"
#include "services/session/terminal_command_tracker.h"
#include "services/session/terminal_messages.h"
#include "services/storage/journal_recorder.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class AppLocalizations;
class LocalTerminalService;
class LedraNotesStore;
class MultiexecController;
class MultitailController;
class RecentDirsStore;
class SqliteController;
class SshDirKeysService;
class StorageService;

// The seam through which a platform could keep sessions alive while the program is in the
// background; it does nothing here.
class SessionKeepAliveBridge {
public:
    void reconcile(bool keepAliveInBackground, int connectedCount, const QString &title, const QString &body,
                   const QString &channelName);
    void stop();

    bool running = false;
    int lastCount = 0;
};

// What the program hands to AppState beyond storage. Every member may stay empty: without a
// host-key prompt new host keys are refused, without a passphrase prompt encrypted keys fail,
// without a connectivity service the system's is used.
struct AppStateCollaborators {
    Clock *clock = nullptr;
    std::shared_ptr<ConnectivityService> connectivity;
    HostKeyPrompter hostKeyPrompt;
    std::function<QCoro::Task<std::optional<QString>>(QString keyName)> passphrasePrompt;
    // Asks for the password of a connection that has none saved ("ann@db1"); none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString account)> passwordPrompt;
    // Puts a text on the system clipboard (OSC 52 from a remote program).
    std::function<void(const QString &text)> setClipboardText;
    // The system's primary language, for the keep-alive texts when the settings name none.
    std::function<QString()> systemLanguage;
};

class AppState : public QObject {
    Q_OBJECT
public:
    using SessionPtr = std::shared_ptr<SSHSession>;
    // Asks the user for the passphrase of the key with that name; none when cancelled.
    using PassphrasePrompt = std::function<QCoro::Task<std::optional<QString>>(QString keyName)>;

    using Collaborators = AppStateCollaborators;

    // Loads the saved data at once; usable as soon as it returns. storage, recentDirs and
    // sshDirKeys must outlive it.
    AppState(RecentDirsStore &recentDirs, SshDirKeysService &sshDirKeys, StorageService &storage,
             Collaborators collaborators = {}, QObject *parent = nullptr);
    ~AppState() override;

    // Cancels pending reconnects and stops the keep-alive bridge; live sessions stay connected.
    void dispose();

    // --- collaborators
    StorageService &storage() const { return m_storage; }
    RecentDirsStore &recentDirs() const { return m_recentDirs; }
    SSHService &sshService() { return *m_sshService; }
    TelnetService &telnetService() { return *m_telnetService; }
    HostKeyVerifier &hostKeyVerifier() { return *m_hostKeyVerifier; }
    JournalRecorder &journal() { return *m_journal; }
    MultiexecController &multiexecController() { return *m_multiexec; }
    SessionKeepAliveBridge &keepAliveBridge() { return m_keepAliveBridge; }
    LocalTerminalService *localTerminalService() const { return m_localTerminalService.get(); }
    void setLocalTerminalService(std::shared_ptr<LocalTerminalService> service);
    void setHostKeyPrompt(HostKeyPrompter prompt) { m_collab.hostKeyPrompt = std::move(prompt); }
    void setPassphrasePrompt(PassphrasePrompt prompt) { m_collab.passphrasePrompt = std::move(prompt); }
    void setPasswordPrompt(PassphrasePrompt prompt) { m_collab.passwordPrompt = std::move(prompt); }
    void setClipboardWriter(std::function<void(const QString &)> writer) {
        m_collab.setClipboardText = std::move(writer);
    }
    // The status texts of the engines and the reconnect lines, in the current language.
    void setTerminalMessages(TerminalMessages messages);

    // --- loaded data (in storage's order)
    const QList<SSHConnection> &connections() const { return m_connections; }
    const QList<SSHKeyPair> &keys() const { return m_keys; }
    const QList<KnownHost> &knownHosts() const { return m_knownHosts; }
    const QList<Tunnel> &tunnels() const { return m_tunnels; }
    const QList<Snippet> &snippets() const { return m_snippets; }
    const QList<Note> &notes() const { return m_notes; }
    const QList<SftpUploadEntry> &sftpUploads() const { return m_sftpUploads; }
    const QList<WireGuardProfileEntity> &wireguardProfiles() const { return m_wireguardProfiles; }
    const QList<ToolId> &recentTools() const { return m_recentTools; }
    const ThemesById &customThemes() const { return m_customThemes; }
    const AppSettings &settings() const { return m_settings; }
    const QStringList &commandHistory() const { return m_commandHistory; }
    const QStringList &sqliteDbPaths() const { return m_sqliteDbPaths; }
    const QStringList &multitailLogPaths() const { return m_multitailLogPaths; }
    const QList<SSHKeyPair> &sshDirKeys() const { return m_sshDirKeys; }
    bool sshDirAccess() const { return m_sshDirAccess; }
    const AppLocalizations *keepAliveTexts() const { return m_keepAliveTexts.get(); }
    const std::optional<QString> &keepAliveLanguage() const { return m_keepAliveLanguage; }

    // Forgets cached key pairs, re-reads every list and the settings, notifies once. Sessions, tabs
    // and reconnect cycles stay as they are.
    void reloadFromStorage();
    // Tells the listeners, then reconciles the keep-alive bridge.
    void notifyListeners();

    // --- sessions and tabs
    const QList<SessionPtr> &sessions() const { return m_sessions; }
    int activeIndex() const { return m_activeIndex; }
    SessionPtr activeSession() const;
    bool showMultiexec() const { return m_showMultiexec; }
    bool showSqlite() const { return m_showSqlite; }
    bool showMultitail() const { return m_showMultitail; }
    SqliteController *sqliteController() const { return m_sqliteController.get(); }
    MultitailController *multitailController() const { return m_multitailController.get(); }
    const std::optional<DateTime> &multiexecOpenedAt() const { return m_multiexecOpenedAt; }
    const std::optional<DateTime> &sqliteOpenedAt() const { return m_sqliteOpenedAt; }
    const std::optional<DateTime> &multitailOpenedAt() const { return m_multitailOpenedAt; }

    // Opens a new tab for the connection, selects it and connects it; completes when the connect has
    // finished, with the session in whatever state it reached. visitedBastions is given only when
    // the connection is opened as another one's jump host.
    QCoro::Task<SessionPtr> openSession(SSHConnection connection,
                                        std::optional<QSet<QString>> visitedBastions = std::nullopt);
    // The first connected tab of the connection with an SSH client, else a new tab for the loaded
    // connection; null when no connection with that id is loaded.
    QCoro::Task<SessionPtr> ensureSessionForConnection(QString connectionId, bool forBastion = false,
                                                       std::optional<QString> visitedFrom = std::nullopt);
    // A session for an unsaved SSH connection named "user@host".
    QCoro::Task<SessionPtr> quickConnect(QString host, qint64 port, QString username,
                                         std::optional<QString> password = std::nullopt,
                                         std::optional<QString> keyId = std::nullopt,
                                         std::optional<QString> httpProxyHost = std::nullopt,
                                         std::optional<qint64> httpProxyPort = std::nullopt,
                                         std::optional<QString> httpProxyUser = std::nullopt,
                                         std::optional<QString> httpProxyPassword = std::nullopt);
    // Connects an existing session again in place (same id, tab and terminal).
    QCoro::Task<void> reconnectSession(SessionPtr session);
    void closeSession(int index);
    void setActiveTab(int index);
    bool isSessionTabActive(int index) const;
    // Moves tab `from` to the drop position `to`, counted in the list before the removal (0 .. count).
    void reorderSessions(int from, int to);

    bool openMultiexecTab(const QList<SessionPtr> &chosen);
    void activateMultiexecTab();
    void closeMultiexecTab();
    void openSqlite(std::shared_ptr<SshClient> client);
    void activateSqlite();
    void closeSqlite();
    void openMultitail(std::shared_ptr<SshClient> client);
    void activateMultitail();
    void closeMultitail();

    // The key of a connection's recent remote directories: its id when it is saved, else
    // "user@host:port".
    QString recentDirsKey(const SSHConnection &connection) const;
    // The private key a connection uses: from the key cache, storage or the ssh folder; none when
    // there is none.
    QCoro::Task<std::optional<SSHKeyPair>> resolveKeyPair(SSHConnection connection);
    // The engines' state-change callback: notifies and journals connects and disconnects.
    void onSessionStateChanged(SSHSession &session, SessionState state);

    // Scroll-back setting to terminal lines: -1 (unlimited) 150,000; below 1 1,000; 1-499 500; larger
    // values as they are, capped at kMaxTerminalLines.
    static int terminalLinesFor(qint64 scrollbackSetting);
    static constexpr int kMaxTerminalLines = 1'000'000;
    // Whether the text a terminal shows before typed input ends in a prompt for a password,
    // passphrase, PIN, token or code, in any of the catalogue's languages (then the typed line is a
    // secret and never recorded).
    static bool endsInSecretPrompt(const QString &text);

    // --- input fan-out and typed commands
    // Routes typed text: to the multiexec group while its tab is shown and the session is a member,
    // else to every broadcasting tab when the session broadcasts, else to the session alone.
    void dispatchKeystroke(SSHSession &session, const QString &text);
    // A command line an engine's tracker completed: into the history, and the journal when allowed.
    void onSessionCommand(SSHSession &session, const QString &command);
    QCoro::Task<void> addCommand(QString command);
    void toggleBroadcast(int index);
    int broadcastTabCount() const;
    void focusMultiexecTile(int index);

    // --- automatic reconnect
    static std::optional<std::chrono::seconds> reconnectDelay(int attempt);
    static int maxReconnectAttemptsFor(const QList<ConnectivityResult> &results);
    QCoro::Task<void> runAutoReconnectAttempt(SessionPtr session);
    QCoro::Task<void> manualReconnect(SessionPtr session);
    // Whether a reconnect cycle runs for the session, and its counters.
    bool isReconnecting(const QString &sessionId) const { return m_reconnectTimers.count(sessionId) > 0; }
    int reconnectAttempts(const QString &sessionId) const { return m_reconnectAttempts.value(sessionId, 0); }
    int reconnectMaxAttempts(const QString &sessionId) const { return m_reconnectMaxAttempts.value(sessionId, 0); }

    // --- tracked uploads
    // Uploads every tracked file whose local time or size changed. fromForeground runs are throttled
    // to one per 10 s; openMissing opens a session where none is connected.
    QCoro::Task<SftpAutoSyncReport> autoSyncSftpUploads(bool openMissing, bool fromForeground = false);
    QCoro::Task<void> trackSftpUpload(QString connectionId, QString localPath, qint64 localMtimeMs,
                                      qint64 localSizeBytes, QString remotePath);
    QCoro::Task<void> untrackSftpUpload(QString id);
    const std::optional<DateTime> &lastAutoSyncAt() const { return m_lastAutoSyncAt; }
    static constexpr std::chrono::seconds kAutoSyncThrottle{10};

    // --- saved data
    // Saves the connection; a password or proxy password the record does not carry (none) keeps the
    // stored one, an empty one deletes it. Journals host, port, user and jump-host edits.
    QCoro::Task<void> saveConnection(SSHConnection connection);
    // The connection with its stored password and proxy password filled in where it carries none
    // (for flows that build a new record from a listed one, such as a duplicate).
    QCoro::Task<SSHConnection> loadConnectionSecrets(SSHConnection connection);
    QCoro::Task<void> deleteConnection(QString id);
    QCoro::Task<void> saveKey(SSHKeyPair key);
    QCoro::Task<void> deleteKey(QString id);
    QCoro::Task<void> deleteKnownHost(QString host, qint64 port);
    QCoro::Task<void> clearAllKnownHosts();
    QCoro::Task<void> saveTunnel(Tunnel tunnel);
    QCoro::Task<void> deleteTunnel(QString id);
    QCoro::Task<void> saveSnippet(Snippet snippet);
    QCoro::Task<void> deleteSnippet(QString id);
    QCoro::Task<void> saveNote(Note note);
    QCoro::Task<void> toggleNoteCheckbox(QString noteId, int lineIndex);
    QCoro::Task<void> appendToNote(QString noteId, QString text, bool asChecklist);
    QCoro::Task<void> deleteNote(QString noteId);
    QCoro::Task<Note> createNote(std::optional<QString> connectionId, QString title = {}, QString body = {});
    QCoro::Task<void> importCustomTheme(QString id, ShellTheme theme);
    QCoro::Task<void> deleteCustomTheme(QString id);
    QCoro::Task<void> saveWireguardProfile(WireGuardProfileEntity entity, std::optional<QString> privateKey);
    QCoro::Task<void> deleteWireguardProfile(QString id);
    QCoro::Task<void> updateSettings(AppSettings settings);
    QCoro::Task<void> toggleConnectionGroup(QString name);
    QCoro::Task<void> recordToolAccess(ToolId tool);
    void addMultitailLogPath(const QString &path);
    void addSqliteDbPath(const QString &path);
    QCoro::Task<void> discoverSshDirKeys();

    QList<SSHKeyPair> allKeys() const;
    ThemesById allThemes() const;
    // The theme of that id among allThemes(), or none.
    std::optional<ShellTheme> themeById(const QString &id) const;
    QList<SSHConnection> connectionsUsingWgProfile(const QString &profileId) const;
    bool hasPendingChecklist(const QString &connectionId) const;
    LedraNotesStore &notesStore() const;

    static constexpr int kMaxRecentTools = 10;
    static constexpr int kMaxPathHistory = 30;

Q_SIGNALS:
    // Something the screens show changed.
    void changed();
    // A tracked-upload run ended (the next waiting run may start).
    void syncRunFinished();

private:
    void loadData();
    Clock &clock() const { return *m_clock; }
    SessionPtr sessionById(const QString &id) const;
    bool isClosedTab(const SessionPtr &session) const;
    QString connectionNameById(const QString &id) const;
    QString profileNameOf(const SSHConnection &connection) const;
    void installOscHandler(const SessionPtr &session);
    // Fills in the key (into the SSH service's cache), the password and the proxy password.
    QCoro::Task<std::optional<SSHKeyPair>> loadSessionSecrets(SessionPtr session);
    QCoro::Task<void> connectSsh(SessionPtr session, std::optional<SSHKeyPair> keyPair,
                                 std::shared_ptr<SshClient> jumpClient);
    QCoro::Task<void> connectTelnet(SessionPtr session);
    QCoro::Task<void> connectLocal(SessionPtr session);
    void failSession(const SessionPtr &session, const QString &text);
    std::optional<QString> telnetRefusal(const SSHConnection &connection) const;
    // What a completed typed line is when it is typed: a secret (a password prompt shows), an
    // ordinary line (its echo shows after a prompt), a line typed ahead on an empty row whose prompt
    // may still come, or a line whose echo has not shown yet (typed or pasted faster than the echo).
    enum class TypedLine { secret, ordinary, typedAhead, awaitingEcho };
    // With requireEcho false only the prompt decides (the line was not sent yet).
    TypedLine classifyLine(const SSHSession &session, const QString &typed, bool requireEcho) const;
    // An undecided line waits for the output that follows it: a late echo makes it ordinary, none
    // within a few rows a secret; a typed-ahead line is a secret when a password prompt follows it.
    void holdUndecided(SSHSession &session, const QString &command, TypedLine kind, const QString &rowAtEnter);
    void onUndecidedOutput(const QString &sessionId, const QString &text);
    void recordCommand(SSHSession &session, const QString &command);

    void onHostKeyEvent(SSHSession &session, HostKeyVerdict verdict, const HostKeyEvaluation &evaluation);
    void onMultiexecChanged();

    void onUnexpectedDisconnect(const SessionPtr &session);
    QCoro::Task<void> startReconnectCycle(SessionPtr session);
    void scheduleReconnect(const SessionPtr &session);
    void cancelReconnect(const QString &sessionId);
    void reconcileKeepAlive();

    QCoro::Task<SftpAutoSyncOutcome> syncOne(SftpUploadEntry entry, bool openMissing);
    void fireAndForget(QCoro::Task<void> task, const QString &what);
    // Waits for a storage write, then re-reads what it changed and notifies.
    QCoro::Task<void> storeThen(QCoro::Task<void> write, std::function<void()> reread);

    enum class ToolTab { multiexec, sqlite, multitail };
    // Shows the tool tab instead of the active session (the other two hidden) and stamps when it
    // was first shown since it was last closed.
    void showToolTab(ToolTab tab);
    // The tab is neither shown nor stamped any more.
    void forgetToolTab(ToolTab tab);
    // Disposes the SQL tab's controller when it runs on this session; true when it did.
    bool dropSqliteOf(const SSHSession &session);

    StorageService &m_storage;
    RecentDirsStore &m_recentDirs;
    SshDirKeysService &m_sshDirKeysService;
    Collaborators m_collab;
    Clock *m_clock;
    std::unique_ptr<SSHService> m_sshService;
    std::unique_ptr<TelnetService> m_telnetService;
    std::shared_ptr<LocalTerminalService> m_localTerminalService;
    SessionKeepAliveBridge m_keepAliveBridge;
    std::unique_ptr<HostKeyVerifier> m_hostKeyVerifier;
    std::unique_ptr<JournalRecorder> m_journal;
    TerminalCommandTracker m_commandTracker;
    // Per session id: the typed lines waiting for the output that follows them.
    struct UndecidedLine {
        QString command;
        TypedLine kind = TypedLine::awaitingEcho;
        // The cursor's row when Enter was typed; a late echo completes it.
        QString rowAtEnter;
        int rowsSeen = 0;
    };
    struct UndecidedLines {
        SSHSession *session = nullptr;
        QList<UndecidedLine> lines;
        // Output of the row being written, control sequences removed.
        QString partialRow;
        Subscription listening;
    };
    std::map<QString, std::unique_ptr<UndecidedLines>> m_undecided;
    std::unique_ptr<MultiexecController> m_multiexec;
    std::shared_ptr<ConnectivityService> m_connectivity;

    QList<SSHConnection> m_connections;
    QList<SSHKeyPair> m_keys;
    QList<KnownHost> m_knownHosts;
    QList<Tunnel> m_tunnels;
    QList<Snippet> m_snippets;
    QList<Note> m_notes;
    QList<SftpUploadEntry> m_sftpUploads;
    QList<WireGuardProfileEntity> m_wireguardProfiles;
    QList<ToolId> m_recentTools;
    ThemesById m_customThemes;
    AppSettings m_settings;
    QStringList m_commandHistory;
    QStringList m_sqliteDbPaths;
    QStringList m_multitailLogPaths;
    QList<SSHKeyPair> m_sshDirKeys;
    bool m_sshDirAccess = false;

    QList<SessionPtr> m_sessions;
    int m_activeIndex = 0;
    bool m_showMultitail = false;
    bool m_showSqlite = false;
    bool m_showMultiexec = false;
    std::unique_ptr<MultitailController> m_multitailController;
    std::unique_ptr<SqliteController> m_sqliteController;
    // The session whose client the SQL tab runs on.
    std::optional<QString> m_sqliteSessionId;
    std::optional<DateTime> m_multitailOpenedAt;
    std::optional<DateTime> m_sqliteOpenedAt;
    std::optional<DateTime> m_multiexecOpenedAt;

    // An entry exists while a cycle runs; its timer is null while an attempt runs.
    std::map<QString, std::unique_ptr<Timer>> m_reconnectTimers;
    std::vector<std::unique_ptr<Timer>> m_spentTimers;
    QHash<QString, int> m_reconnectAttempts;
    QHash<QString, int> m_reconnectMaxAttempts;
    QSet<QString> m_connectedSessionIds;
    QSet<QString> m_wireguardUpSessionIds;
    std::optional<DateTime> m_lastAutoSyncAt;
    bool m_syncRunning = false;
    std::shared_ptr<const AppLocalizations> m_keepAliveTexts;
    std::optional<QString> m_keepAliveLanguage;

    bool m_disposed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
