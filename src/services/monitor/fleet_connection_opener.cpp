#include "services/monitor/fleet_connection_opener.h"

#include "core/log.h"
#include "platform/terminal/session_terminal.h"
#include "services/app/app_state.h"
#include "services/monitor/exec_text_channel.h"
#include "services/monitor/fleet_errors.h"
#include "services/session/ssh_service.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QPromise>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("fleet");
const QString kWatchFailed = QStringLiteral("The watch connection failed.");
constexpr int kGhostLines = 64;

std::optional<SSHConnection> savedConnection(const AppState &app, const QString &id) {
    for (const SSHConnection &c : app.connections()) {
        if (c.id == id) return c;
    }
    return std::nullopt;
}

bool hasText(const std::optional<QString> &text) { return text && !text->isEmpty(); }

std::shared_ptr<SSHSession> liveSessionFor(const AppState &app, const QString &connectionId) {
    for (const auto &session : app.sessions()) {
        if (session->connection.id == connectionId && !session->closedByUser() &&
            session->state == SessionState::connected && session->client) {
            return session;
        }
    }
    return nullptr;
}

}  // namespace

// --- ConnectLimiter -----------------------------------------------------------------------------

ConnectLimiter::ConnectLimiter(int slots) : m_state(std::make_shared<State>()) { m_state->slots = std::max(1, slots); }

std::shared_ptr<void> ConnectLimiter::tokenFor(std::shared_ptr<State> state) {
    state->peak = std::max(state->peak, state->inUse);
    return std::shared_ptr<void>(nullptr, [state](void *) {
        // The slot passes straight to the next in line, or is freed.
        while (!state->waiting.empty()) {
            auto next = state->waiting.front();
            state->waiting.pop_front();
            next->finish();
            return;
        }
        --state->inUse;
    });
}

