#include "services/monitor/metrics_alerts.h"

#include "utils/monitor/fixed_decimals.h"

#include <cmath>

namespace qo {

namespace {

bool isNumber(double v) { return std::isfinite(v); }

std::optional<double> thresholdFor(const MetricAlertThresholds &t, AlertMetric metric) {
    switch (metric) {
    case AlertMetric::cpu: return t.cpu;
    case AlertMetric::memory: return t.memory;
    case AlertMetric::swap: return t.swap;
    case AlertMetric::disk: return t.disk;
    case AlertMetric::load: return t.loadPerCore;
    }
    return std::nullopt;
}

MetricSeverity classify(double value, std::optional<double> warning, std::optional<double> critical) {
    if (!isNumber(value)) return MetricSeverity::normal;
    if (critical && value >= *critical) return MetricSeverity::critical;
    if (warning && value >= *warning) return MetricSeverity::warning;
    return MetricSeverity::normal;
}

constexpr AlertMetric kMetrics[] = {AlertMetric::cpu, AlertMetric::memory, AlertMetric::swap, AlertMetric::disk,
                                    AlertMetric::load};

}  // namespace

AlertDecision decideAlert(std::optional<double> threshold, std::optional<double> value, bool wasFiring) {
    if (!threshold || !isNumber(*threshold) || !(*threshold > 0)) return {false, false};
    if (!value || !isNumber(*value)) return {false, wasFiring};
    if (*value >= *threshold) return {!wasFiring, true};
    if (!wasFiring) return {false, false};
    return {false, *value > 0.9 * *threshold};
}

std::optional<double> alertValueFor(AlertMetric metric, const HostMetrics &sample) {
    switch (metric) {
    case AlertMetric::cpu: return sample.cpuPercent;
    case AlertMetric::memory: return sample.memPercent();
    case AlertMetric::swap: return sample.swapPercent();
    case AlertMetric::disk: return sample.diskPercent();
    case AlertMetric::load:
        if (!sample.load1 || !sample.cpuCount || *sample.cpuCount <= 0) return std::nullopt;
        return *sample.load1 / static_cast<double>(*sample.cpuCount);
    }
    return std::nullopt;
}

MetricSeverity cpuSeverity(double percent) { return classify(percent, 90, std::nullopt); }
MetricSeverity memorySeverity(double percent) { return classify(percent, 85, 95); }
MetricSeverity diskSeverity(double percent) { return classify(percent, 80, 90); }

MetricSeverity loadSeverity(double load, qint64 cpuCount) {
    if (cpuCount <= 0 || !isNumber(load)) return MetricSeverity::normal;
    return classify(load / static_cast<double>(cpuCount), 1, 2);
}

QString alertMetricLabel(const AppLocalizations &l, AlertMetric metric) {
    switch (metric) {
    case AlertMetric::cpu: return l.metricCpu();
    case AlertMetric::memory: return l.metricRam();
    case AlertMetric::swap: return l.monitorSwap();
    case AlertMetric::disk: return l.monitorDisk();
    case AlertMetric::load: return l.settingsAlertsLoad();
    }
    return {};
}

QString formatAlertValue(AlertMetric metric, double value) {
    if (metric == AlertMetric::load) return formatFixed(value, 2);
    return formatFixed(value, 0) + QLatin1Char('%');
}

MetricsAlerts::MetricsAlerts(MetricAlertThresholds initial, Clock &clock) : thresholds(initial), m_clock(clock) {}

QList<MetricAlert> MetricsAlerts::check(const QString &hostId, const QString &hostName, const HostMetrics &sample) {
    if (!thresholds.enabled) {
        m_firing.remove(hostId);
        return {};
    }
    QSet<AlertMetric> firing = m_firing.value(hostId);
    const DateTime now = m_clock.nowLocal();
    QList<MetricAlert> raised;
    for (const AlertMetric metric : kMetrics) {
        const std::optional<double> threshold = thresholdFor(thresholds, metric);
        const std::optional<double> value = alertValueFor(metric, sample);
        const AlertDecision d = decideAlert(threshold, value, firing.contains(metric));
        if (d.firing) {
            firing.insert(metric);
        } else {
            firing.remove(metric);
        }
        if (d.notify) raised.append(MetricAlert{hostName, metric, *value, *threshold, now});
    }
    if (firing.isEmpty()) {
        m_firing.remove(hostId);
    } else {
        m_firing.insert(hostId, firing);
    }
    for (const MetricAlert &alert : raised) m_recent.prepend(alert);
    if (m_recent.size() > kLogLimit) m_recent.resize(kLogLimit);
    return raised;
}

void MetricsAlerts::retainHosts(const QSet<QString> &hostIds) {
    for (auto it = m_firing.begin(); it != m_firing.end();) {
        if (hostIds.contains(it.key())) {
            ++it;
        } else {
            it = m_firing.erase(it);
        }
    }
}

}  // namespace qo
