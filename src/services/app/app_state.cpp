#include "services/app/app_state.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "l10n/catalogue.h"
#include "platform/ssh/ssh_client.h"
#include "platform/terminal/osc_parsers.h"
#include "services/app/ssh_dir_keys_service.h"
#include "services/app/tool_tab_controllers.h"
#include "services/files/recent_dirs_store.h"
#include "services/local_terminal/local_terminal_service.h"
#include "services/multiexec/multiexec_controller.h"
#include "services/session/jump_host_chain.h"
#include "services/session/local_host_key_policy.h"
#include "services/storage/notes_store.h"
#include "services/storage/storage_service.h"
#include "utils/journal/journal_texts.h"

#include <QCoroTask>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("app-state");

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool isGhost(const SSHSession &session) { return session.id.startsWith(QLatin1String("fleet:")); }

bool hasText(const std::optional<QString> &text) { return text && !text->isEmpty(); }

}  // namespace

// --- keep-alive bridge: nothing to keep alive on this platform

void SessionKeepAliveBridge::reconcile(bool, int, const QString &, const QString &, const QString &) {}

void SessionKeepAliveBridge::stop() {}

// --- construction, loading, notification

AppState::AppState(RecentDirsStore &recentDirs, SshDirKeysService &sshDirKeys, StorageService &storage,
                   Collaborators collaborators, QObject *parent)
    : QObject(parent),
      m_storage(storage),
      m_recentDirs(recentDirs),
      m_sshDirKeysService(sshDirKeys),
      m_collab(std::move(collaborators)),
      m_clock(m_collab.clock ? m_collab.clock : &Clock::system()) {
    m_sshService = std::make_unique<SSHService>(*m_clock);
    m_telnetService = std::make_unique<TelnetService>(*m_clock);
    m_multiexec = std::make_unique<MultiexecController>();
    m_connectivity = m_collab.connectivity ? m_collab.connectivity : std::make_shared<SystemConnectivityService>();
    m_hostKeyVerifier = std::make_unique<HostKeyVerifier>(m_storage, *m_clock);
    m_journal = std::make_unique<JournalRecorder>(
        m_storage.notes(), [this] { return m_settings; }, [this] { return m_clock->nowUtc(); }, [] { return newId(); });
    const auto alive = m_alive;
    m_sshService->onHostKeyEvent = [this, alive](SSHSession &session, HostKeyVerdict verdict,
                                                 const HostKeyEvaluation &evaluation) {
        if (*alive) onHostKeyEvent(session, verdict, evaluation);
    };
    // The own Mac's system host keys come over the macOS local-terminal channel, which this platform
    // does not have.
    m_sshService->localHostKeyPolicy = std::make_shared<LocalHostKeyPolicy>(m_storage);
    loadData();
    m_sshService->followTerminal = [this, alive] { return *alive && m_settings.sftpFollowTerminal; };
    m_sshService->wgProfileLoader = [this](QString id) { return m_storage.getWireguardProfileWithPrivate(id); };
    m_sshService->wgLegacyKeyReader = [this](QString id) { return m_storage.readConnectionWgPrivateKey(id); };
    m_sshService->wgLegacyPresharedReader = [this](QString id) {
        return m_storage.readConnectionWgPresharedKey(id);
    };
    connect(m_multiexec.get(), &MultiexecController::changed, this, &AppState::onMultiexecChanged);
}

AppState::~AppState() {
    *m_alive = false;
    if (!m_disposed) dispose();
    // Sessions outlive this object only through their owners; callbacks check m_alive first.
    m_sessions.clear();
}

void AppState::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    for (auto &[id, timer] : m_reconnectTimers) {
        if (timer) timer->stop();
    }
    m_reconnectTimers.clear();
    m_reconnectAttempts.clear();
    m_reconnectMaxAttempts.clear();
    m_keepAliveBridge.stop();
    disconnect(m_multiexec.get(), nullptr, this, nullptr);
}

