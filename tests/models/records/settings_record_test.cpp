#include "models/records/app_settings.h"
#include "models/records/terminal_font.h"

#include "models/records/record_cases.h"

#include <gtest/gtest.h>

#include <limits>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::kAbsent;

TEST(SettingsRecordTest, DefaultTerminalFonts) {
    EXPECT_EQ(defaultTerminalFontFor(FontPlatform::windows), u"Consolas"_s);
    EXPECT_EQ(defaultTerminalFontFor(FontPlatform::macos), u"Menlo"_s);
    EXPECT_EQ(defaultTerminalFontFor(FontPlatform::ios), u"Menlo"_s);
    EXPECT_EQ(defaultTerminalFontFor(FontPlatform::linuxOs), u"monospace"_s);
    EXPECT_EQ(defaultTerminalFontFor(FontPlatform::fuchsia), u"monospace"_s);
}

TEST(SettingsRecordTest, EmptyMapReadsAsTheDefaults) {
    const AppSettings s = AppSettings::fromMap(BoxMap());
    EXPECT_EQ(s, AppSettings());
    EXPECT_EQ(s.themeId, u"clean_dark"_s);
    EXPECT_EQ(s.fontFamily, u"Consolas"_s);
    EXPECT_EQ(s.journalGroupsOff, (QStringList{u"session"_s, u"commands"_s}));
    EXPECT_EQ(s.metricAlerts, (MetricAlertThresholds{true, 90.0, 95.0, 95.0, 90.0, 2.0}));
    EXPECT_FALSE(s.journalGroupEnabled(JournalGroup::session));
    EXPECT_TRUE(s.journalGroupEnabled(JournalGroup::files));
}

AppSettings changedSettings() {
    AppSettings s;
    s.themeId = u"custom_1"_s;
    s.fontFamily = u"Fira Code"_s;
    s.fontSize = 12.5;
    s.showStatusBar = false;
    s.scrollbackLines = -1;
    s.appLockEnabled = true;
    s.sftpFollowTerminal = false;
    s.desktopCommandBar = true;
    s.keepScreenAwake = false;
    s.autoReconnect = false;
    s.keepSessionsAliveBackground = true;
    s.metricAlerts = MetricAlertThresholds{false, std::nullopt, 80.0, 70.0, std::nullopt, 1.5};
    s.toolsViewMode = u"list"_s;
    s.collapsedGroups = {u"prod"_s};
    s.journalGroupsOff = {};
    s.localeCode = u"fr"_s;
    s.cloudSyncStamp = DateTime::fromMicrosecondsSinceEpoch(1700000000000001, true);
    return s;
}

TEST(SettingsRecordTest, RoundTripsWithTheKeyOrder) {
    const AppSettings s = changedSettings();
    const BoxMap map = s.toMap();
    EXPECT_EQ(test::keysOf(map),
              test::split("themeId,fontFamily,fontSize,showStatusBar,scrollbackLines,appLockEnabled,"
                          "sftpFollowTerminal,desktopCommandBar,keepScreenAwake,autoReconnect,"
                          "keepSessionsAliveBackground,metricAlerts,toolsViewMode,collapsedGroups,journalGroupsOff,"
                          "localeCode,cloudSyncStamp"));
    EXPECT_EQ(test::keysOf(test::at(map, "metricAlerts").toMap()), test::split("enabled,cpu,memory,swap,disk,loadPerCore"));
    EXPECT_TRUE(test::at(test::at(map, "metricAlerts").toMap(), "cpu").isNull());
    EXPECT_EQ(AppSettings::fromMap(map), s);
    EXPECT_EQ(AppSettings::fromMap(AppSettings().toMap()), AppSettings());
}