QCoro::Task<std::shared_ptr<void>> ConnectLimiter::acquire() {
    const auto state = m_state;
    if (state->inUse < state->slots) {
        ++state->inUse;
        co_return tokenFor(state);
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    state->waiting.push_back(promise);
    QFuture<void> turn = promise->future();
    co_await turn;
    co_return tokenFor(state);
}

// --- answeredRemoteOs ---------------------------------------------------------------------------

namespace {

struct ProbeOutcome {
    bool answered = false;
    std::exception_ptr failure;
};

// A coroutine of its own, not a lambda's: the probe may drop the runner (at its time-out) while this
// still waits, so nothing here may live in the runner's captures.
QCoro::Task<QString> watchedRun(std::shared_ptr<ProbeOutcome> outcome, RemoteCommandRunner run, QString command) {
    try {
        auto running = run(std::move(command));
        QString text = co_await std::move(running);
        outcome->answered = true;
        co_return text;
    } catch (...) {
        outcome->failure = std::current_exception();
        throw;
    }
}

}  // namespace

QCoro::Task<RemoteOs> answeredRemoteOs(RemoteOsProbe &probe, QString key, RemoteCommandRunner run) {
    const auto outcome = std::make_shared<ProbeOutcome>();
    RemoteCommandRunner watched = [outcome, run = std::move(run)](QString command) {
        return watchedRun(outcome, run, std::move(command));
    };
    auto detecting = probe.detect(std::move(key), std::move(watched));
    const RemoteOs os = co_await std::move(detecting);
    if (os != RemoteOs::unknown) co_return os;
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    // Silence is not an answer: the host may be slow or busy, so it is tried again later.
    if (!outcome->answered) {
        throw FleetChannelException(QStringLiteral("The system probe (uname -s) timed out: no answer."),
                                    SshErrorKind::timeout);
    }
    co_return os;
}

// --- guest channel ------------------------------------------------------------------------------

ChannelFunction fleetGuestChannel(AppState &app, const SSHConnection &connection) {
    const auto session = liveSessionFor(app, connection.id);
    if (!session) return {};
    std::shared_ptr<SshClient> client = session->client;
    // Without onClose: ending the stream closes the exec channel, never the user's session.
    return [client](QString command) { return execTextChannel(client, std::move(command)); };
}

// --- FleetConnectionOpener ----------------------------------------------------------------------

FleetConnectionOpener::FleetConnectionOpener(AppState &app, std::shared_ptr<FleetGhostPool> pool)
    : m_app(app), m_pool(std::move(pool)) {}

FleetConnectionOpener::~FleetConnectionOpener() { *m_alive = false; }

std::shared_ptr<SshClient> FleetConnectionOpener::liveClientFor(const QString &connectionId) const {
    const auto session = liveSessionFor(m_app, connectionId);
    return session ? session->client : nullptr;
}

void FleetConnectionOpener::closeAll(const Closers &closers) {
    if (!closers) return;
    std::vector<std::function<void()>> taken;
    taken.swap(*closers);
    for (auto &close : taken) {
        try {
            close();
        } catch (const std::exception &e) {
            debugLog(kComponent, QStringLiteral("closing a ghost: ") + QString::fromUtf8(e.what()));
        }
    }
}

ChannelFunction FleetConnectionOpener::channelFor(const SSHConnection &connection) {
    return [this, connection](QString command) { return open(connection, std::move(command)); };
}

QCoro::Task<TextStreamPtr> FleetConnectionOpener::open(SSHConnection connection, QString command) {
    const Closers closers = std::make_shared<std::vector<std::function<void()>>>();
    std::exception_ptr failure;
    TextStreamPtr stream;
    try {
        auto connecting = connectGhost(connection, closers, {});
        const std::shared_ptr<SSHSession> session = co_await std::move(connecting);
        if (!session->client || session->state != SessionState::connected) {
            throw FleetChannelException(hasText(session->error) ? *session->error : kWatchFailed, session->errorKind);
        }
        // The ghosts (the host's and its bastions') live exactly as long as the collector's stream.
        auto opening = execTextChannel(session->client, command, [closers] { closeAll(closers); });
        stream = co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        closeAll(closers);
        std::rethrow_exception(failure);
    }
    co_return stream;
}

QCoro::Task<RemoteOs> FleetConnectionOpener::osFor(SSHConnection connection) {
    const Closers closers = std::make_shared<std::vector<std::function<void()>>>();
    const auto alive = m_alive;
    std::exception_ptr failure;
    RemoteOs os = RemoteOs::unknown;
    try {
        std::shared_ptr<SshClient> client = liveClientFor(connection.id);
        if (!client) {
            // Connecting comes first and has its own limits; the probe's time starts once connected.
            auto connecting = connectGhost(connection, closers, {});
            const std::shared_ptr<SSHSession> session = co_await std::move(connecting);
            if (!session->client || session->state != SessionState::connected) {
                throw FleetChannelException(hasText(session->error) ? *session->error : kWatchFailed,
                                            session->errorKind);
            }
            client = session->client;
        }
        if (!*alive) throw FleetChannelException(kWatchFailed);
        auto probing = answeredRemoteOs(m_app.sshService().remoteOsProbe(), RemoteOsProbe::routeKey(connection),
                                        sshExecRunner(client.get()));
        os = co_await std::move(probing);
    } catch (...) {
        failure = std::current_exception();
    }
    closeAll(closers);
    if (failure) std::rethrow_exception(failure);
    co_return os;
}

QCoro::Task<std::shared_ptr<SshClient>> FleetConnectionOpener::bastionClient(SSHConnection jumpHost, Closers closers,
                                                                             QSet<QString> visited) {
    const auto pool = m_pool;
    const QString key = jumpHost.id;
    std::shared_ptr<FleetGhostPool::Bastion> bastion = pool->bastions.value(key);
    // A bastion whose connect ended without a live link is not shared any more: the next host tries anew.
    if (bastion && bastion->ready && bastion->ready->future().isFinished() &&
        (!bastion->session || !bastion->session->client || bastion->session->state != SessionState::connected)) {
        pool->bastions.remove(key);
        bastion.reset();
    }
    const bool first = !bastion;
    if (first) {
        bastion = std::make_shared<FleetGhostPool::Bastion>();
        bastion->closers = std::make_shared<std::vector<std::function<void()>>>();
        bastion->ready = std::make_shared<QPromise<void>>();
        bastion->ready->start();
        pool->bastions.insert(key, bastion);
    }
    ++bastion->users;
    closers->push_back([pool, key, bastion] {
        if (--bastion->users > 0) return;
        // The last host behind it is done: the bastion goes.
        if (pool->bastions.value(key) == bastion) pool->bastions.remove(key);
        closeAll(bastion->closers);
    });
    if (first) {
        std::exception_ptr failure;
        try {
            auto connecting = connectGhost(jumpHost, bastion->closers, visited);
            bastion->session = co_await std::move(connecting);
        } catch (...) {
            failure = std::current_exception();
        }
        bastion->ready->finish();
        if (failure) {
            if (pool->bastions.value(key) == bastion) pool->bastions.remove(key);
            std::rethrow_exception(failure);
        }
    } else if (!bastion->ready->future().isFinished()) {
        QFuture<void> connected = bastion->ready->future();
        co_await connected;
    }
    const std::shared_ptr<SSHSession> session = bastion->session;
    if (!session || !session->client || session->state != SessionState::connected) {
        co_return std::shared_ptr<SshClient>();
    }
    // A copy: QCoro moves from what co_return is handed, and the bastion's session keeps its client.
    std::shared_ptr<SshClient> client = session->client;
    co_return client;
}

QCoro::Task<std::shared_ptr<SSHSession>> FleetConnectionOpener::connectGhost(SSHConnection connection, Closers closers,
                                                                             QSet<QString> visited) {
    const auto alive = m_alive;
    if (connection.protocol != ConnectionProtocol::ssh) {
        throw FleetChannelException(QStringLiteral("Only SSH connections can be monitored (") + connection.name +
                                    QStringLiteral(")."));
    }
    std::shared_ptr<SshClient> jumpClient;
    if (hasText(connection.proxyJumpId)) {
        QSet<QString> extended = visited;
        extended.insert(connection.id);
        const QString jumpId = *connection.proxyJumpId;
        if (extended.contains(jumpId)) {
            throw FleetChannelException(QStringLiteral("ProxyJump cycle detected — check the bastion chain."));
        }
        const std::optional<SSHConnection> jumpHost = savedConnection(m_app, jumpId);
        if (!jumpHost) {
            throw FleetChannelException(QStringLiteral("ProxyJump bastion not found. Refusing to connect directly."));
        }
        jumpClient = liveClientFor(jumpId);
        if (!jumpClient) {
            auto reaching = bastionClient(*jumpHost, closers, extended);
            jumpClient = co_await std::move(reaching);
            if (!*alive) throw FleetChannelException(kWatchFailed);
        }
        if (!jumpClient) {
            throw FleetChannelException(QStringLiteral("Bastion \"") + jumpHost->name +
                                        QStringLiteral("\" failed to connect. Refusing to connect directly."));
        }
    }

    const QString id = QStringLiteral("fleet:") + connection.id + QLatin1Char(':') +
                       QString::number(QDateTime::currentMSecsSinceEpoch() * 1000);
    auto session = std::make_shared<SSHSession>(connection, id, std::make_shared<SessionTerminal>(kGhostLines));
    AppState *app = &m_app;
    // In the list before connecting, so that a failure closes it too.
    closers->push_back([app, alive, session] {
        if (*alive) app->sshService().disconnect(*session);
    });

    // Credentials only when the connection object does not hold them already.
    std::optional<SSHKeyPair> keyPair;
    if (connection.useKey && hasText(connection.privateKeyId)) {
        auto resolving = m_app.resolveKeyPair(connection);
        keyPair = co_await std::move(resolving);
    } else if (!connection.useKey && !hasText(connection.password)) {
        auto reading = m_app.storage().readConnectionPassword(connection.id);
        session->connection.password = co_await std::move(reading);
    }
    if (!*alive) throw FleetChannelException(kWatchFailed);
    if (hasText(connection.httpProxyHost) && !hasText(connection.httpProxyPassword)) {
        auto reading = m_app.storage().readConnectionProxyPassword(connection.id);
        session->connection.httpProxyPassword = co_await std::move(reading);
        if (!*alive) throw FleetChannelException(kWatchFailed);
    }

    const auto pool = m_pool;
    auto waiting = pool->limiter.acquire();
    std::shared_ptr<void> slot = co_await std::move(waiting);
    if (!*alive) throw FleetChannelException(kWatchFailed);
    SessionConnectOptions options;
    options.interactive = false;
    options.proxyJumpClient = jumpClient;
    auto connecting = m_app.sshService().connect(session, keyPair, m_app.hostKeyVerifier(), options);
    co_await std::move(connecting);
    slot.reset();
    ++pool->ghostsConnected;
    if (!*alive) throw FleetChannelException(kWatchFailed);
    if (session->hostKeyRefusal) {
        throw FleetHostKeyException(*session->hostKeyRefusal, connection.host, int(connection.port));
    }
    co_return session;
}

}  // namespace qo
