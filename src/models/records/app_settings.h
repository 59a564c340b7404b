#pragma once

#include "core/date_time.h"
#include "models/records/alert_metric.h"
#include "models/records/journal_entry.h"
#include "models/records/record_map.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qo {

// The host-monitor alert limits. A threshold of none switches that one metric off.
struct MetricAlertThresholds {
    bool enabled = true;
    std::optional<double> cpu = 90.0;
    std::optional<double> memory = 95.0;
    std::optional<double> swap = 95.0;
    std::optional<double> disk = 90.0;
    // The one-minute load divided by the number of processors.
    std::optional<double> loadPerCore = 2.0;

    static MetricAlertThresholds fromMap(const RecordMap &map);
    RecordMap toMap() const;
    // load replaces loadPerCore; the others the field of the same name.
    MetricAlertThresholds withThreshold(AlertMetric metric, std::optional<double> value) const;
    MetricAlertThresholds withEnabled(bool enabled) const;

    friend bool operator==(const MetricAlertThresholds &, const MetricAlertThresholds &) = default;
};

// Every user preference, saved as one map under "app_settings".
struct AppSettings {
    QString themeId = QStringLiteral("clean_dark");
    QString fontFamily = defaultFontFamily();
    double fontSize = 14.0;
    bool showStatusBar = true;
    // -1 means no limit.
    qint64 scrollbackLines = 1000;
    bool appLockEnabled = false;
    bool sftpFollowTerminal = true;
    bool desktopCommandBar = false;
    bool keepScreenAwake = true;
    bool autoReconnect = true;
    bool keepSessionsAliveBackground = false;
    MetricAlertThresholds metricAlerts;
    // "grid" or "list".
    QString toolsViewMode = QStringLiteral("grid");
    QStringList collapsedGroups;
    // Names of the journal groups that are not recorded; empty records every group.
    QStringList journalGroupsOff = defaultJournalGroupsOff();
    std::optional<QString> localeCode;
    std::optional<DateTime> cloudSyncStamp;

    // The terminal font of the defaults: the first Windows terminal font.
    static QString defaultFontFamily();
    // "session", "commands".
    static QStringList defaultJournalGroupsOff();

    static AppSettings fromMap(const RecordMap &map);
    RecordMap toMap() const;

    struct Changes {
        // A none leaves the field as it is.
        std::optional<DateTime> cloudSyncStamp;
        std::optional<QStringList> collapsedGroups;
        std::optional<QStringList> journalGroupsOff;
        std::optional<qint64> scrollbackLines;
    };
    AppSettings copyWith(const Changes &changes) const;

    bool journalGroupEnabled(JournalGroup group) const;
    // A copy with the group's name taken out of journalGroupsOff and, when disabling, appended.
    AppSettings withJournalGroup(JournalGroup group, bool enabled) const;

    friend bool operator==(const AppSettings &, const AppSettings &) = default;
};

}  // namespace qo