void AppState::setLocalTerminalService(std::shared_ptr<LocalTerminalService> service) {
    m_localTerminalService = std::move(service);
}

void AppState::setTerminalMessages(TerminalMessages messages) { m_sshService->messages = std::move(messages); }

void AppState::loadData() {
    m_connections = m_storage.getConnections();
    m_keys = m_storage.getKeys();
    m_knownHosts = m_storage.getKnownHosts();
    m_tunnels = m_storage.getTunnels();
    m_snippets = m_storage.getSnippets();
    m_notes = m_storage.notes().notes();
    m_sftpUploads = m_storage.getSftpUploads();
    m_wireguardProfiles = m_storage.getWireguardProfiles();
    m_recentTools = toolIdsFromNames(m_storage.getRecentToolIds());
    m_customThemes = m_storage.getCustomThemes();
    m_settings = m_storage.getSettings();
    m_commandHistory = m_storage.getCommandHistory();
    m_sqliteDbPaths = m_storage.getSqliteDbHistory();
    m_multitailLogPaths = m_storage.getMultitailLogHistory();
}

void AppState::reloadFromStorage() {
    m_sshService->clearKeyCache();
    loadData();
    notifyListeners();
}

void AppState::notifyListeners() {
    if (m_disposed) return;
    Q_EMIT changed();
    reconcileKeepAlive();
}

void AppState::reconcileKeepAlive() {
    int connected = 0;
    for (const SessionPtr &s : std::as_const(m_sessions)) {
        if (s->state == SessionState::connected) ++connected;
    }
    const QString system = m_collab.systemLanguage ? m_collab.systemLanguage() : QLocale::system().name();
    const QString language = qo::keepAliveLanguage(m_settings.localeCode.value_or(QString()), system);
    if (!m_keepAliveTexts || m_keepAliveLanguage != language) {
        m_keepAliveLanguage = language;
        m_keepAliveTexts = lookupAppLocalizations(language);
    }
    m_keepAliveBridge.reconcile(m_settings.keepSessionsAliveBackground, connected, m_keepAliveTexts->fgsNotifTitle(),
                                m_keepAliveTexts->fgsNotifBody(connected), m_keepAliveTexts->fgsChannelName());
}

void AppState::fireAndForget(QCoro::Task<void> task, const QString &what) {
    // The task runs on its own; a failure ends as a debug line, never in the event loop.
    [](QCoro::Task<void> t, QString label) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            debugLog(kComponent, label + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        } catch (...) {
            debugLog(kComponent, label + QStringLiteral(": failed"));
        }
    }(std::move(task), what);
}

// --- small look-ups

AppState::SessionPtr AppState::sessionById(const QString &id) const {
    for (const SessionPtr &s : m_sessions) {
        if (s->id == id) return s;
    }
    return nullptr;
}

QString AppState::connectionNameById(const QString &id) const {
    for (const SSHConnection &c : m_connections) {
        if (c.id == id) return c.name;
    }
    return id;
}

QString AppState::profileNameOf(const SSHConnection &connection) const {
    if (hasText(connection.wireguardProfileId)) {
        for (const WireGuardProfileEntity &p : m_wireguardProfiles) {
            if (p.id == *connection.wireguardProfileId) return p.name;
        }
    }
    return connection.name;
}

// --- sessions and tabs

int AppState::terminalLinesFor(qint64 setting) {
    if (setting == -1) return 150'000;
    if (setting < 1) return 1'000;
    if (setting < 500) return 500;
    return int(std::min<qint64>(setting, kMaxTerminalLines));
}

