#pragma once

// One tile of the fleet panel: the host's name (with a warning mark while an alert fires), its status
// with a Connect/Disconnect menu, and rings for CPU, memory and disk. A click (or Enter) on the card
// opens the host's monitor. The card shows only what the host has: dashes without data, an earlier
// run's figures dimmed while it reconnects.
//
// The fleet panel keeps one card per host and calls refresh() once per fleet notification.

#include "models/records/alert_metric.h"
#include "services/monitor/fleet_service.h"

#include <QFrame>
#include <QSet>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace qo {

class MetricRing;
class MetricsAlerts;

class FleetCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 178;
    static constexpr int kHeight = 138;

    struct Actions {
        std::function<void()> onTap;
        std::function<void()> onConnect;
        std::function<void()> onDisconnect;
    };

    // `firing`: the host's firing metrics; empty or none: asked of `alerts` (when there is one).
    FleetCard(FleetHostPtr host, Actions actions, MetricsAlerts *alerts = nullptr,
              std::optional<QSet<AlertMetric>> firing = std::nullopt, QWidget *parent = nullptr);

    static QString cardKey(const QString &id);
    static QString ringsKey(const QString &id);
    static QString statusKey(const QString &id);

    // Reads the host again.
    void refresh(std::optional<QSet<AlertMetric>> firing = std::nullopt);
    const FleetHostPtr &host() const { return m_host; }
    int refreshCount() const { return m_refreshes; }

    QLabel *nameLabel() const { return m_name; }
    QLabel *alertMark() const { return m_alert; }
    QToolButton *statusButton() const { return m_status; }
    QLabel *statusLabel() const { return m_statusText; }
    QList<MetricRing *> rings() const { return m_rings; }
    bool ringsDimmed() const { return m_dimmed; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    FleetHostPtr m_host;
    Actions m_actions;
    MetricsAlerts *m_alerts;
    QLabel *m_name;
    QLabel *m_alert;
    QToolButton *m_status;
    QLabel *m_statusIcon;
    QLabel *m_statusText;
    QWidget *m_ringRow;
    QList<MetricRing *> m_rings;
    bool m_dimmed = false;
    int m_refreshes = 0;
};

}  // namespace qo