TEST(SettingsRecordTest, ReadsEachKeyStrictlyOrLeniently) {
    const BoxMap base = changedSettings().toMap();
    using S = AppSettings;
    test::runReaderCases<S>(base, {
        {"themeId null", "themeId", nullptr, [](const S &s) { return s.themeId == u"clean_dark"_s; }},
        {"themeId number", "themeId", 3, {}},
        {"fontFamily absent", "fontFamily", kAbsent, [](const S &s) { return s.fontFamily == u"Consolas"_s; }},
        {"fontSize integer", "fontSize", 12, [](const S &s) { return s.fontSize == 12.0; }},
        {"fontSize text", "fontSize", "12", {}},
        {"showStatusBar null", "showStatusBar", nullptr, [](const S &s) { return s.showStatusBar; }},
        {"appLockEnabled absent", "appLockEnabled", kAbsent, [](const S &s) { return !s.appLockEnabled; }},
        {"autoReconnect text", "autoReconnect", "no", {}},
        {"scrollbackLines double", "scrollbackLines", 10.5, {}},
        {"scrollbackLines null", "scrollbackLines", nullptr, [](const S &s) { return s.scrollbackLines == 1000; }},
        {"metricAlerts text", "metricAlerts", "off",
         [](const S &s) { return s.metricAlerts == MetricAlertThresholds(); }},
        {"metricAlerts enabled text", "metricAlerts", BoxMap{{"enabled", "yes"}}, {}},
        {"toolsViewMode List", "toolsViewMode", "List", [](const S &s) { return s.toolsViewMode == u"grid"_s; }},
        {"toolsViewMode number", "toolsViewMode", 1, [](const S &s) { return s.toolsViewMode == u"grid"_s; }},
        {"collapsedGroups mixed", "collapsedGroups", BoxValue(QList<BoxValue>{u"a"_s, 1, u"b"_s}),
         [](const S &s) { return s.collapsedGroups == QStringList{u"a"_s, u"b"_s}; }},
        {"collapsedGroups text", "collapsedGroups", "a", [](const S &s) { return s.collapsedGroups.isEmpty(); }},
        {"journalGroupsOff empty", "journalGroupsOff", BoxValue(QStringList()),
         [](const S &s) { return s.journalGroupsOff.isEmpty(); }},
        {"journalGroupsOff absent", "journalGroupsOff", kAbsent,
         [](const S &s) { return s.journalGroupsOff == AppSettings::defaultJournalGroupsOff(); }},
        {"journalGroupsOff text", "journalGroupsOff", "files",
         [](const S &s) { return s.journalGroupsOff == AppSettings::defaultJournalGroupsOff(); }},
        {"localeCode number", "localeCode", 1, {}},
        {"cloudSyncStamp not a date", "cloudSyncStamp", "soon", [](const S &s) { return !s.cloudSyncStamp; }},
        {"cloudSyncStamp number", "cloudSyncStamp", 5, [](const S &s) { return !s.cloudSyncStamp; }},
    });
}

TEST(SettingsRecordTest, ReadsAlertThresholds) {
    using T = MetricAlertThresholds;
    test::runReaderCases<T>(T().toMap(), {
        {"cpu null", "cpu", nullptr, [](const T &t) { return !t.cpu; }},
        {"cpu zero", "cpu", 0, [](const T &t) { return t.cpu == 90.0; }},
        {"cpu negative", "cpu", -3.0, [](const T &t) { return t.cpu == 90.0; }},
        {"cpu text", "cpu", "50", [](const T &t) { return t.cpu == 90.0; }},
        {"cpu absent", "cpu", kAbsent, [](const T &t) { return t.cpu == 90.0; }},
        {"cpu NaN", "cpu", std::numeric_limits<double>::quiet_NaN(), [](const T &t) { return t.cpu == 90.0; }},
        {"disk infinite", "disk", std::numeric_limits<double>::infinity(), [](const T &t) { return t.disk == 90.0; }},
        {"memory integer", "memory", 80, [](const T &t) { return t.memory == 80.0; }},
        {"loadPerCore null", "loadPerCore", nullptr, [](const T &t) { return !t.loadPerCore; }},
        {"enabled null", "enabled", nullptr, [](const T &t) { return t.enabled; }},
        {"enabled number", "enabled", 0, {}},
    });
    const T t = T().withThreshold(AlertMetric::load, std::nullopt).withThreshold(AlertMetric::swap, 50.0).withEnabled(false);
    EXPECT_EQ(t, (T{false, 90.0, 95.0, 50.0, 90.0, std::nullopt}));
}

TEST(SettingsRecordTest, SwitchesJournalGroupsAndCopies) {
    const AppSettings s;
    EXPECT_EQ(s.withJournalGroup(JournalGroup::commands, true).journalGroupsOff, QStringList{u"session"_s});
    EXPECT_EQ(s.withJournalGroup(JournalGroup::files, false).journalGroupsOff,
              (QStringList{u"session"_s, u"commands"_s, u"files"_s}));
    EXPECT_EQ(s.withJournalGroup(JournalGroup::session, false).journalGroupsOff,
              (QStringList{u"commands"_s, u"session"_s}));

    const DateTime stamp = DateTime::fromMillisecondsSinceEpoch(5, true);
    const AppSettings withStamp = s.copyWith({.cloudSyncStamp = stamp, .scrollbackLines = 5000});
    EXPECT_EQ(withStamp.cloudSyncStamp, stamp);
    EXPECT_EQ(withStamp.scrollbackLines, 5000);
    EXPECT_EQ(withStamp.copyWith({}).cloudSyncStamp, stamp);
    EXPECT_EQ(withStamp.copyWith({.collapsedGroups = QStringList{u"x"_s}}).collapsedGroups, QStringList{u"x"_s});
}

}  // namespace
}  // namespace qo
