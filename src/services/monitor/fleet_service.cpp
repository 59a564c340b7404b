#include "services/monitor/fleet_service.h"

#include "core/clock.h"
#include "core/log.h"
#include "services/monitor/fleet_errors.h"
#include "services/monitor/metrics_alerts.h"
#include "services/monitor/metrics_command.h"
#include "services/monitor/metrics_history_store.h"

#include <QCoroTask>
#include <QMetaObject>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("fleet");

// Runs a task nobody waits for; what it throws becomes a log line.
QCoro::Task<void> detached(QCoro::Task<void> task, QString what) {
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        debugLog(kComponent, what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    } catch (...) {
        debugLog(kComponent, what + QStringLiteral(": unknown failure"));
    }
}

}  // namespace

MonitorState FleetHost::state() const {
    if (paused) return MonitorState::paused;
    if (ownGracePending) return MonitorState::connecting;
    if (!controller->lock()) return controller->state();
    return MonitorState::error;
}

bool FleetHost::authFailed() const { return !paused && controller->lock() == MonitorLock::auth; }

FleetService::FleetService(FleetCollaborators collaborators, QObject *parent)
    : QObject(parent), m_c(std::move(collaborators)) {}

FleetService::~FleetService() {
    dispose();
    *m_alive = false;
}

Clock &FleetService::clock() const { return m_c.clock ? *m_c.clock : Clock::system(); }

