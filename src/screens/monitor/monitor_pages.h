#pragma once

// Where the monitor view is opened from:
//
//   - MonitorPanel: the terminal screen's monitor side panel for one session. It owns its controller
//     (the collector every 2 s on an exec channel of the session's own SSH client) and disposes of it
//     when the panel goes (closed, switched, or another tab).
//   - openFleetMonitor: the full-page monitor of a fleet host, pushed on the window's page stack; the
//     fleet samples the host at the detail rate while the page is shown.

#include "screens/monitor/monitor_view.h"
#include "services/monitor/fleet_service.h"

#include <QWidget>

#include <memory>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class MonitorView;
class SSHService;
class SSHSession;

class MonitorPanel : public QWidget {
    Q_OBJECT
public:
    MonitorPanel(std::shared_ptr<SSHSession> session, SSHService &ssh, MonitorServices services,
                 QWidget *parent = nullptr);
    ~MonitorPanel() override;

    MonitorController &controller() const { return *m_controller; }
    MonitorView *view() const { return m_view; }

private:
    std::shared_ptr<SSHSession> m_session;
    std::unique_ptr<MonitorController> m_controller;
    MonitorView *m_view = nullptr;
};

// The collector's channel on the session's own client: an empty stream that ends at once when the
// session has no SSH client.
ChannelFunction sessionMonitorChannel(std::shared_ptr<SSHSession> session);

// Completes when the page has been closed and the fleet told so. Without a fleet given, the one in
// the service registry (if any).
QCoro::Task<void> openFleetMonitor(QWidget *context, FleetHostPtr host, FleetService *fleet = nullptr);

}  // namespace qo