void AppState::installOscHandler(const SessionPtr &session) {
    std::weak_ptr<SSHSession> weak = session;
    const auto alive = m_alive;
    session->terminal->onPrivateOsc = [this, alive, weak](const QString &code, const QStringList &args) {
        const SessionPtr s = weak.lock();
        if (!*alive || !s) return;
        if (code == QLatin1String("7")) {
            if (args.isEmpty() || !m_settings.sftpFollowTerminal) return;
            const std::optional<QString> cwd = parseOsc7Cwd(args.join(QLatin1Char(';')));
            if (!cwd) return;
            s->workingDirectory.set(cwd);
            fireAndForget(m_recentDirs.record(recentDirsKey(s->connection), *cwd), QStringLiteral("recent dirs"));
        } else if (code == QLatin1String("52")) {
            const std::optional<QString> text = parseOsc52Text(args);
            if (text && m_collab.setClipboardText) m_collab.setClipboardText(*text);
        }
    };
}

AppState::SessionPtr AppState::activeSession() const {
    if (m_activeIndex < 0 || m_activeIndex >= m_sessions.size()) return nullptr;
    return m_sessions.at(m_activeIndex);
}

QCoro::Task<std::optional<SSHKeyPair>> AppState::loadSessionSecrets(SessionPtr session) {
    SSHConnection &c = session->connection;
    std::optional<SSHKeyPair> keyPair;
    const auto alive = m_alive;
    if (c.useKey && hasText(c.privateKeyId)) {
        auto resolving = resolveKeyPair(c);
        keyPair = co_await std::move(resolving);
        if (!*alive) co_return std::nullopt;
        if (keyPair) keyPair = m_sshService->cacheKey(*keyPair);
    } else if (!c.useKey && !c.password) {
        auto reading = m_storage.readConnectionPassword(c.id);
        c.password = co_await std::move(reading);
    }
    if (!*alive) co_return keyPair;
    if (hasText(c.httpProxyHost) && !c.httpProxyPassword) {
        auto reading = m_storage.readConnectionProxyPassword(c.id);
        c.httpProxyPassword = co_await std::move(reading);
    }
    co_return keyPair;
}

std::optional<QString> AppState::telnetRefusal(const SSHConnection &c) const {
    // The telnet engine speaks plain TCP only: anything that should route the link elsewhere would be
    // silently bypassed, so such a connection is refused instead.
    if (JumpHostChain::hasJumpHost(c)) {
        return QStringLiteral("Telnet cannot go through a jump host. Refusing to connect directly.");
    }
    if (hasText(c.httpProxyHost)) {
        return QStringLiteral("Telnet cannot go through an HTTP proxy. Refusing to connect directly.");
    }
    if (hasText(c.wireguardProfileId) || c.wireguardProfile) {
        return QStringLiteral("Telnet cannot go through WireGuard. Refusing to connect directly.");
    }
    return std::nullopt;
}

void AppState::failSession(const SessionPtr &session, const QString &text) {
    session->state = SessionState::error;
    session->error = text;
    session->terminal->write(framedStatusLine(text));
    notifyListeners();
}

