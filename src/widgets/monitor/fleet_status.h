#pragma once

// What the fleet card and the connection row's metrics both say about a fleet host: which sample
// they show (the newest, or a dimmed earlier one while reconnecting), the state's colour and label,
// the status text (with the classified failure), the status icon, the three row metrics and the
// view keys (object names) tests and screen readers find them by.

#include "services/monitor/fleet_service.h"
#include "services/monitor/metrics_alerts.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qo {

class AppLocalizations;

struct FleetShownSample {
    HostSample sample;
    // An earlier run's sample while the host reconnects: drawn at 45 %.
    bool dimmed = false;
};
FleetShownSample fleetShownSample(const FleetHost &host);

QColor fleetStateColour(MonitorState state);
QString fleetStateLabel(const AppLocalizations &l, MonitorState state);
// "Auth failed. Reconnect by hand.", the classified failure, or the state's label.
QString fleetStatusText(const AppLocalizations &l, const FleetHost &host);
// The icon font's name of the status icon.
QString fleetStatusIconName(const FleetHost &host);

enum class RowMetric { cpu, ram, disk };
inline constexpr RowMetric kRowMetrics[] = {RowMetric::cpu, RowMetric::ram, RowMetric::disk};
// "cpu", "ram", "disk": the member name, part of the view keys.
QString rowMetricName(RowMetric metric);
// "RowMetric.cpu".
QString rowMetricText(RowMetric metric);
// The metric of the sample, finite and clamped to 0..100, or none.
std::optional<double> rowMetricValue(RowMetric metric, const HostMetrics &sample);
MetricSeverity rowMetricSeverity(RowMetric metric, double value);
QString rowMetricLabel(const AppLocalizations &l, RowMetric metric);

namespace fleetKeys {
QString card(const QString &id);
QString status(const QString &id);
QString rings(const QString &id);
QString rowMetrics(const QString &id);
QString rowValues(const QString &id);
QString column(const QString &id, RowMetric metric);
QString label(const QString &id, RowMetric metric);
QString value(const QString &id, RowMetric metric);
QString bar(const QString &id, RowMetric metric);
}  // namespace fleetKeys

}  // namespace qo

namespace qo {

// One value column of a connection row.
struct RowMetricColumn {
    RowMetric metric = RowMetric::cpu;
    std::optional<double> value;
    // "45%", or "—" without a value.
    QString text;
    MetricSeverity severity = MetricSeverity::normal;
    bool operator==(const RowMetricColumn &) const = default;
};

// Everything a connection row paints for a fleet host; rows repaint only when this changes.
struct RowMetricsData {
    QString connectionId;
    MonitorState state = MonitorState::connecting;
    QString stateLabel;
    QString statusText;
    QString iconName;
    bool dimmed = false;
    QList<RowMetricColumn> columns;
    bool operator==(const RowMetricsData &) const = default;
};
RowMetricsData rowMetricsFor(const AppLocalizations &l, const FleetHost &host);
// The view keys of the row block with what each shows (the value text, the label, the bar's share).
QVariantMap rowMetricsKeys(const RowMetricsData &data);

}  // namespace qo
