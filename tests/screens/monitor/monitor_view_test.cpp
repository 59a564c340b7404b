// The monitor view over a controller on a fake channel: what it shows in each state, the sections
// that appear only with data, the figures' texts in English and German, remote names as plain text,
// the title, the mode switch and alert banner by the services present, the history charts on their
// minute grid and the alert log.

#include "screens/monitor/monitor_view.h"

#include "platform/terminal/session_terminal.h"
#include "screens/monitor/monitor_pages.h"
#include "services/session/ssh_session.h"

#include "l10n/locale_controller.h"
#include "monitor_test_blocks.h"
#include "services/monitor/metrics_alerts.h"

#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/widget_util.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/modal.h"
#include "widgets/monitor/metric_gauges.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

QStringList labelTexts(const QWidget *root) {
    QStringList out;
    for (const QLabel *l : root->findChildren<QLabel *>()) out << l->text();
    return out;
}

QString figure(const QWidget *root, const QString &key) {
    auto *l = root->findChild<QLabel *>(QStringLiteral("monitor-figure-") + key);
    return l ? l->text() : QStringLiteral("<none>");
}

SSHConnection host(const QString &name = QStringLiteral("web-1")) {
    SSHConnection c;
    c.id = QStringLiteral("c1");
    c.name = name;
    c.host = QStringLiteral("10.0.0.5");
    c.port = 2222;
    c.username = QStringLiteral("ops");
    return c;
}

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class MonitorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
    }
    void TearDown() override {
        view.reset();
        controller.reset();
        delay.clock.advance(std::chrono::hours(1));
        settle();
    }
    MonitorController &started() {
        controller = std::make_unique<MonitorController>(channels.function(), probe.function(), true, delay.function());
        runTask(controller->start(2));
        return *controller;
    }
    MonitorView &viewOf(MonitorServices services = {}, bool embedded = true, const SSHConnection &c = host()) {
        if (!controller) started();
        view = std::make_unique<MonitorView>(*controller, c, embedded, services);
        view->resize(760, 1400);
        return *view;
    }
    MonitorView &liveView(const test::BlockSections &sections = test::typicalSections(),
                          MonitorServices services = {}) {
        started();
        test::feedSample(channels, sections);
        return viewOf(services);
    }

    LocaleController locale;
    test::FakeChannels channels;
    test::FakeProbe probe;
    test::FakeDelay delay;
    std::unique_ptr<MonitorController> controller;
    std::unique_ptr<MonitorView> view;
};

TEST_F(MonitorViewTest, EachControllerStateHasItsOwnFace) {
    MonitorView &v = viewOf();
    EXPECT_TRUE(labelTexts(&v).contains(QStringLiteral("Measuring…"))) << "connecting";

    test::feedSample(channels, test::typicalSections());
    EXPECT_EQ(controller->state(), MonitorState::live);
    EXPECT_FALSE(labelTexts(&v).contains(QStringLiteral("Measuring…")));
    EXPECT_EQ(v.findChildren<MetricRing *>().size(), 3) << "CPU, RAM and disk; no swap ring without swap";

    controller->pause();
    EXPECT_TRUE(labelTexts(&v).contains(QStringLiteral("Paused")));
    EXPECT_TRUE(v.findChildren<MetricRing *>().isEmpty());

    runTask(controller->start(2));
    channels.last()->addError(
        std::make_exception_ptr(FleetHostKeyException(HostKeyVerdict::unknown, "10.0.0.5", 2222)));
    settle();
    EXPECT_EQ(controller->state(), MonitorState::error);
    EXPECT_TRUE(labelTexts(&v).join('\n').contains(QStringLiteral("This server's host key is not stored yet")))
        << labelTexts(&v).join('|').toStdString();
}