QCoro::Task<AppState::SessionPtr> AppState::openSession(SSHConnection connection,
                                                        std::optional<QSet<QString>> visitedBastions) {
    const auto alive = m_alive;
    auto terminal = std::make_shared<SessionTerminal>(terminalLinesFor(m_settings.scrollbackLines));
    auto session = std::make_shared<SSHSession>(connection, newId(), terminal);
    session->openedAsBastion = visitedBastions.has_value();
    installOscHandler(session);
    m_sessions.append(session);
    m_activeIndex = int(m_sessions.size()) - 1;
    m_showMultitail = m_showSqlite = m_showMultiexec = false;
    notifyListeners();

    std::optional<SSHKeyPair> keyPair;
    if (connection.protocol != ConnectionProtocol::local) {
        const DateTime now = m_clock->nowLocal();
        session->connection.lastUsed = now;
        try {
            auto touching = m_storage.touchLastUsed(connection.id, now);
            co_await std::move(touching);
            if (!*alive) co_return session;
            m_connections = m_storage.getConnections();
            auto loading = loadSessionSecrets(session);
            keyPair = co_await std::move(loading);
        } catch (const std::exception &e) {
            // A storage or secret-store failure leaves the connect without what it could not read.
            debugLog(kComponent, QStringLiteral("open session: ") + QString::fromUtf8(e.what()));
        }
        if (!*alive) co_return session;
    }

    if (connection.protocol == ConnectionProtocol::telnet) {
        if (const std::optional<QString> refusal = telnetRefusal(connection)) {
            failSession(session, *refusal);
            co_return session;
        }
    }

    std::shared_ptr<SshClient> jumpClient;
    if (JumpHostChain::hasJumpHost(connection)) {
        SessionPtr jumpSession;
        JumpHostChain::ConnectionLookup lookup = [this](const QString &id) -> std::optional<SSHConnection> {
            for (const SSHConnection &c : m_connections) {
                if (c.id == id) return c;
            }
            return std::nullopt;
        };
        JumpHostChain::JumpHostOpener opener = [this, &jumpSession](SSHConnection jumpHost,
                                                                    QSet<QString> visited) -> QCoro::Task<SshClient *> {
            auto opening = openSession(std::move(jumpHost), std::move(visited));
            jumpSession = co_await std::move(opening);
            if (!jumpSession->client || jumpSession->state != SessionState::connected) co_return nullptr;
            co_return jumpSession->client.get();
        };
        auto resolving = JumpHostChain::open(connection, visitedBastions, lookup, opener);
        const JumpHostResolution resolution = co_await std::move(resolving);
        if (!*alive) co_return session;
        if (resolution.failure) {
            failSession(session, *resolution.failure);
            co_return session;
        }
        if (jumpSession) jumpClient = jumpSession->client;
    }

    switch (connection.protocol) {
        case ConnectionProtocol::local: {
            auto connecting = connectLocal(session);
            co_await std::move(connecting);
            break;
        }
        case ConnectionProtocol::telnet: {
            auto connecting = connectTelnet(session);
            co_await std::move(connecting);
            break;
        }
        case ConnectionProtocol::ssh: {
            auto connecting = connectSsh(session, keyPair, jumpClient);
            co_await std::move(connecting);
            break;
        }
    }
    if (*alive) m_knownHosts = m_storage.getKnownHosts();
    co_return session;
}

QCoro::Task<void> AppState::connectSsh(SessionPtr session, std::optional<SSHKeyPair> keyPair,
                                       std::shared_ptr<SshClient> jumpClient) {
    const auto alive = m_alive;
    std::weak_ptr<SSHSession> weak = session;
    SSHService::ConnectOptions options;
    options.proxyJumpClient = std::move(jumpClient);
    options.onStateChange = [this, alive, weak](SessionState state) {
        if (const SessionPtr s = weak.lock(); s && *alive) onSessionStateChanged(*s, state);
    };
    options.onInput = [this, alive](SSHSession &s, const QString &text) {
        if (*alive) dispatchKeystroke(s, text);
    };
    options.onCommand = [this, alive](SSHSession &s, const QString &line) {
        if (*alive) onSessionCommand(s, line);
    };
    options.onUnexpectedDisconnect = [this, alive, weak](SSHSession &) {
        if (const SessionPtr s = weak.lock(); s && *alive) onUnexpectedDisconnect(s);
    };
    options.prompter = m_collab.hostKeyPrompt;
    const QString keyName = keyPair ? keyPair->name : session->connection.name;
    options.passphrasePrompt = [this, alive, keyName]() -> QCoro::Task<std::optional<QString>> {
        if (!*alive || !m_collab.passphrasePrompt) co_return std::nullopt;
        auto asking = m_collab.passphrasePrompt(keyName);
        co_return co_await std::move(asking);
    };
    // Without a password prompt (no window to ask in) the empty password goes out, as before.
    if (m_collab.passwordPrompt) {
        const QString account = session->connection.username + u'@' + session->connection.host;
        options.passwordPrompt = [this, alive, account]() -> QCoro::Task<std::optional<QString>> {
            if (!*alive || !m_collab.passwordPrompt) co_return std::nullopt;
            auto asking = m_collab.passwordPrompt(account);
            co_return co_await std::move(asking);
        };
    }
    auto connecting = m_sshService->connect(session, std::move(keyPair), *m_hostKeyVerifier, std::move(options));
    co_await std::move(connecting);
}

