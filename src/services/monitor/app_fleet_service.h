#pragma once

// The program's fleet: a FleetService fed from AppState. It takes its hosts from the saved
// connections, re-syncs only when the fleet's signature changes (a fleet connection added, removed,
// reordered or edited in a field that matters for connecting, or a terminal session connecting or
// going), copies the alert thresholds from the settings on every change, and follows the program's
// lifecycle (hidden or minimised: hosts stop after 90 s; back: they restart).
//
// Created when the service registry is built, so watching starts with the program; dispose() (the
// registry does it) stops listening and ends every host. UI thread only.

#include "services/monitor/fleet_connection_opener.h"
#include "services/monitor/fleet_service.h"

#include <QMetaObject>

namespace qo {

class AppState;

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

inline constexpr std::chrono::seconds kFleetBackgroundGrace{90};

// The 14 fields of a connection that decide how the fleet connects to it, joined with U+0001;
// passwords only as hash codes.
QString fleetConnectionSignature(const SSHConnection &connection);

class AppFleetService : public FleetService {
    Q_OBJECT
public:
    // `clock` and `controllerDelay` are for tests; the system's by default.
    AppFleetService(MetricsAlerts *alerts, AppState &app, MetricsHistoryStore *history, Clock *clock = nullptr,
                    MonitorController::Delay controllerDelay = {});
    ~AppFleetService() override;

    void didChangeAppLifecycleState(AppLifecycleState state);
    void disposeFleet();

    QString signature() const { return m_signature; }
    // How many syncs the central state's changes started (tests count them).
    int syncsFromState() const { return m_syncsFromState; }
    const std::shared_ptr<FleetGhostPool> &ghostPool() const { return m_pool; }

private:
    QString computeSignature() const;
    void syncAlertThresholds();
    void onAppStateChanged();

    AppState &m_app;
    MetricsAlerts *m_alerts;
    std::shared_ptr<FleetGhostPool> m_pool;
    std::unique_ptr<FleetConnectionOpener> m_channels;
    std::unique_ptr<FleetConnectionOpener> m_probes;
    QString m_signature;
    QMetaObject::Connection m_listening;
    int m_syncsFromState = 0;
};

}  // namespace qo
