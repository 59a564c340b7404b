#pragma once

// Watches every saved connection marked for the fleet, in the background, for as long as the program
// runs: one FleetHost per such connection, each driving its own MonitorController. A host is watched
// over an exec channel on the user's own terminal session of that connection when there is one (the
// guest channel), else over a background connection of the fleet's own; every new sample goes into
// the history and, in the foreground only, through the alert rules.
//
// The service holds the behaviour and gets its collaborators as functions (FleetCollaborators); the
// program's instance is AppFleetService, which feeds it from AppState. Use:
//
//   FleetService fleet(collaborators);
//   co_await fleet.sync();            // after the saved connections or the live sessions changed
//   fleet.hosts(); fleet.hostFor(id); // what the fleet card and the connection rows read
//   pauseHost / resumeHost (Disconnect / Connect), setDetail (the monitor page is open),
//   setForeground (the window was hidden or came back), dispose().
//
// changed() comes at most once per event-loop turn, however many hosts or samples changed in it:
// a burst of samples from fifty hosts rebuilds each card once. UI thread only.

#include "core/clock.h"
#include "models/records/ssh_connection.h"
#include "services/monitor/monitor_controller.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qo {

class Clock;
class Timer;
class MetricsAlerts;
class MetricsHistoryStore;

// One watched connection.
class FleetHost {
public:
    SSHConnection connection;
    std::unique_ptr<MonitorController> controller;
    bool usesGuestChannel = false;
    bool ownGracePending = false;
    bool paused = false;
    bool running = false;
    bool detailOpen = false;
    quint64 graceGeneration = 0;
    HostSample lastAlertSample;
    // The own-connection grace's timer while it runs; stopped (and gone) with the host.
    std::unique_ptr<Timer> graceTimer;

    // paused, connecting during the own-connection grace, the controller's state, or error under a lock.
    MonitorState state() const;
    // Not paused and locked after refused credentials.
    bool authFailed() const;
    std::optional<QString> errorMessage() const { return controller->lastError(); }
};

using FleetHostPtr = std::shared_ptr<FleetHost>;

struct FleetCollaborators {
    MetricsAlerts *alerts = nullptr;
    MetricsHistoryStore *history = nullptr;
    // The saved connections now.
    std::function<QList<SSHConnection>()> connections;
    // A channel on a live terminal session of the connection; an empty function when there is none.
    std::function<ChannelFunction(const SSHConnection &)> guestChannel;
    // A channel over a background connection of the fleet's own.
    std::function<ChannelFunction(const SSHConnection &)> ownChannel;
    std::function<QCoro::Task<RemoteOs>(SSHConnection)> osProbe;
    // How long hosts keep running after the program went to the background; none stops them at once.
    std::optional<std::chrono::milliseconds> backgroundGrace;
    // The graces' timers; the system clock when unset.
    Clock *clock = nullptr;
    // The controllers' retry delay; the real one when unset.
    MonitorController::Delay controllerDelay;
};

class FleetService : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalSeconds = 30;
    static constexpr int kDetailIntervalSeconds = 2;
    static constexpr std::chrono::seconds kOwnGrace{10};

    explicit FleetService(FleetCollaborators collaborators, QObject *parent = nullptr);
    ~FleetService() override;

    QList<FleetHostPtr> hosts() const { return m_hostList; }
    FleetHostPtr hostFor(const QString &connectionId) const { return m_hostsById.value(connectionId); }
    bool isForeground() const { return m_foreground; }
    bool isDisposed() const { return m_disposed; }

    QCoro::Task<void> sync();
    QCoro::Task<void> pauseHost(QString connectionId);
    QCoro::Task<void> resumeHost(QString connectionId);
    QCoro::Task<void> setDetail(QString connectionId, bool open);
    QCoro::Task<void> setForeground(bool foreground);
    void dispose();

    // How many times changed() was emitted (tests and benchmarks count notification turns).
    int notificationCount() const { return m_notifications; }

Q_SIGNALS:
    void changed();

protected:
    // The collaborators, for a subclass that can supply its functions only once it is built.
    FleetCollaborators &collaborators() { return m_c; }

private:
    FleetHostPtr createHost(const SSHConnection &connection);
    QCoro::Task<TextStreamPtr> open(std::weak_ptr<FleetHost> host, QString command);
    QCoro::Task<void> applyGuarded(FleetHostPtr host);
    QCoro::Task<void> apply(FleetHostPtr host);
    QCoro::Task<void> start(FleetHostPtr host);
    void stop(FleetHost &host);
    void scheduleOwn(const FleetHostPtr &host);
    void cancelGrace(FleetHost &host);
    void stopAll();
    void relay(const FleetHostPtr &host);
    void record(FleetHost &host);
    void removeHost(const FleetHostPtr &host);
    void notify();
    Clock &clock() const;

    FleetCollaborators m_c;
    QHash<QString, FleetHostPtr> m_hostsById;
    QList<FleetHostPtr> m_hostList;
    bool m_foreground = true;
    quint64 m_backgroundGeneration = 0;
    bool m_backgroundGraceRunning = false;
    bool m_disposed = false;
    bool m_notifyQueued = false;
    std::unique_ptr<Timer> m_backgroundTimer;
    int m_notifications = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