QCoro::Task<void> AppState::connectTelnet(SessionPtr session) {
    const auto alive = m_alive;
    std::weak_ptr<SSHSession> weak = session;
    auto connecting = m_telnetService->connect(
        session,
        [this, alive](SSHSession &s, const QString &line) {
            if (*alive) onSessionCommand(s, line);
        },
        [this, alive](SSHSession &s, const QString &text) {
            if (*alive) dispatchKeystroke(s, text);
        },
        [this, alive, weak](SessionState state) {
            if (const SessionPtr s = weak.lock(); s && *alive) onSessionStateChanged(*s, state);
        });
    co_await std::move(connecting);
}

QCoro::Task<void> AppState::connectLocal(SessionPtr session) {
    if (!m_localTerminalService) {
        failSession(session, QStringLiteral("Local terminal is not available on this platform."));
        co_return;
    }
    const auto alive = m_alive;
    std::weak_ptr<SSHSession> weak = session;
    auto service = m_localTerminalService;
    auto connecting = service->connect(
        session,
        [this, alive](SSHSession &s, const QString &line) {
            if (*alive) onSessionCommand(s, line);
        },
        [this, alive](SSHSession &s, const QString &text) {
            if (*alive) dispatchKeystroke(s, text);
        },
        [this, alive, weak](SessionState state) {
            if (const SessionPtr s = weak.lock(); s && *alive) onSessionStateChanged(*s, state);
        });
    co_await std::move(connecting);
}

QCoro::Task<AppState::SessionPtr> AppState::ensureSessionForConnection(QString connectionId, bool forBastion,
                                                                       std::optional<QString> visitedFrom) {
    for (const SessionPtr &s : std::as_const(m_sessions)) {
        if (s->connection.id == connectionId && s->client && s->state == SessionState::connected) co_return s;
    }
    std::optional<SSHConnection> connection;
    for (const SSHConnection &c : std::as_const(m_connections)) {
        if (c.id == connectionId) {
            connection = c;
            break;
        }
    }
    if (!connection) co_return SessionPtr();
    std::optional<QSet<QString>> visited;
    if (forBastion) {
        visited = QSet<QString>();
        if (visitedFrom) visited->insert(*visitedFrom);
    }
    auto opening = openSession(*connection, visited);
    co_return co_await std::move(opening);
}

QCoro::Task<AppState::SessionPtr> AppState::quickConnect(QString host, qint64 port, QString username,
                                                         std::optional<QString> password, std::optional<QString> keyId,
                                                         std::optional<QString> httpProxyHost,
                                                         std::optional<qint64> httpProxyPort,
                                                         std::optional<QString> httpProxyUser,
                                                         std::optional<QString> httpProxyPassword) {
    SSHConnection c;
    c.id = newId();
    c.name = username + QLatin1Char('@') + host;
    c.protocol = ConnectionProtocol::ssh;
    c.host = host;
    c.port = port;
    c.username = username;
    c.password = password;
    c.privateKeyId = keyId;
    c.useKey = keyId.has_value();
    c.httpProxyHost = httpProxyHost;
    c.httpProxyPort = httpProxyPort;
    c.httpProxyUser = httpProxyUser;
    c.httpProxyPassword = httpProxyPassword;
    auto opening = openSession(c);
    co_return co_await std::move(opening);
}