void FleetService::notify() {
    if (m_disposed || m_notifyQueued) return;
    // Many hosts and samples change within one turn of the event loop (a sync, a burst of output):
    // the screens hear of them once, after the turn.
    m_notifyQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_notifyQueued = false;
            if (m_disposed) return;
            ++m_notifications;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

FleetHostPtr FleetService::createHost(const SSHConnection &connection) {
    auto host = std::make_shared<FleetHost>();
    host->connection = connection;
    std::weak_ptr<FleetHost> weak = host;
    ChannelFunction run = [this, weak](QString command) { return open(weak, std::move(command)); };
    MonitorController::DetectOs detectOs = [this, weak]() -> QCoro::Task<RemoteOs> {
        const FleetHostPtr h = weak.lock();
        if (!h) throw FleetChannelException(QStringLiteral("The watch connection failed."));
        return m_c.osProbe(h->connection);
    };
    host->controller = std::make_unique<MonitorController>(std::move(run), std::move(detectOs),
                                                           /*includeProcesses=*/false, m_c.controllerDelay);
    connect(host->controller.get(), &MonitorController::changed, this, [this, weak] {
        if (const FleetHostPtr h = weak.lock()) relay(h);
    });
    return host;
}

QCoro::Task<TextStreamPtr> FleetService::open(std::weak_ptr<FleetHost> weak, QString command) {
    Q_UNUSED(command);  // the fleet builds its own: the process list and interval follow the detail view
    const FleetHostPtr host = weak.lock();
    if (!host || m_disposed) throw FleetChannelException(QStringLiteral("The watch connection failed."));
    ChannelFunction channel = m_c.guestChannel ? m_c.guestChannel(host->connection) : ChannelFunction{};
    host->usesGuestChannel = static_cast<bool>(channel);
    if (!channel) channel = m_c.ownChannel(host->connection);
    RemoteOs os = host->controller->remoteOs().value_or(RemoteOs::unknown);
    if (!host->controller->remoteOs()) {
        auto probing = m_c.osProbe(host->connection);
        os = co_await std::move(probing);
    }
    const bool detail = host->detailOpen;
    const QString collector = buildMetricsCommand(detail, detail ? kDetailIntervalSeconds : kIntervalSeconds, os);
    auto opening = channel(collector);
    co_return co_await std::move(opening);
}

QCoro::Task<void> FleetService::sync() {
    if (m_disposed) co_return;
    const auto alive = m_alive;
    QList<SSHConnection> kept;
    QSet<QString> ids;
    for (const SSHConnection &c : m_c.connections ? m_c.connections() : QList<SSHConnection>{}) {
        if (!c.inFleet || ids.contains(c.id)) continue;
        kept << c;
        ids.insert(c.id);
    }
    for (const FleetHostPtr &host : QList<FleetHostPtr>(m_hostList)) {
        if (!ids.contains(host->connection.id)) removeHost(host);
    }
    QList<FleetHostPtr> list;
    for (const SSHConnection &c : kept) {
        FleetHostPtr host = m_hostsById.value(c.id);
        if (host) {
            host->connection = c;
        } else {
            host = createHost(c);
            m_hostsById.insert(c.id, host);
        }
        list << host;
    }
    m_hostList = list;
    if (m_c.history) detached(m_c.history->retainHosts(ids), QStringLiteral("history"));
    if (m_c.alerts) m_c.alerts->retainHosts(ids);
    notify();
    // Every host at once; the opener limits how many handshakes run together.
    std::vector<QCoro::Task<void>> applying;
    applying.reserve(size_t(list.size()));
    for (const FleetHostPtr &host : list) applying.push_back(applyGuarded(host));
    for (auto &task : applying) co_await std::move(task);
    if (*alive && !m_disposed) notify();
}

QCoro::Task<void> FleetService::applyGuarded(FleetHostPtr host) {
    const auto alive = m_alive;
    std::exception_ptr failure;
    try {
        auto applying = apply(host);
        co_await std::move(applying);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !*alive || m_disposed) co_return;
    debugLog(kComponent,
             QStringLiteral("flota: fallo en ") + host->connection.id + QStringLiteral(": ") + failureTextOf(failure));
    cancelGrace(*host);
    host->running = false;
    host->controller->reportFailure(failure);
    notify();
}

QCoro::Task<void> FleetService::apply(FleetHostPtr host) {
    if (m_disposed) co_return;
    if (m_foreground && !host->paused) {
        const ChannelFunction guest = m_c.guestChannel ? m_c.guestChannel(host->connection) : ChannelFunction{};
        if (guest) {
            // The user's own session of this host is live: credentials and key were accepted there.
            cancelGrace(*host);
            host->controller->clearCredentialLocks();
            if (!host->running || !host->usesGuestChannel) {
                auto starting = start(host);
                co_await std::move(starting);
            }
        } else if (!host->controller->lock()) {
            if (host->running && host->usesGuestChannel) {
                // The session went away: wait a little in case it comes back before opening our own.
                stop(*host);
                scheduleOwn(host);
            } else if (!host->ownGracePending && !host->running) {
                auto starting = start(host);
                co_await std::move(starting);
            }
        } else {
            cancelGrace(*host);
            host->running = false;
        }
        co_return;
    }
    if (!m_foreground && m_backgroundGraceRunning && host->running && !host->paused) co_return;
    stop(*host);
}

QCoro::Task<void> FleetService::start(FleetHostPtr host) {
    host->running = true;
    // Closes the current channel, so that a new channel choice applies even at the same interval.
    host->controller->pause();
    auto starting = host->controller->start(host->detailOpen ? kDetailIntervalSeconds : kIntervalSeconds);
    const bool started = co_await std::move(starting);
    if (!started) host->running = false;
}

void FleetService::stop(FleetHost &host) {
    cancelGrace(host);
    host.running = false;
    host.controller->pause();
}

void FleetService::cancelGrace(FleetHost &host) {
    ++host.graceGeneration;
    host.ownGracePending = false;
    if (host.graceTimer) host.graceTimer->stop();
}

void FleetService::scheduleOwn(const FleetHostPtr &host) {
    host->ownGracePending = true;
    const quint64 generation = ++host->graceGeneration;
    // A timer, not a suspended wait: it goes with the host or the service, and nothing is left waiting.
    host->graceTimer = clock().createTimer();
    std::weak_ptr<FleetHost> weak = host;
    host->graceTimer->onTimeout = [this, weak, generation] {
        const FleetHostPtr h = weak.lock();
        if (!h || m_disposed || h->graceGeneration != generation) return;
        h->ownGracePending = false;
        if (m_foreground && !h->paused) {
            [](FleetService *self, std::shared_ptr<bool> alive, FleetHostPtr h) -> QCoro::Task<void> {
                auto applying = self->applyGuarded(h);
                co_await std::move(applying);
                if (*alive) self->notify();
            }(this, m_alive, h);
        } else {
            notify();
        }
    };
    host->graceTimer->start(kOwnGrace, /*singleShot=*/true);
}

void FleetService::stopAll() {
    for (const FleetHostPtr &host : m_hostList) stop(*host);
}

void FleetService::relay(const FleetHostPtr &host) {
    if (m_disposed) return;
    // Only the host whose controller spoke has anything new to record.
    record(*host);
    notify();
}

void FleetService::record(FleetHost &host) {
    const QString &id = host.connection.id;
    const bool locked = host.controller->lock().has_value();
    if ((host.paused || locked) && m_c.alerts) m_c.alerts->forgetHost(id);
    const HostSample latest = host.controller->series().latest();
    if (!latest) return;
    if (m_c.history) detached(m_c.history->record(id, latest), QStringLiteral("history"));
    if (m_foreground && m_c.alerts && latest != host.lastAlertSample && !host.paused && !host.ownGracePending &&
        !locked && host.controller->state() == MonitorState::live) {
        host.lastAlertSample = latest;
        m_c.alerts->check(id, host.connection.name, *latest);
    }
}

void FleetService::removeHost(const FleetHostPtr &host) {
    m_hostsById.remove(host->connection.id);
    cancelGrace(*host);
    host->running = false;
    disconnect(host->controller.get(), nullptr, this, nullptr);
    detached(host->controller->dispose(), QStringLiteral("dispose"));
}

QCoro::Task<void> FleetService::pauseHost(QString connectionId) {
    const FleetHostPtr host = hostFor(connectionId);
    if (!host || m_disposed) co_return;
    host->paused = true;
    stop(*host);
    if (m_c.alerts) m_c.alerts->forgetHost(connectionId);
    notify();
}

QCoro::Task<void> FleetService::resumeHost(QString connectionId) {
    const FleetHostPtr host = hostFor(connectionId);
    if (!host || m_disposed) co_return;
    const auto alive = m_alive;
    host->paused = false;
    host->controller->clearLock();
    host->running = false;
    auto applying = applyGuarded(host);
    co_await std::move(applying);
    if (*alive) notify();
}

QCoro::Task<void> FleetService::setDetail(QString connectionId, bool open) {
    const FleetHostPtr host = hostFor(connectionId);
    if (!host || m_disposed || host->detailOpen == open) co_return;
    const auto alive = m_alive;
    host->detailOpen = open;
    if (host->running) {
        std::exception_ptr failure;
        try {
            auto starting = start(host);
            co_await std::move(starting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive) co_return;
        if (failure) {
            debugLog(kComponent,
                     QStringLiteral("flota: fallo en ") + connectionId + QStringLiteral(": ") + failureTextOf(failure));
            cancelGrace(*host);
            host->running = false;
            host->controller->reportFailure(failure);
        }
    }
    notify();
}

QCoro::Task<void> FleetService::setForeground(bool foreground) {
    if (m_disposed || foreground == m_foreground) co_return;
    const auto alive = m_alive;
    m_foreground = foreground;
    if (foreground) {
        ++m_backgroundGeneration;
        m_backgroundGraceRunning = false;
        if (m_backgroundTimer) m_backgroundTimer->stop();
        auto syncing = sync();
        co_await std::move(syncing);
        if (!*alive) co_return;
    } else {
        if (m_c.history) detached(m_c.history->flush(), QStringLiteral("history"));
        if (!m_c.backgroundGrace) {
            stopAll();
        } else {
            m_backgroundGraceRunning = true;
            const quint64 generation = ++m_backgroundGeneration;
            m_backgroundTimer = clock().createTimer();
            m_backgroundTimer->onTimeout = [this, generation] {
                if (m_disposed || generation != m_backgroundGeneration || m_foreground) return;
                m_backgroundGraceRunning = false;
                stopAll();
                notify();
            };
            m_backgroundTimer->start(*m_c.backgroundGrace, /*singleShot=*/true);
        }
    }
    notify();
}

void FleetService::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    if (m_backgroundTimer) m_backgroundTimer->stop();
    if (m_c.history) detached(m_c.history->flush(), QStringLiteral("history"));
    for (const FleetHostPtr &host : QList<FleetHostPtr>(m_hostList)) removeHost(host);
    m_hostList.clear();
    m_hostsById.clear();
}

}  // namespace qo
