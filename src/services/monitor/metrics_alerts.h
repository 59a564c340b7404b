#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "l10n/app_localizations.h"
#include "models/monitor/host_metrics.h"
#include "models/records/alert_metric.h"
#include "models/records/app_settings.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace qo {

// Colour classes of the rings, tiles and bars; fixed cut-offs, independent of the alert thresholds.
enum class MetricSeverity { normal, warning, critical };

// One raised alert.
struct MetricAlert {
    // The connection's display name at the time of the alert.
    QString hostName;
    AlertMetric metric = AlertMetric::cpu;
    // Percent, or load per core for `load`.
    double value = 0;
    double threshold = 0;
    // Local time of the check; every alert of one check has the same.
    DateTime at;

    bool operator==(const MetricAlert &) const = default;
};

struct AlertDecision {
    // Raise a new alert now (rising edge).
    bool notify = false;
    // The metric counts as firing after this sample.
    bool firing = false;

    bool operator==(const AlertDecision &) const = default;
};

// One metric's decision: off without a valid threshold; a missing reading keeps the state; at or
// above the threshold it fires (and notifies only when it was not firing); once firing it stays so
// while the value is above 0.9 × threshold.
AlertDecision decideAlert(std::optional<double> threshold, std::optional<double> value, bool wasFiring);

// The value compared with the metric's threshold: CPU, memory, swap and disk percent, or the
// 1-minute load per CPU; none when the sample lacks it.
std::optional<double> alertValueFor(AlertMetric metric, const HostMetrics &sample);

MetricSeverity cpuSeverity(double percent);
// Also used for swap.
MetricSeverity memorySeverity(double percent);
MetricSeverity diskSeverity(double percent);
// Pass 0 as the CPU count when the sample has none.
MetricSeverity loadSeverity(double load, qint64 cpuCount);

QString alertMetricLabel(const AppLocalizations &l, AlertMetric metric);
// "1.50" for a load, "92%" for the others (halves away from zero), no locale separators.
QString formatAlertValue(AlertMetric metric, double value);

// Which metrics of which fleet host are over their thresholds, and the last 50 alerts raised, newest
// first. The fleet feeds it every new live sample while the program is in the foreground and copies
// the settings' thresholds into `thresholds`. Nothing is stored: it starts empty at every start.
// UI thread only.
class MetricsAlerts {
public:
    static constexpr int kLogLimit = 50;

    explicit MetricsAlerts(MetricAlertThresholds thresholds, Clock &clock = Clock::system());

    // Replaceable; the next check uses the new values.
    MetricAlertThresholds thresholds;

    // The alerts this sample raises, in metric order (the log shows them in reverse order).
    QList<MetricAlert> check(const QString &hostId, const QString &hostName, const HostMetrics &sample);
    QSet<AlertMetric> firingFor(const QString &hostId) const { return m_firing.value(hostId); }
    QList<MetricAlert> recent() const { return m_recent; }
    // Empties the log; what fires keeps firing.
    void clearRecord() { m_recent.clear(); }
    void forgetHost(const QString &hostId) { m_firing.remove(hostId); }
    void retainHosts(const QSet<QString> &hostIds);

private:
    Clock &m_clock;
    QHash<QString, QSet<AlertMetric>> m_firing;
    QList<MetricAlert> m_recent;
};

}  // namespace qo