QCoro::Task<void> AppState::reconnectSession(SessionPtr session) {
    if (session->closedByUser()) co_return;
    const auto alive = m_alive;
    switch (session->connection.protocol) {
        case ConnectionProtocol::local: {
            auto connecting = connectLocal(session);
            co_await std::move(connecting);
            co_return;
        }
        case ConnectionProtocol::telnet: {
            if (const std::optional<QString> refusal = telnetRefusal(session->connection)) {
                failSession(session, *refusal);
                co_return;
            }
            session->cwdReporterInjected = false;
            auto connecting = connectTelnet(session);
            co_await std::move(connecting);
            co_return;
        }
        case ConnectionProtocol::ssh:
            break;
    }
    std::optional<SSHKeyPair> keyPair;
    try {
        auto loading = loadSessionSecrets(session);
        keyPair = co_await std::move(loading);
    } catch (const std::exception &e) {
        debugLog(kComponent, QStringLiteral("reconnect: ") + QString::fromUtf8(e.what()));
    }
    if (!*alive || session->closedByUser()) co_return;
    // The SQL tab runs on the old client, which goes with the reconnect.
    if (dropSqliteOf(*session)) notifyListeners();
    std::shared_ptr<SshClient> jumpClient;
    if (JumpHostChain::hasJumpHost(session->connection)) {
        auto ensuring = ensureSessionForConnection(*session->connection.proxyJumpId, true, session->connection.id);
        const SessionPtr jump = co_await std::move(ensuring);
        if (!*alive) co_return;
        if (!jump || !jump->client || jump->state != SessionState::connected) {
            failSession(session, QStringLiteral("Bastion failed to reconnect — tap Reconnect to retry."));
            co_return;
        }
        jumpClient = jump->client;
    }
    session->cwdReporterInjected = false;
    auto connecting = connectSsh(session, keyPair, jumpClient);
    co_await std::move(connecting);
    if (*alive) m_knownHosts = m_storage.getKnownHosts();
}

void AppState::closeSession(int index) {
    if (index < 0 || index >= m_sessions.size()) return;
    const SessionPtr session = m_sessions.at(index);
    dropSqliteOf(*session);
    m_sshService->disconnect(*session);
    cancelReconnect(session->id);
    m_multiexec->remove(*session);
    m_sessions.removeAt(index);
    if (!m_sessions.isEmpty() && m_activeIndex >= m_sessions.size()) {
        m_activeIndex = int(m_sessions.size()) - 1;
    } else if (index < m_activeIndex) {
        --m_activeIndex;
    }
    if (m_sessions.isEmpty()) {
        forgetToolTab(ToolTab::multitail);
        forgetToolTab(ToolTab::sqlite);
        m_multiexec->exit();
        forgetToolTab(ToolTab::multiexec);
    }
    notifyListeners();
}

void AppState::setActiveTab(int index) {
    if (index < 0 || index >= m_sessions.size()) return;
    m_activeIndex = index;
    m_showMultitail = m_showSqlite = m_showMultiexec = false;
    notifyListeners();
}

bool AppState::isSessionTabActive(int index) const {
    return index == m_activeIndex && !m_showMultitail && !m_showSqlite && !m_showMultiexec;
}

void AppState::reorderSessions(int from, int to) {
    const int count = int(m_sessions.size());
    if (from < 0 || from >= count) return;
    // A drop position past the end of the row would move the tab out of the list.
    if (to < 0 || to > count) return;
    if (from < to) --to;
    if (from == to) return;
    m_sessions.move(from, to);
    if (m_activeIndex == from) {
        m_activeIndex = to;
    } else if (from < m_activeIndex && m_activeIndex <= to) {
        --m_activeIndex;
    } else if (to <= m_activeIndex && m_activeIndex < from) {
        ++m_activeIndex;
    }
    notifyListeners();
}

void AppState::showToolTab(ToolTab tab) {
    m_showMultiexec = tab == ToolTab::multiexec;
    m_showSqlite = tab == ToolTab::sqlite;
    m_showMultitail = tab == ToolTab::multitail;
    std::optional<DateTime> &openedAt = tab == ToolTab::multiexec ? m_multiexecOpenedAt
                                        : tab == ToolTab::sqlite  ? m_sqliteOpenedAt
                                                                  : m_multitailOpenedAt;
    if (!openedAt) openedAt = m_clock->nowLocal();
}

