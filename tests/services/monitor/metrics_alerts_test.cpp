// Alert decisions and the per-host firing sets with their log: rising edges, hysteresis at 0.9 of the
// threshold, the log's order and cap, and the fixed severity cut-offs and value texts.

#include "services/monitor/metrics_alerts.h"

#include "l10n/catalogue.h"

#include "support/fake_clock.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

HostMetrics cpuAt(std::optional<double> cpu) {
    HostMetrics m;
    m.cpuPercent = cpu;
    return m;
}

TEST(MetricsAlertsTest, DecideAlertTable) {
    const struct {
        std::optional<double> threshold;
        std::optional<double> value;
        bool wasFiring;
        AlertDecision expected;
    } cases[] = {
        {std::nullopt, 99, true, {false, false}},  {0, 99, true, {false, false}},   {-5, 99, true, {false, false}},
        {kNaN, 99, true, {false, false}},          {kInf, 99, true, {false, false}}, {90, std::nullopt, true, {false, true}},
        {90, std::nullopt, false, {false, false}}, {90, kNaN, true, {false, true}},  {90, kInf, false, {false, false}},
        {90, 90, false, {true, true}},             {90, 92, true, {false, true}},    {90, 85, false, {false, false}},
        {90, 85, true, {false, true}},             {90, 81.0001, true, {false, true}}, {90, 81, true, {false, false}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decideAlert(c.threshold, c.value, c.wasFiring), c.expected)
            << c.threshold.value_or(-1) << " " << c.value.value_or(-1) << " " << c.wasFiring;
    }
}

TEST(MetricsAlertsTest, OneAlertPerRisingEdgeWithHysteresis) {
    test::FakeClock clock;
    MetricsAlerts alerts(MetricAlertThresholds{}, clock);
    const struct {
        double cpu;
        int raised;
        bool firing;
    } steps[] = {{92, 1, true}, {85, 0, true}, {88, 0, true}, {81, 0, false}, {90, 1, true}, {std::nan(""), 0, true}};
    for (const auto &s : steps) {
        const QList<MetricAlert> raised = alerts.check(QStringLiteral("h"), QStringLiteral("Host"), cpuAt(s.cpu));
        EXPECT_EQ(raised.size(), s.raised) << s.cpu;
        EXPECT_EQ(alerts.firingFor(QStringLiteral("h")).contains(AlertMetric::cpu), s.firing) << s.cpu;
    }
    ASSERT_EQ(alerts.recent().size(), 2);
    EXPECT_EQ(alerts.recent()[0].value, 90.0);
    EXPECT_EQ(alerts.recent()[0].threshold, 90.0);
    EXPECT_EQ(alerts.recent()[0].hostName, QStringLiteral("Host"));
    EXPECT_EQ(alerts.recent()[0].at, clock.nowLocal());
}

TEST(MetricsAlertsTest, MetricsCrossingTogetherAreLoggedInReverseOrderAheadOfOlderOnes) {
    test::FakeClock clock;
    MetricsAlerts alerts(MetricAlertThresholds{}, clock);
    alerts.check(QStringLiteral("a"), QStringLiteral("A"), cpuAt(10));
    HostMetrics m = cpuAt(95);
    m.diskTotalKb = 100;
    m.diskUsedKb = 95;
    m.load1 = 3.0;  // no CPU count: the load keeps its state and raises nothing
    alerts.check(QStringLiteral("old"), QStringLiteral("Old"), cpuAt(99));
    clock.advance(1000);
    const QList<MetricAlert> raised = alerts.check(QStringLiteral("a"), QStringLiteral("A"), m);
    ASSERT_EQ(raised.size(), 2);
    EXPECT_EQ(raised[0].metric, AlertMetric::cpu);
    EXPECT_EQ(raised[1].metric, AlertMetric::disk);
    EXPECT_EQ(raised[0].at, raised[1].at);
    const QList<MetricAlert> log = alerts.recent();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].metric, AlertMetric::disk);
    EXPECT_EQ(log[1].metric, AlertMetric::cpu);
    EXPECT_EQ(log[2].hostName, QStringLiteral("Old"));
    EXPECT_EQ(alerts.firingFor(QStringLiteral("a")), (QSet<AlertMetric>{AlertMetric::cpu, AlertMetric::disk}));
}

