#include "services/monitor/app_fleet_service.h"

#include "core/log.h"
#include "services/app/app_state.h"
#include "services/monitor/metrics_alerts.h"

#include <QCoroTask>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("fleet");

QCoro::Task<void> logged(QCoro::Task<void> task, QString what) {
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        debugLog(kComponent, what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

QString hashOf(const std::optional<QString> &secret) {
    return secret && !secret->isEmpty() ? QString::number(qHash(*secret)) : QStringLiteral("0");
}

QString protocolName(ConnectionProtocol p) {
    switch (p) {
        case ConnectionProtocol::ssh:
            return QStringLiteral("ssh");
        case ConnectionProtocol::telnet:
            return QStringLiteral("telnet");
        case ConnectionProtocol::local:
            return QStringLiteral("local");
    }
    return QStringLiteral("ssh");
}

}  // namespace

QString fleetConnectionSignature(const SSHConnection &c) {
    const QStringList parts{c.id,
                            c.name,
                            c.username,
                            c.host,
                            QString::number(c.port),
                            protocolName(c.protocol),
                            c.useKey ? QStringLiteral("true") : QStringLiteral("false"),
                            c.privateKeyId.value_or(QString()),
                            hashOf(c.password),
                            c.proxyJumpId.value_or(QString()),
                            c.httpProxyHost.value_or(QString()),
                            QString::number(c.httpProxyPort.value_or(0)),
                            c.httpProxyUser.value_or(QString()),
                            hashOf(c.httpProxyPassword)};
    return parts.join(QChar(0x0001));
}

AppFleetService::AppFleetService(MetricsAlerts *alerts, AppState &app, MetricsHistoryStore *history, Clock *clock,
                                 MonitorController::Delay controllerDelay)
    : FleetService([&] {
          FleetCollaborators c;
          c.alerts = alerts;
          c.history = history;
          c.clock = clock;
          c.controllerDelay = std::move(controllerDelay);
          c.backgroundGrace = kFleetBackgroundGrace;
          return c;
      }()),
      m_app(app),
      m_alerts(alerts),
      m_pool(std::make_shared<FleetGhostPool>()) {
    // Two openers over one pool: the collectors and the probes share the handshake limit and bastions.
    m_channels = std::make_unique<FleetConnectionOpener>(app, m_pool);
    m_probes = std::make_unique<FleetConnectionOpener>(app, m_pool);
    FleetCollaborators &c = collaborators();
    c.connections = [this] { return m_app.connections(); };
    c.guestChannel = [this](const SSHConnection &connection) { return fleetGuestChannel(m_app, connection); };
    c.ownChannel = [this](const SSHConnection &connection) { return m_channels->channelFor(connection); };
    c.osProbe = [this](SSHConnection connection) { return m_probes->osFor(std::move(connection)); };
    m_signature = computeSignature();
    syncAlertThresholds();
    m_listening = connect(&app, &AppState::changed, this, [this] {
        try {
            onAppStateChanged();
        } catch (const std::exception &e) {
            debugLog(kComponent, QStringLiteral("state change: ") + QString::fromUtf8(e.what()));
        }
    });
    logged(sync(), QStringLiteral("sync"));
}

AppFleetService::~AppFleetService() { disposeFleet(); }

void AppFleetService::disposeFleet() {
    disconnect(m_listening);
    dispose();
}

QString AppFleetService::computeSignature() const {
    QString out;
    for (const SSHConnection &c : m_app.connections()) {
        if (!c.inFleet) continue;
        out += fleetConnectionSignature(c) + QLatin1Char(';');
    }
    out += QLatin1Char('|');
    for (const auto &session : m_app.sessions()) {
        if (session->closedByUser() || session->state != SessionState::connected || !session->client) continue;
        out += session->connection.id + QLatin1Char(';');
    }
    return out;
}

void AppFleetService::syncAlertThresholds() {
    if (m_alerts) m_alerts->thresholds = m_app.settings().metricAlerts;
}

void AppFleetService::onAppStateChanged() {
    if (isDisposed()) return;
    syncAlertThresholds();
    const QString now = computeSignature();
    if (now == m_signature) return;
    m_signature = now;
    ++m_syncsFromState;
    logged(sync(), QStringLiteral("sync"));
}

void AppFleetService::didChangeAppLifecycleState(AppLifecycleState state) {
    switch (state) {
        case AppLifecycleState::resumed:
            logged(setForeground(true), QStringLiteral("foreground"));
            break;
        case AppLifecycleState::inactive:
            break;
        case AppLifecycleState::hidden:
        case AppLifecycleState::paused:
        case AppLifecycleState::detached:
            logged(setForeground(false), QStringLiteral("background"));
            break;
    }
}

}  // namespace qo