void AppState::forgetToolTab(ToolTab tab) {
    switch (tab) {
        case ToolTab::multiexec:
            m_showMultiexec = false;
            m_multiexecOpenedAt.reset();
            break;
        case ToolTab::sqlite:
            if (m_sqliteController) m_sqliteController->dispose();
            m_sqliteController.reset();
            m_sqliteSessionId.reset();
            m_showSqlite = false;
            m_sqliteOpenedAt.reset();
            break;
        case ToolTab::multitail:
            if (m_multitailController) m_multitailController->dispose();
            m_multitailController.reset();
            m_showMultitail = false;
            m_multitailOpenedAt.reset();
            break;
    }
}

bool AppState::openMultiexecTab(const QList<SessionPtr> &chosen) {
    m_multiexec->enter(chosen);
    if (!m_multiexec->isActive()) return false;
    showToolTab(ToolTab::multiexec);
    notifyListeners();
    return true;
}

void AppState::activateMultiexecTab() {
    if (!m_multiexec->isActive()) return;
    showToolTab(ToolTab::multiexec);
    notifyListeners();
}

void AppState::closeMultiexecTab() {
    m_multiexec->exit();
    forgetToolTab(ToolTab::multiexec);
    notifyListeners();
}

void AppState::openSqlite(std::shared_ptr<SshClient> client) {
    // Another session's client: statements must run there, not on the first one's.
    if (m_sqliteController && m_sqliteController->client() != client) forgetToolTab(ToolTab::sqlite);
    if (!m_sqliteController) {
        const SessionPtr active = activeSession();
        std::optional<QString> label;
        std::optional<QString> connectionId;
        Observable<std::optional<QString>> *cwd = nullptr;
        if (active) {
            const SSHConnection &c = active->connection;
            label = c.username + QLatin1Char('@') + c.host + QLatin1Char(':') + QString::number(c.port);
            connectionId = c.id;
            cwd = &active->workingDirectory;
            m_sqliteSessionId = active->id;
        }
        m_sqliteController = std::make_unique<SqliteController>(std::move(client), label, m_storage, connectionId, cwd);
        if (active) fireAndForget(m_sshService->injectCwdReporter(active), QStringLiteral("cwd reporter"));
        fireAndForget(m_sqliteController->discoverSiblingDatabases(), QStringLiteral("sqlite scan"));
    }
    showToolTab(ToolTab::sqlite);
    notifyListeners();
}

bool AppState::dropSqliteOf(const SSHSession &session) {
    if (!m_sqliteController || m_sqliteSessionId != session.id) return false;
    forgetToolTab(ToolTab::sqlite);
    return true;
}

void AppState::activateSqlite() {
    if (!m_sqliteController) return;
    showToolTab(ToolTab::sqlite);
    notifyListeners();
}

void AppState::closeSqlite() {
    forgetToolTab(ToolTab::sqlite);
    notifyListeners();
}

void AppState::openMultitail(std::shared_ptr<SshClient> client) {
    if (!m_multitailController)
        m_multitailController = std::make_unique<MultitailController>(std::move(client), *m_clock);
    showToolTab(ToolTab::multitail);
    notifyListeners();
}

void AppState::activateMultitail() {
    if (!m_multitailController) return;
    showToolTab(ToolTab::multitail);
    notifyListeners();
}

void AppState::closeMultitail() {
    forgetToolTab(ToolTab::multitail);
    notifyListeners();
}

QString AppState::recentDirsKey(const SSHConnection &connection) const {
    for (const SSHConnection &c : m_connections) {
        if (c.id == connection.id) return c.id;
    }
    return connection.username + QLatin1Char('@') + connection.host + QLatin1Char(':') +
           QString::number(connection.port);
}