TEST(MetricsAlertsTest, TheLogKeepsFiftyAndClearRecordLeavesWhatFires) {
    MetricsAlerts alerts(MetricAlertThresholds{});
    for (int i = 0; i < 51; ++i) {
        const QString host = QStringLiteral("h%1").arg(i);
        alerts.check(host, host, cpuAt(99));
    }
    ASSERT_EQ(alerts.recent().size(), 50);
    EXPECT_EQ(alerts.recent().first().hostName, QStringLiteral("h50"));
    EXPECT_EQ(alerts.recent().last().hostName, QStringLiteral("h1")) << "the oldest went";

    alerts.clearRecord();
    EXPECT_TRUE(alerts.recent().isEmpty());
    EXPECT_TRUE(alerts.firingFor(QStringLiteral("h3")).contains(AlertMetric::cpu));
    EXPECT_TRUE(alerts.check(QStringLiteral("h3"), QStringLiteral("h3"), cpuAt(99)).isEmpty()) << "no new alert";

    alerts.forgetHost(QStringLiteral("h3"));
    EXPECT_TRUE(alerts.firingFor(QStringLiteral("h3")).isEmpty());
    EXPECT_EQ(alerts.check(QStringLiteral("h3"), QStringLiteral("h3"), cpuAt(99)).size(), 1) << "resumed: a new edge";

    alerts.retainHosts({QStringLiteral("h7")});
    EXPECT_TRUE(alerts.firingFor(QStringLiteral("h3")).isEmpty());
    EXPECT_FALSE(alerts.firingFor(QStringLiteral("h7")).isEmpty());
    alerts.retainHosts({});
    EXPECT_TRUE(alerts.firingFor(QStringLiteral("h7")).isEmpty()) << "an empty set removes every host";
}

TEST(MetricsAlertsTest, DisabledAlertsClearTheHostAndLogNothing) {
    MetricsAlerts alerts(MetricAlertThresholds{});
    alerts.check(QStringLiteral("h"), QStringLiteral("h"), cpuAt(99));
    alerts.thresholds = alerts.thresholds.withEnabled(false);
    EXPECT_TRUE(alerts.check(QStringLiteral("h"), QStringLiteral("h"), cpuAt(99)).isEmpty());
    EXPECT_TRUE(alerts.firingFor(QStringLiteral("h")).isEmpty());
    EXPECT_EQ(alerts.recent().size(), 1);

    alerts.thresholds = MetricAlertThresholds{}.withThreshold(AlertMetric::load, 1.5);
    HostMetrics m;
    m.load1 = 4.0;
    m.cpuCount = 2;
    const QList<MetricAlert> raised = alerts.check(QStringLiteral("h"), QStringLiteral("h"), m);
    ASSERT_EQ(raised.size(), 1);
    EXPECT_EQ(raised[0].value, 2.0);
    EXPECT_EQ(raised[0].threshold, 1.5);
    EXPECT_EQ(alertValueFor(AlertMetric::load, HostMetrics{}), std::nullopt);
}

TEST(MetricsAlertsTest, SeveritiesValueTextsAndLabels) {
    EXPECT_EQ(cpuSeverity(100), MetricSeverity::warning);
    EXPECT_EQ(cpuSeverity(89.9), MetricSeverity::normal);
    EXPECT_EQ(memorySeverity(95), MetricSeverity::critical);
    EXPECT_EQ(memorySeverity(85), MetricSeverity::warning);
    EXPECT_EQ(diskSeverity(79.9), MetricSeverity::normal);
    EXPECT_EQ(diskSeverity(90), MetricSeverity::critical);
    EXPECT_EQ(diskSeverity(kNaN), MetricSeverity::normal);
    EXPECT_EQ(loadSeverity(4.0, 2), MetricSeverity::critical);
    EXPECT_EQ(loadSeverity(2.0, 2), MetricSeverity::warning);
    EXPECT_EQ(loadSeverity(4.0, 0), MetricSeverity::normal);
    EXPECT_EQ(loadSeverity(kInf, 2), MetricSeverity::normal);

    EXPECT_EQ(formatAlertValue(AlertMetric::load, 2), QStringLiteral("2.00"));
    EXPECT_EQ(formatAlertValue(AlertMetric::load, 1.5), QStringLiteral("1.50"));
    EXPECT_EQ(formatAlertValue(AlertMetric::cpu, 89.5), QStringLiteral("90%"));
    EXPECT_EQ(formatAlertValue(AlertMetric::memory, 92.5), QStringLiteral("93%"));
    EXPECT_EQ(formatAlertValue(AlertMetric::disk, 92.4), QStringLiteral("92%"));

    const auto en = lookupAppLocalizations(QStringLiteral("en"));
    EXPECT_EQ(alertMetricLabel(*en, AlertMetric::cpu), QStringLiteral("CPU"));
    EXPECT_EQ(alertMetricLabel(*en, AlertMetric::memory), QStringLiteral("RAM"));
    EXPECT_EQ(alertMetricLabel(*en, AlertMetric::swap), QStringLiteral("Swap"));
    EXPECT_EQ(alertMetricLabel(*en, AlertMetric::disk), QStringLiteral("Disk"));
    EXPECT_EQ(alertMetricLabel(*en, AlertMetric::load), QStringLiteral("Load per core"));
}

}  // namespace
}  // namespace qo