TEST_F(MonitorViewTest, AHostThatReportsNothingSaysSo) {
    MonitorView &v = liveView({});
    // Only the CPU counters came: a CPU ring and line, nothing else.
    EXPECT_EQ(v.findChildren<MetricRing *>().size(), 1);
    EXPECT_EQ(figure(&v, QStringLiteral("load")), QStringLiteral("<none>")) << "no Load row without load averages";

    // A block without even the counters: nothing at all to show.
    started();
    channels.last()->add(
        QStringLiteral("===QO-BEGIN===\n===QO:os===\nLinux\n===QO-END===\n"
                       "===QO-BEGIN===\n===QO:os===\nLinux\n===QO-END===\n"));
    MonitorView &empty = viewOf();
    EXPECT_TRUE(labelTexts(&empty).contains(QStringLiteral("This system does not report this value")));
}

TEST_F(MonitorViewTest, FiguresAndSectionsFromATypicalSample) {
    MonitorView &v = liveView();
    QStringList details;
    for (MetricRing *r : v.findChildren<MetricRing *>()) details << r->label() + "=" + r->detail().value_or("-");
    EXPECT_TRUE(details.contains(QStringLiteral("RAM=1.50 / 2.00 GB"))) << details.join(',').toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("CPU=-")));
    EXPECT_EQ(figure(&v, QStringLiteral("load")), QStringLiteral("0.52 / 0.58 / 0.59"));
    EXPECT_EQ(figure(&v, QStringLiteral("uptime")), QStringLiteral("26:03:04"));
    EXPECT_EQ(figure(&v, QStringLiteral("temperature")), QStringLiteral("45.5 °C"));
    EXPECT_TRUE(v.findChild<QWidget *>(QStringLiteral("monitor-per-core")));
    EXPECT_TRUE(v.findChild<QWidget *>(QStringLiteral("monitor-cpu-line")));

    // Names from the host are shown as they are, never as markup.
    QStringList users;
    for (QLabel *l : v.findChildren<QLabel *>(QStringLiteral("monitor-user"))) {
        users << l->text();
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(users, (QStringList{QStringLiteral("alice"), QStringLiteral("<b>mallory</b>")}));
    QStringList commands;
    for (QLabel *l : v.findChildren<QLabel *>(QStringLiteral("monitor-process-command"))) {
        commands << l->text();
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(commands, (QStringList{QStringLiteral("java"), QStringLiteral("<i>evil</i>"), QStringLiteral("worker")}))
        << "in the sample's order";
}

TEST_F(MonitorViewTest, GermanWritesTheTemperatureWithACommaAndTheLoadWithAPoint) {
    locale.setSettingsCode(QStringLiteral("de"));
    MonitorView &v = liveView();
    EXPECT_EQ(figure(&v, QStringLiteral("temperature")), QStringLiteral("45,5 °C"));
    EXPECT_EQ(figure(&v, QStringLiteral("load")), QStringLiteral("0.52 / 0.58 / 0.59"));
    QStringList details;
    for (MetricRing *r : v.findChildren<MetricRing *>()) details << r->detail().value_or("-");
    EXPECT_TRUE(details.contains(QStringLiteral("1,50 / 2,00 GB"))) << details.join(',').toStdString();
}

TEST(MonitorFormatTest, UsageTextDropsTheSharedUnit) {
    struct Case {
        std::optional<qint64> used, total;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {1536 * 1024, 2048 * 1024, QStringLiteral("1.50 / 2.00 GB")},
        {900 * 1024, 2048 * 1024, QStringLiteral("900.0 MB / 2.00 GB")},
        {0, 0, std::nullopt},
        {std::nullopt, 2048, std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(usageText(c.used, c.total, QStringLiteral(".")), c.text);
}

TEST(MonitorFormatTest, RingGridColumnsAndCells) {
    EXPECT_EQ(ringGridColumns(700, 4), 4);
    EXPECT_EQ(ringCellWidth(700, 4), 163);
    EXPECT_EQ(ringGridColumns(140, 4), 1) << "a narrow panel: one column";
    EXPECT_EQ(ringGridColumns(2000, 3), 3) << "never more columns than rings";
    EXPECT_EQ(ringGridColumns(500, 4), 3);
    EXPECT_EQ(ringCellWidth(500, 3), 156);
}

TEST(MonitorFormatTest, BatteryText) {
    LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    const auto l = locale.catalogue();
    HostMetrics m;
    EXPECT_EQ(batteryText(*l, m), std::nullopt);
    m.batteryPercent = 80;
    EXPECT_EQ(batteryText(*l, m), QStringLiteral("80%"));
    m.batteryCharging = true;
    EXPECT_EQ(batteryText(*l, m), QStringLiteral("80% · charging"));
    m.batteryCharging = false;
    EXPECT_EQ(batteryText(*l, m), QStringLiteral("80% · on battery"));
}

TEST_F(MonitorViewTest, FourRingsFillFourColumnsOf163At700) {
    test::BlockSections sections = test::typicalSections();
    sections[1].second = {QStringLiteral("MemTotal: 2097152 kB"), QStringLiteral("MemAvailable: 524288 kB"),
                          QStringLiteral("SwapTotal: 1048576 kB"), QStringLiteral("SwapFree: 524288 kB")};
    MonitorView &v = liveView(sections);
    v.show();
    auto *grid = v.findChild<QWidget *>(QStringLiteral("monitor-rings"));
    ASSERT_TRUE(grid);
    grid->resize(700, grid->heightForWidth(700));
    const auto rings = grid->findChildren<MetricRing *>();
    ASSERT_EQ(rings.size(), 4);
    QList<int> xs;
    for (MetricRing *r : rings) {
        EXPECT_EQ(r->width(), 163);
        xs << r->x();
    }
    EXPECT_EQ(xs, (QList<int>{0, 179, 358, 537}));
    grid->resize(140, grid->heightForWidth(140));
    for (MetricRing *r : rings) EXPECT_EQ(r->x(), 0) << "one column when narrow";
}

TEST_F(MonitorViewTest, TheTitleShowsTheNameAndAddressOrTheAddressAlone) {
    MonitorView &v = viewOf({}, false, host(QStringLiteral("  web-1  ")));
    auto *name = v.findChild<QLabel *>(QStringLiteral("monitor-title-name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("web-1"));
    EXPECT_EQ(v.findChild<QLabel *>(QStringLiteral("monitor-title-address"))->text(),
              QStringLiteral("ops@10.0.0.5:2222"));

    MonitorView &unnamed = viewOf({}, false, host(QStringLiteral("   ")));
    EXPECT_FALSE(unnamed.findChild<QLabel *>(QStringLiteral("monitor-title-name")));
    EXPECT_TRUE(unnamed.findChild<QLabel *>(QStringLiteral("monitor-title-address")));

    MonitorView &embedded = viewOf({}, true);
    EXPECT_FALSE(embedded.findChild<QWidget *>(QStringLiteral("monitor-title")));
}

TEST_F(MonitorViewTest, TheBannerAndTheSwitchFollowTheServicesPresent) {
    MonitorView &plain = liveView();
    EXPECT_FALSE(plain.findChild<kit::ChipRow *>(QStringLiteral("monitor-mode"))) << "no history store";
    EXPECT_FALSE(plain.findChild<QWidget *>(QStringLiteral("monitor-alert-banner"))) << "no alert service";

    test::FakeClock clock;
    MetricsAlerts alerts(MetricAlertThresholds{}, clock);
    HostMetrics hot;
    hot.cpuPercent = 97;
    hot.diskTotalKb = 100;
    hot.diskUsedKb = 95;
    alerts.check(QStringLiteral("c1"), QStringLiteral("web-1"), hot);
    MonitorView &v = viewOf({nullptr, &alerts});
    auto *banner = v.findChild<QLabel *>(QStringLiteral("monitor-alert-text"));
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->text(), QStringLiteral("Threshold crossed: CPU, Disk"));
    alerts.forgetHost(QStringLiteral("c1"));
    v.rebuild();
    EXPECT_FALSE(v.findChild<QWidget *>(QStringLiteral("monitor-alert-banner")));
}

class MonitorHistoryTest : public MonitorViewTest {
protected:
    // 2026-12-18 10:00:00 UTC.
    static constexpr qint64 kTen = 1'797'588'000'000;
    void recordAt(MetricsHistoryStore &store, qint64 minute, std::optional<double> cpu, std::optional<qint64> rx) {
        clock.setNow(DateTime::fromMillisecondsSinceEpoch(kTen + minute * 60'000, true));
        auto m = std::make_shared<HostMetrics>();
        m->cpuPercent = cpu;
        m->rxBytesPerSec = rx;
        runTask(store.record(QStringLiteral("c1"), m));
    }
    std::unique_ptr<MetricsHistoryStore> storeWithThreeMinutes() {
        auto store = std::make_unique<MetricsHistoryStore>(clock);
        runTask(store->init());
        recordAt(*store, 0, 10, 1'000);
        recordAt(*store, 1, 20, 1'572'864);
        recordAt(*store, 5, 30, 2'000);
        recordAt(*store, 6, 40, 2'000);  // closes 10:05
        return store;
    }

    test::TempHome home;
    test::FakeClock clock;
};

TEST_F(MonitorHistoryTest, StoredMinutesMakeASixSlotGridWithGapsAndPeaks) {
    auto store = storeWithThreeMinutes();
    const auto samples = store->samplesFor(QStringLiteral("c1"));
    ASSERT_EQ(samples.size(), 3);
    const auto grid = historyMinuteGrid(samples);
    ASSERT_EQ(grid.size(), 6);
    EXPECT_TRUE(grid[0] && grid[1] && grid[5]);
    EXPECT_FALSE(grid[2] || grid[3] || grid[4]);

    const auto charts = historyCharts(*locale.catalogue(), samples, QStringLiteral("."));
    QStringList keys;
    for (const HistoryChart &c : charts) keys << c.key;
    EXPECT_EQ(keys, (QStringList{"cpu", "rx"})) << "only charts with a value; no temperature, no load";
    EXPECT_EQ(charts[0].values, (QList<std::optional<double>>{10.0, 20.0, {}, {}, {}, 30.0}));
    EXPECT_EQ(charts[0].peak, std::nullopt);
    EXPECT_EQ(charts[0].max, 100.0);
    EXPECT_EQ(charts[1].title, QStringLiteral("Network ↓"));
    EXPECT_EQ(charts[1].peak, QStringLiteral("peak 1.50 MB/s"));
    EXPECT_EQ(charts[1].min, std::nullopt);

    locale.setSettingsCode(QStringLiteral("de"));
    const auto german = historyCharts(*locale.catalogue(), samples, QStringLiteral(","));
    EXPECT_TRUE(german[1].peak->contains(QStringLiteral("1,50 MB/s"))) << german[1].peak->toStdString();
}

TEST_F(MonitorHistoryTest, TheHistoryModeDrawsOneLinePerChartAndTheSwitchGoesBack) {
    auto store = storeWithThreeMinutes();
    MonitorView &v = liveView(test::typicalSections(), {store.get(), nullptr});
    auto *modes = v.findChild<kit::ChipRow *>(QStringLiteral("monitor-mode"));
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes->checkedIds(), QStringList{QStringLiteral("live")});
    modes->chip(QStringLiteral("history"))->click();
    settle();
    EXPECT_EQ(v.mode(), MonitorMode::history);
    auto *cpu = v.findChild<MetricSparkline *>(MonitorView::historyChartKey(QStringLiteral("cpu")));
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->values().size(), 6);
    EXPECT_EQ(cpu->geometry().segments.size(), 2) << "a line over two slots and a dash at the last";
    EXPECT_TRUE(v.findChild<QLabel *>(QStringLiteral("monitor-peak-rx")));
    EXPECT_TRUE(labelTexts(&v).contains(QStringLiteral("Last 24 h")));

    // The controller's next notification rebuilds the history, not the live list.
    controller->pause();
    EXPECT_TRUE(v.findChild<MetricSparkline *>(MonitorView::historyChartKey(QStringLiteral("cpu"))));

    // A store with nothing for the host.
    v.setMode(MonitorMode::live);
    MonitorView &other = viewOf({store.get(), nullptr}, true, [] {
        SSHConnection c = host();
        c.id = QStringLiteral("nobody");
        return c;
    }());
    other.setMode(MonitorMode::history);
    EXPECT_TRUE(labelTexts(&other).contains(
        QStringLiteral("Nothing recorded yet. History is only saved while the app is open.")));
}

TEST_F(MonitorViewTest, TheAlertLogListsNewestFirstAndClearsAtOnce) {
    test::FakeClock clock;
    MetricsAlerts alerts(MetricAlertThresholds{}, clock);
    HostMetrics hot;
    hot.cpuPercent = 92;
    alerts.check(QStringLiteral("c1"), QStringLiteral("<b>web</b>"), hot);
    HostMetrics cool;
    cool.cpuPercent = 10;
    alerts.check(QStringLiteral("c1"), QStringLiteral("<b>web</b>"), cool);
    hot.cpuPercent = 95;
    alerts.check(QStringLiteral("c1"), QStringLiteral("<b>web</b>"), hot);
    MonitorView &v = liveView(test::typicalSections(), {nullptr, &alerts});
    v.show();
    v.openAlertLog();
    settle();
    QWidget *log = nullptr;
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->objectName() == QStringLiteral("monitor-alerts-log") && w->isVisible()) log = w;
    }
    ASSERT_TRUE(log);
    QStringList subtitles;
    for (QLabel *l : log->findChildren<QLabel *>(QStringLiteral("monitor-alert-subtitle"))) subtitles << l->text();
    EXPECT_EQ(subtitles, (QStringList{QStringLiteral("95% · threshold 90%"), QStringLiteral("92% · threshold 90%")}));
    auto *title = log->findChild<QLabel *>(QStringLiteral("monitor-alert-title"));
    EXPECT_EQ(title->text(), QStringLiteral("<b>web</b> · CPU"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);

    log->findChild<QPushButton *>(QStringLiteral("monitor-alerts-clear"))->click();
    settle();
    EXPECT_TRUE(alerts.recent().isEmpty());
    EXPECT_TRUE(labelTexts(log).contains(QStringLiteral("No alerts recorded")));
    EXPECT_FALSE(log->findChild<QPushButton *>(QStringLiteral("monitor-alerts-clear")));
    EXPECT_FALSE(alerts.firingFor(QStringLiteral("c1")).isEmpty()) << "what fires keeps firing";
    if (auto *d = qobject_cast<QDialog *>(log->window())) d->reject();
    settle();
}

TEST(MonitorPanelChannelTest, ASessionWithoutAnSshClientGivesAnEmptyStream) {
    auto session =
        std::make_shared<SSHSession>(SSHConnection{}, QStringLiteral("s1"), std::make_shared<SessionTerminal>(10));
    TextStreamPtr stream = runTask(sessionMonitorChannel(session)(QStringLiteral("uname -s")));
    bool done = false;
    QString data;
    TextStream::Handlers handlers;
    handlers.onData = [&](const QString &chunk) { data += chunk; };
    handlers.onDone = [&] { done = true; };
    Subscription sub = stream->listen(std::move(handlers));
    EXPECT_TRUE(done);
    EXPECT_TRUE(data.isEmpty());
}

}  // namespace
}  // namespace qo