QCoro::Task<std::optional<SSHKeyPair>> AppState::resolveKeyPair(SSHConnection connection) {
    if (!hasText(connection.privateKeyId)) co_return std::nullopt;
    const QString id = *connection.privateKeyId;
    if (std::optional<SSHKeyPair> cached = m_sshService->cachedKey(id)) co_return cached;
    const std::optional<QString> fileName = SshDirKeysService::filenameFromId(id);
    if (!fileName) {
        auto reading = m_storage.getKeyWithPrivate(id);
        co_return co_await std::move(reading);
    }
    auto reading = m_sshDirKeysService.readPrivatePem(*fileName);
    const std::optional<QString> pem = co_await std::move(reading);
    if (!pem) co_return std::nullopt;
    SSHKeyPair key;
    key.id = id;
    key.privateKey = *pem;
    key.source = SshKeySource::discovered;
    key.name = *fileName;
    key.type = QStringLiteral("rsa");
    key.createdAt = DateTime::fromMillisecondsSinceEpoch(0, true).toLocal();
    for (const SSHKeyPair &found : std::as_const(m_sshDirKeys)) {
        if (found.id == id) {
            key.name = found.name;
            key.type = found.type;
            key.createdAt = found.createdAt;
            break;
        }
    }
    co_return key;
}

void AppState::onSessionStateChanged(SSHSession &session, SessionState state) {
    notifyListeners();
    if (isGhost(session)) return;
    const SSHConnection &c = session.connection;
    switch (state) {
        case SessionState::connected:
            if (!m_connectedSessionIds.contains(session.id)) {
                m_connectedSessionIds.insert(session.id);
                fireAndForget(m_journal->record(JournalKind::connected, c.username + QLatin1Char('@') + c.host, c.id),
                              QStringLiteral("journal"));
                if (session.wgRelease && !m_wireguardUpSessionIds.contains(session.id)) {
                    m_wireguardUpSessionIds.insert(session.id);
                    fireAndForget(m_journal->record(JournalKind::wireguardUp, profileNameOf(c), c.id),
                                  QStringLiteral("journal"));
                }
            }
            break;
        case SessionState::disconnected:
        case SessionState::error:
            if (m_connectedSessionIds.remove(session.id)) {
                qint64 ms = 0;
                if (session.connectedAt) {
                    ms = (m_clock->nowUtc().microsecondsSinceEpoch() - session.connectedAt->microsecondsSinceEpoch()) /
                         1000;
                }
                ms = std::max<qint64>(ms, 0);
                fireAndForget(
                    m_journal->record(JournalKind::disconnected, disconnectedText(std::chrono::milliseconds(ms)), c.id,
                                      {{QStringLiteral("seconds"), QString::number(ms / 1000)}}),
                    QStringLiteral("journal"));
                if (m_wireguardUpSessionIds.remove(session.id)) {
                    fireAndForget(m_journal->record(JournalKind::wireguardDown, profileNameOf(c), c.id),
                                  QStringLiteral("journal"));
                }
            }
            break;
        case SessionState::connecting:
            break;
    }
}

void AppState::onHostKeyEvent(SSHSession &session, HostKeyVerdict verdict, const HostKeyEvaluation &e) {
    const QString text = e.host + QLatin1Char(':') + QString::number(e.port) + QLatin1Char(' ') + e.keyType +
                         QLatin1Char(' ') + e.fingerprint;
    const QString connectionId = session.connection.id;
    if (verdict == HostKeyVerdict::unknown) {
        fireAndForget(m_journal->record(JournalKind::hostKeyAccepted, text, connectionId,
                                        {{QStringLiteral("fingerprint"), e.fingerprint}}),
                      QStringLiteral("journal"));
    } else if (verdict == HostKeyVerdict::mismatch) {
        JournalMeta meta{{QStringLiteral("presented"), e.fingerprint}};
        if (e.known) meta.append({QStringLiteral("stored"), e.known->fingerprint});
        fireAndForget(m_journal->record(JournalKind::hostKeyChanged, text, connectionId, meta),
                      QStringLiteral("journal"));
    }
}

}  // namespace qo
