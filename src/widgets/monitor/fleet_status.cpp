#include "widgets/monitor/fleet_status.h"

#include "l10n/app_localizations.h"
#include "services/monitor/fleet_errors.h"
#include "widgets/kit/app_palette.h"
#include "widgets/monitor/metric_gauges.h"

namespace qo {

FleetShownSample fleetShownSample(const FleetHost &host) {
    if (HostSample latest = host.controller->series().latest()) return {latest, false};
    if (host.state() == MonitorState::connecting) {
        if (HostSample earlier = host.controller->lastSample()) return {earlier, true};
    }
    return {};
}

QColor fleetStateColour(MonitorState state) {
    const kit::UiColors &c = kit::uiColors();
    switch (state) {
        case MonitorState::connecting:
            return kit::withAlpha(c.onSurface, 0.7);
        case MonitorState::live:
            return c.success;
        case MonitorState::error:
            return c.error;
        case MonitorState::paused:
            return kit::withAlpha(c.onSurface, 0.45);
    }
    return c.onSurface;
}

QString fleetStateLabel(const AppLocalizations &l, MonitorState state) {
    switch (state) {
        case MonitorState::connecting:
            return l.fleetStateConnecting();
        case MonitorState::live:
            return l.fleetStateLive();
        case MonitorState::error:
            return l.fleetStateError();
        case MonitorState::paused:
            return l.fleetStatePaused();
    }
    return {};
}

namespace {

FleetErrorInfo classified(const FleetHost &host) {
    return classifyFleetError(host.errorMessage(), host.connection.host, int(host.connection.port),
                              host.controller->lastErrorFacts());
}

}  // namespace

QString fleetStatusText(const AppLocalizations &l, const FleetHost &host) {
    if (host.authFailed()) return l.fleetStateAuthFailed();
    if (host.state() == MonitorState::error) return fleetErrorMessage(l, classified(host));
    return fleetStateLabel(l, host.state());
}

QString fleetStatusIconName(const FleetHost &host) {
    if (host.authFailed()) return QStringLiteral("key_off");
    const MonitorState state = host.state();
    if (state == MonitorState::error) {
        switch (classified(host).kind) {
            case FleetErrorKind::hostKeyUnknown:
            case FleetErrorKind::hostKeyMismatch:
            case FleetErrorKind::hostKeyUnverified:
                return QStringLiteral("gpp_maybe");
            case FleetErrorKind::authFailed:
                return QStringLiteral("key_off");
            default:
                break;
        }
    }
    switch (state) {
        case MonitorState::connecting:
            return QStringLiteral("sync");
        case MonitorState::live:
            return QStringLiteral("circle");
        case MonitorState::error:
            return QStringLiteral("error_outline");
        case MonitorState::paused:
            return QStringLiteral("pause_circle_outline");
    }
    return QStringLiteral("circle");
}

QString rowMetricName(RowMetric metric) {
    switch (metric) {
        case RowMetric::cpu:
            return QStringLiteral("cpu");
        case RowMetric::ram:
            return QStringLiteral("ram");
        case RowMetric::disk:
            return QStringLiteral("disk");
    }
    return {};
}

QString rowMetricText(RowMetric metric) { return QStringLiteral("RowMetric.") + rowMetricName(metric); }

std::optional<double> rowMetricValue(RowMetric metric, const HostMetrics &sample) {
    switch (metric) {
        case RowMetric::cpu:
            return cleanPercent(sample.cpuPercent);
        case RowMetric::ram:
            return cleanPercent(sample.memPercent());
        case RowMetric::disk:
            return cleanPercent(sample.diskPercent());
    }
    return std::nullopt;
}

MetricSeverity rowMetricSeverity(RowMetric metric, double value) {
    switch (metric) {
        case RowMetric::cpu:
            return cpuSeverity(value);
        case RowMetric::ram:
            return memorySeverity(value);
        case RowMetric::disk:
            return diskSeverity(value);
    }
    return MetricSeverity::normal;
}

QString rowMetricLabel(const AppLocalizations &l, RowMetric metric) {
    switch (metric) {
        case RowMetric::cpu:
            return l.metricCpu();
        case RowMetric::ram:
            return l.metricRam();
        case RowMetric::disk:
            return l.monitorDisk();
    }
    return {};
}

namespace fleetKeys {
QString card(const QString &id) { return QStringLiteral("fleet-card-") + id; }
QString status(const QString &id) { return QStringLiteral("fleet-status-") + id; }
QString rings(const QString &id) { return QStringLiteral("fleet-rings-") + id; }
QString rowMetrics(const QString &id) { return QStringLiteral("row-metrics-") + id; }
QString rowValues(const QString &id) { return QStringLiteral("row-metrics-values-") + id; }
QString column(const QString &id, RowMetric m) { return QStringLiteral("row-metric-%1-%2").arg(rowMetricName(m), id); }
QString label(const QString &id, RowMetric m) {
    return QStringLiteral("row-metric-label-%1-%2").arg(rowMetricName(m), id);
}
QString value(const QString &id, RowMetric m) {
    return QStringLiteral("row-metric-value-%1-%2").arg(rowMetricName(m), id);
}
QString bar(const QString &id, RowMetric m) { return QStringLiteral("row-metric-bar-%1-%2").arg(rowMetricName(m), id); }
}  // namespace fleetKeys

}  // namespace qo

namespace qo {

RowMetricsData rowMetricsFor(const AppLocalizations &l, const FleetHost &host) {
    RowMetricsData d;
    d.connectionId = host.connection.id;
    d.state = host.state();
    d.stateLabel = fleetStateLabel(l, d.state);
    d.statusText = fleetStatusText(l, host);
    d.iconName = fleetStatusIconName(host);
    const FleetShownSample shown = fleetShownSample(host);
    d.dimmed = shown.dimmed;
    for (RowMetric metric : kRowMetrics) {
        RowMetricColumn column;
        column.metric = metric;
        if (shown.sample) {
            column.value = rowMetricValue(metric, *shown.sample);
            // A host that does not report this metric has no column for it.
            if (!column.value) continue;
            column.severity = rowMetricSeverity(metric, *column.value);
        }
        column.text = ringValueText(column.value);
        d.columns << column;
    }
    return d;
}

QVariantMap rowMetricsKeys(const RowMetricsData &d) {
    const auto texts = AppLocalizations::of();
    QVariantMap keys;
    const QString &id = d.connectionId;
    keys.insert(fleetKeys::rowMetrics(id), d.statusText);
    QStringList values;
    for (const RowMetricColumn &c : d.columns) {
        values << c.text;
        keys.insert(fleetKeys::column(id, c.metric), rowMetricLabel(*texts, c.metric) + QLatin1Char(' ') + c.text);
        keys.insert(fleetKeys::label(id, c.metric), rowMetricLabel(*texts, c.metric));
        keys.insert(fleetKeys::value(id, c.metric), c.text);
        keys.insert(fleetKeys::bar(id, c.metric), c.value ? *c.value / 100.0 : 0.0);
    }
    keys.insert(fleetKeys::rowValues(id), values.join(QLatin1Char(' ')));
    return keys;
}

}  // namespace qo
