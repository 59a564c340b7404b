#include "models/records/app_settings.h"

#include "models/records/terminal_font.h"

#include <cmath>

namespace qo {

using namespace Qt::StringLiterals;

namespace {

// Absent: the default; null: off; a finite positive number: that number; anything else: the default.
std::optional<double> readThreshold(const RecordMap &map, QLatin1String key, double fallback) {
    const RecordValue *v = rec::find(map, key);
    if (!v) return fallback;
    if (rec::isNull(*v)) return std::nullopt;
    const auto number = rec::asNumber(*v);
    if (number && std::isfinite(*number) && *number > 0) return *number;
    return fallback;
}

}  // namespace

MetricAlertThresholds MetricAlertThresholds::fromMap(const RecordMap &map) {
    MetricAlertThresholds t;
    t.enabled = rec::boolOrNull(map, "enabled"_L1).value_or(true);
    t.cpu = readThreshold(map, "cpu"_L1, 90.0);
    t.memory = readThreshold(map, "memory"_L1, 95.0);
    t.swap = readThreshold(map, "swap"_L1, 95.0);
    t.disk = readThreshold(map, "disk"_L1, 90.0);
    t.loadPerCore = readThreshold(map, "loadPerCore"_L1, 2.0);
    return t;
}

RecordMap MetricAlertThresholds::toMap() const {
    RecordMap m;
    rec::set(m, "enabled"_L1, rec::value(enabled));
    rec::set(m, "cpu"_L1, rec::value(cpu));
    rec::set(m, "memory"_L1, rec::value(memory));
    rec::set(m, "swap"_L1, rec::value(swap));
    rec::set(m, "disk"_L1, rec::value(disk));
    rec::set(m, "loadPerCore"_L1, rec::value(loadPerCore));
    return m;
}

MetricAlertThresholds MetricAlertThresholds::withThreshold(AlertMetric metric, std::optional<double> value) const {
    MetricAlertThresholds t = *this;
    switch (metric) {
    case AlertMetric::cpu:
        t.cpu = value;
        break;
    case AlertMetric::memory:
        t.memory = value;
        break;
    case AlertMetric::swap:
        t.swap = value;
        break;
    case AlertMetric::disk:
        t.disk = value;
        break;
    case AlertMetric::load:
        t.loadPerCore = value;
        break;
    }
    return t;
}

MetricAlertThresholds MetricAlertThresholds::withEnabled(bool on) const {
    MetricAlertThresholds t = *this;
    t.enabled = on;
    return t;
}

QString AppSettings::defaultFontFamily() { return defaultTerminalFontFor(FontPlatform::windows); }

QStringList AppSettings::defaultJournalGroupsOff() { return {u"session"_s, u"commands"_s}; }

AppSettings AppSettings::fromMap(const RecordMap &map) {
    AppSettings s;
    s.themeId = rec::textOrNull(map, "themeId"_L1).value_or(u"clean_dark"_s);
    s.fontFamily = rec::textOrNull(map, "fontFamily"_L1).value_or(defaultFontFamily());
    s.fontSize = rec::numberOrNull(map, "fontSize"_L1).value_or(14.0);
    s.showStatusBar = rec::boolOrNull(map, "showStatusBar"_L1).value_or(true);
    s.scrollbackLines = rec::intOrNull(map, "scrollbackLines"_L1).value_or(1000);
    s.appLockEnabled = rec::boolOrNull(map, "appLockEnabled"_L1).value_or(false);
    s.sftpFollowTerminal = rec::boolOrNull(map, "sftpFollowTerminal"_L1).value_or(true);
    s.desktopCommandBar = rec::boolOrNull(map, "desktopCommandBar"_L1).value_or(false);
    s.keepScreenAwake = rec::boolOrNull(map, "keepScreenAwake"_L1).value_or(true);
    s.autoReconnect = rec::boolOrNull(map, "autoReconnect"_L1).value_or(true);
    s.keepSessionsAliveBackground = rec::boolOrNull(map, "keepSessionsAliveBackground"_L1).value_or(false);
    if (const RecordMap *alerts = rec::mapIfMap(map, "metricAlerts"_L1)) {
        s.metricAlerts = MetricAlertThresholds::fromMap(*alerts);
    }
    s.toolsViewMode = rec::textIfText(map, "toolsViewMode"_L1) == u"list"_s ? u"list"_s : u"grid"_s;
    s.collapsedGroups = rec::textElementsIfList(map, "collapsedGroups"_L1).value_or(QStringList());
    s.journalGroupsOff = rec::textElementsIfList(map, "journalGroupsOff"_L1).value_or(defaultJournalGroupsOff());
    s.localeCode = rec::textOrNull(map, "localeCode"_L1);
    if (const auto stamp = rec::textIfText(map, "cloudSyncStamp"_L1)) s.cloudSyncStamp = DateTime::parseIso(*stamp);
    return s;
}

RecordMap AppSettings::toMap() const {
    RecordMap m;
    rec::set(m, "themeId"_L1, rec::value(themeId));
    rec::set(m, "fontFamily"_L1, rec::value(fontFamily));
    rec::set(m, "fontSize"_L1, rec::value(fontSize));
    rec::set(m, "showStatusBar"_L1, rec::value(showStatusBar));
    rec::set(m, "scrollbackLines"_L1, rec::value(scrollbackLines));
    rec::set(m, "appLockEnabled"_L1, rec::value(appLockEnabled));
    rec::set(m, "sftpFollowTerminal"_L1, rec::value(sftpFollowTerminal));
    rec::set(m, "desktopCommandBar"_L1, rec::value(desktopCommandBar));
    rec::set(m, "keepScreenAwake"_L1, rec::value(keepScreenAwake));
    rec::set(m, "autoReconnect"_L1, rec::value(autoReconnect));
    rec::set(m, "keepSessionsAliveBackground"_L1, rec::value(keepSessionsAliveBackground));
    rec::set(m, "metricAlerts"_L1, rec::value(metricAlerts.toMap()));
    rec::set(m, "toolsViewMode"_L1, rec::value(toolsViewMode));
    rec::set(m, "collapsedGroups"_L1, rec::value(collapsedGroups));
    rec::set(m, "journalGroupsOff"_L1, rec::value(journalGroupsOff));
    rec::set(m, "localeCode"_L1, rec::value(localeCode));
    rec::set(m, "cloudSyncStamp"_L1, rec::isoValue(cloudSyncStamp));
    return m;
}

AppSettings AppSettings::copyWith(const Changes &changes) const {
    AppSettings s = *this;
    if (changes.cloudSyncStamp) s.cloudSyncStamp = changes.cloudSyncStamp;
    if (changes.collapsedGroups) s.collapsedGroups = *changes.collapsedGroups;
    if (changes.journalGroupsOff) s.journalGroupsOff = *changes.journalGroupsOff;
    if (changes.scrollbackLines) s.scrollbackLines = *changes.scrollbackLines;
    return s;
}

bool AppSettings::journalGroupEnabled(JournalGroup group) const { return !journalGroupsOff.contains(enumName(group)); }

AppSettings AppSettings::withJournalGroup(JournalGroup group, bool enabled) const {
    QStringList off = journalGroupsOff;
    off.removeOne(enumName(group));
    if (!enabled) off.append(enumName(group));
    return copyWith({.journalGroupsOff = off});
}

}  // namespace qo
