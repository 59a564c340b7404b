#include "models/records/app_settings.h"

#include "models/records/terminal_font.h"

#include <cmath>

namespace qo {

using namespace Qt::StringLiterals;

namespace {

// Absent: the default; null: off; a finite positive number: that number; anything else: the default.
std::optional<double> readThreshold(const RecordMap &map, QStringView key, double fallback) {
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
    t.enabled = rec::boolOrNull(map, u"enabled").value_or(true);
    t.cpu = readThreshold(map, u"cpu", 90.0);
    t.memory = readThreshold(map, u"memory", 95.0);
    t.swap = readThreshold(map, u"swap", 95.0);
    t.disk = readThreshold(map, u"disk", 90.0);
    t.loadPerCore = readThreshold(map, u"loadPerCore", 2.0);
    return t;
}

RecordMap MetricAlertThresholds::toMap() const {
    RecordMap m;
    rec::set(m, u"enabled", rec::value(enabled));
    rec::set(m, u"cpu", rec::value(cpu));
    rec::set(m, u"memory", rec::value(memory));
    rec::set(m, u"swap", rec::value(swap));
    rec::set(m, u"disk", rec::value(disk));
    rec::set(m, u"loadPerCore", rec::value(loadPerCore));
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
    s.themeId = rec::textOrNull(map, u"themeId").value_or(u"clean_dark"_s);
    s.fontFamily = rec::textOrNull(map, u"fontFamily").value_or(defaultFontFamily());
    s.fontSize = rec::numberOrNull(map, u"fontSize").value_or(14.0);
    s.showStatusBar = rec::boolOrNull(map, u"showStatusBar").value_or(true);
    s.scrollbackLines = rec::intOrNull(map, u"scrollbackLines").value_or(1000);
    s.appLockEnabled = rec::boolOrNull(map, u"appLockEnabled").value_or(false);
    s.sftpFollowTerminal = rec::boolOrNull(map, u"sftpFollowTerminal").value_or(true);
    s.desktopCommandBar = rec::boolOrNull(map, u"desktopCommandBar").value_or(false);
    s.keepScreenAwake = rec::boolOrNull(map, u"keepScreenAwake").value_or(true);
    s.autoReconnect = rec::boolOrNull(map, u"autoReconnect").value_or(true);
    s.keepSessionsAliveBackground = rec::boolOrNull(map, u"keepSessionsAliveBackground").value_or(false);
    if (const RecordMap *alerts = rec::mapIfMap(map, u"metricAlerts")) {
        s.metricAlerts = MetricAlertThresholds::fromMap(*alerts);
    }
    s.toolsViewMode = rec::textIfText(map, u"toolsViewMode") == u"list"_s ? u"list"_s : u"grid"_s;
    s.collapsedGroups = rec::textElementsIfList(map, u"collapsedGroups").value_or(QStringList());
    s.journalGroupsOff = rec::textElementsIfList(map, u"journalGroupsOff").value_or(defaultJournalGroupsOff());
    s.localeCode = rec::textOrNull(map, u"localeCode");
    if (const auto stamp = rec::textIfText(map, u"cloudSyncStamp")) s.cloudSyncStamp = DateTime::parseIso(*stamp);
    return s;
}

RecordMap AppSettings::toMap() const {
    RecordMap m;
    rec::set(m, u"themeId", rec::value(themeId));
    rec::set(m, u"fontFamily", rec::value(fontFamily));
    rec::set(m, u"fontSize", rec::value(fontSize));
    rec::set(m, u"showStatusBar", rec::value(showStatusBar));
    rec::set(m, u"scrollbackLines", rec::value(scrollbackLines));
    rec::set(m, u"appLockEnabled", rec::value(appLockEnabled));
    rec::set(m, u"sftpFollowTerminal", rec::value(sftpFollowTerminal));
    rec::set(m, u"desktopCommandBar", rec::value(desktopCommandBar));
    rec::set(m, u"keepScreenAwake", rec::value(keepScreenAwake));
    rec::set(m, u"autoReconnect", rec::value(autoReconnect));
    rec::set(m, u"keepSessionsAliveBackground", rec::value(keepSessionsAliveBackground));
    rec::set(m, u"metricAlerts", rec::value(metricAlerts.toMap()));
    rec::set(m, u"toolsViewMode", rec::value(toolsViewMode));
    rec::set(m, u"collapsedGroups", rec::value(collapsedGroups));
    rec::set(m, u"journalGroupsOff", rec::value(journalGroupsOff));
    rec::set(m, u"localeCode", rec::value(localeCode));
    rec::set(m, u"cloudSyncStamp", rec::isoValue(cloudSyncStamp));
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
