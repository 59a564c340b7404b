// The monitor screens and the fleet views with realistic data, rendered on Xvfb for people to look
// at: the monitor panel live against the test server, a day of history with gaps, the alert banner
// with its log, the fleet panel with cards in every state (also in German), connection rows normal
// and compact, and the alert settings with the threshold dialog.

#include "screens/home/fleet_card.h"
#include "screens/home/home_screen.h"
#include "screens/monitor/monitor_pages.h"
#include "screens/monitor/monitor_view.h"
#include "screens/settings/alert_settings.h"

#include "screens/screen_test_util.h"
#include "screens/screenshot_fixture.h"

#include "monitor_test_blocks.h"
#include "services/monitor/fleet_errors.h"
#include "services/monitor/fleet_test_util.h"
#include "services/monitor/metrics_alerts.h"
#include "services/monitor/metrics_history_store.h"

#include "support/sshd_fixture.h"
#include "widgets/connection_list.h"
#include "widgets/monitor/metric_gauges.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace qo {
namespace {

using std::chrono::seconds;
using test::FleetFakes;
using test::runTask;
using test::spin;

class MonitorScreenshotTest : public test::ScreenshotFixture<test::ScreenTest> {
protected:
    void TearDown() override {
        if (!test::isXvfbChild()) return;
        window.reset();
        if (fleet) fleet->dispose();
        fakes.clock.advance(std::chrono::hours(2));
        delay.clock.advance(std::chrono::hours(2));
        spin();
        test::ScreenshotFixture<test::ScreenTest>::TearDown();
    }
    QWidget *frame(QSize size) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        return window.get();
    }
    // A fleet with one host in each state.
    void fleetInEveryState() {
        const auto block = [](int tick, int busy, int idle, int memUsedMb, int diskUsed) {
            return QStringLiteral(
                       "===QO-BEGIN===\n===QO:os===\nLinux\n===QO:stat===\ncpu %1 0 0 %2 0 0 0 0\n"
                       "===QO:mem===\nMemTotal: 8388608 kB\nMemAvailable: %3 kB\n===QO:df===\n"
                       "Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                       "/dev/sda1 1000 %4 0 0% /\n===QO-END===\n")
                .arg(busy * tick)
                .arg(idle * tick)
                .arg((8192 - memUsedMb) * 1024)
                .arg(diskUsed);
        };
        QStringList names{"web-01", "db-primary", "bastion-eu", "build-runner", "legacy-nas", "staging"};
        for (int i = 0; i < names.size(); ++i) {
            SSHConnection c = FleetFakes::fleetConnection(QStringLiteral("h%1").arg(i));
            c.name = names[i];
            fakes.saved << c;
        }
        fleet = std::make_unique<FleetService>(fakes.collaborators(&alerts, nullptr));
        runTask(fleet->sync());
        spin();
        // web-01 live and busy; db-primary live; bastion-eu reconnecting after having had data.
        fakes.lastFor("h0")->stream->add(block(1, 93, 7, 7900, 640) + block(2, 93, 7, 7900, 640));
        fakes.lastFor("h1")->stream->add(block(1, 22, 78, 3100, 420) + block(2, 22, 78, 3100, 420));
        fakes.lastFor("h2")->stream->add(block(1, 8, 92, 900, 910) + block(2, 8, 92, 900, 910));
        spin();
        fakes.lastFor("h2")->stream->close();
        spin();
        fakes.clock.advance(seconds(5));
        spin();
        // build-runner refused two passwords; legacy-nas presented a changed key; staging paused.
        fakes.ownFailure = std::make_exception_ptr(
            FleetChannelException(QStringLiteral("Permission denied (publickey,password)."), SshErrorKind::authDenied));
        runTask(fleet->resumeHost("h3"));
        fakes.clock.advance(seconds(5));
        spin();
        fakes.ownFailure = std::make_exception_ptr(FleetHostKeyException(HostKeyVerdict::mismatch, "10.0.4.20", 22));
        runTask(fleet->resumeHost("h4"));
        fakes.ownFailure = nullptr;
        runTask(fleet->pauseHost("h5"));
        spin();
    }

    FleetFakes fakes;
    test::FakeDelay delay;
    test::FakeProbe probe;
    MetricsAlerts alerts{MetricAlertThresholds{}, fakes.clock};
    std::unique_ptr<FleetService> fleet;
    std::unique_ptr<QWidget> window;
};

TEST_F(MonitorScreenshotTest, FleetPanelWithEveryState) {
    QO_RUN_UNDER_XVFB();
    fleetInEveryState();
    QWidget *w = frame({820, 520});
    w->layout()->addWidget(new FleetPanel(fleet.get(), &alerts));
    w->show();
    spin();
    ASSERT_TRUE(test::showsTexts(w, {"web-01", "Live", "Connecting…", "Auth failed. Reconnect by hand.",
                                     "Host key CHANGED. Possible attack.", "Paused"}));
    EXPECT_FALSE(test::saveScreenshot(w, QStringLiteral("monitor_fleet_panel")).isEmpty());
}

TEST_F(MonitorScreenshotTest, FleetPanelInGerman) {
    QO_RUN_UNDER_XVFB();
    locale.setSettingsCode(QStringLiteral("de"));
    fleetInEveryState();
    QWidget *w = frame({820, 520});
    w->layout()->addWidget(new FleetPanel(fleet.get(), &alerts));
    w->show();
    spin();
    ASSERT_TRUE(test::showsTexts(w, {"Pausiert", "Verbinde…", "Anmeldung fehlgeschlagen. Manuell neu verbinden."}));
    ASSERT_TRUE(test::showsNoneOf(w, {"Paused", "Connecting…"}));
    EXPECT_FALSE(test::saveScreenshot(w, QStringLiteral("monitor_fleet_panel_de")).isEmpty());
}

TEST_F(MonitorScreenshotTest, ConnectionRowsNormalAndCompact) {
    QO_RUN_UNDER_XVFB();
    fleetInEveryState();
    QHash<QString, RowMetricsData> metrics;
    for (const FleetHostPtr &h : fleet->hosts())
        metrics.insert(h->connection.id, rowMetricsFor(*locale.catalogue(), *h));
    QList<SSHConnection> connections = fakes.saved;
    SSHConnection plain = FleetFakes::fleetConnection(QStringLiteral("x"), false);
    plain.name = QStringLiteral("not watched");
    connections << plain;
    QWidget *w = frame({1240, 480});
    auto *row = new QHBoxLayout;
    auto *wide = new ConnectionListView;
    auto *narrow = new ConnectionListView;
    for (ConnectionListView *l : {wide, narrow}) {
        l->setConnections(connections);
        l->setFleetMetrics(metrics);
        row->addWidget(l);
    }
    wide->setFixedWidth(820);
    narrow->setFixedWidth(400);
    static_cast<QVBoxLayout *>(w->layout())->addLayout(row);
    w->show();
    spin();
    ASSERT_TRUE(test::showsTexts(w, {"web-01", "not watched"}));
    EXPECT_FALSE(test::saveScreenshot(w, QStringLiteral("monitor_connection_rows")).isEmpty());
}

TEST_F(MonitorScreenshotTest, MonitorPanelLiveAgainstTheServer) {
    QO_RUN_UNDER_XVFB();
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    SSHConnection c = saveServer(sshd, QStringLiteral("lab server"));
    auto session = runTask(app->openSession(c));
    ASSERT_EQ(session->state, SessionState::connected);
    QWidget *w = frame({460, 900});
    auto *panel = new MonitorPanel(session, app->sshService(), {});
    w->layout()->addWidget(panel);
    w->show();
    ASSERT_TRUE(test::waitUntil([&] { return panel->controller().series().latest() != nullptr; }, seconds(30)));
    spin();
    ASSERT_TRUE(test::showsTexts(w, {"CPU", "RAM", "Disk", "Load", "Uptime", "Processes", "PID"}));
    EXPECT_FALSE(test::saveScreenshot(w, QStringLiteral("monitor_panel_live")).isEmpty());
    app->sshService().disconnect(*session);
}

TEST_F(MonitorScreenshotTest, ADayOfHistoryWithGaps) {
    QO_RUN_UNDER_XVFB();
    test::FakeClock clock;
    const qint64 start = 1'797'588'000'000 - 24 * 3600'000LL + 60'000;
    clock.setNow(DateTime::fromMillisecondsSinceEpoch(start, true));
    MetricsHistoryStore store(clock);
    runTask(store.init());
    for (int minute = 0; minute < 1440; ++minute) {
        // The laptop slept for two stretches of the day.
        if ((minute > 300 && minute < 420) || (minute > 1000 && minute < 1030)) continue;
        clock.setNow(DateTime::fromMillisecondsSinceEpoch(start + minute * 60'000LL, true));
        auto m = std::make_shared<HostMetrics>();
        const double t = minute / 1440.0 * 6.283;
        m->cpuPercent = 35 + 30 * std::sin(t * 3) + (minute % 37 == 0 ? 25 : 0);
        m->memTotalKb = 8'000'000;
        m->memUsedKb = qint64(5'000'000 + 1'500'000 * std::sin(t));
        m->diskTotalKb = 100'000'000;
        m->diskUsedKb = 61'000'000 + minute * 1000;
        m->load1 = 1.2 + std::sin(t * 2);
        m->rxBytesPerSec = qint64(400'000 + 350'000 * std::sin(t * 5));
        m->txBytesPerSec = qint64(90'000 + 60'000 * std::cos(t * 4));
        m->temperatureC = 48 + 6 * std::sin(t * 3);
        runTask(store.record(QStringLiteral("c1"), m));
    }
    runTask(store.flush());
    test::FakeChannels channels;
    auto controller =
        std::make_unique<MonitorController>(channels.function(), probe.function(), true, delay.function());
    SSHConnection c;
    c.id = QStringLiteral("c1");
    c.name = QStringLiteral("db-primary");
    c.host = QStringLiteral("10.0.4.11");
    c.port = 22;
    c.username = QStringLiteral("ops");
    QWidget *w = frame({520, 1500});
    auto *view = new MonitorView(*controller, c, false, {&store, nullptr});
    w->layout()->addWidget(view);
    view->setMode(MonitorMode::history);
    w->show();
    spin();
    ASSERT_TRUE(test::showsTexts(w, {"Last 24 h", "CPU", "RAM", "Temperature", "Network ↓", "peak"}));
    EXPECT_FALSE(test::saveScreenshot(w, QStringLiteral("monitor_history_day")).isEmpty());
    delete view;
}

TEST_F(MonitorScreenshotTest, AlertBannerAndLog) {
    QO_RUN_UNDER_XVFB();
    test::FakeChannels channels;
    auto controller =
        std::make_unique<MonitorController>(channels.function(), probe.function(), true, delay.function());
    runTask(controller->start(2));
    test::feedSample(channels, test::typicalSections());
    HostMetrics hot;
    hot.cpuPercent = 97;
    hot.memTotalKb = 100;
    hot.memUsedKb = 96;
    for (const QString name : {"db-primary", "web-01", "build-runner"}) alerts.check(name, name, hot);
    SSHConnection c;
    c.id = QStringLiteral("db-primary");
    c.name = QStringLiteral("db-primary");
    c.host = QStringLiteral("10.0.4.11");
    c.port = 22;
    c.username = QStringLiteral("ops");
    QWidget *w = frame({520, 900});
    auto *view = new MonitorView(*controller, c, false, {nullptr, &alerts});
    w->layout()->addWidget(view);
    w->show();
    spin();
    ASSERT_TRUE(test::showsTexts(w, {"Threshold crossed: CPU, RAM"}));
    EXPECT_FALSE(test::saveScreenshot(w, QStringLiteral("monitor_alert_banner")).isEmpty());
    view->openAlertLog();
    spin();
    EXPECT_FALSE(test::saveScreenshotWithDialogs(w, QStringLiteral("monitor_alert_log")).isEmpty());
    if (QDialog *d = test::openDialog()) d->reject();
    spin();
    delete view;
}

TEST_F(MonitorScreenshotTest, AlertSettingsAndThresholdDialog) {
    QO_RUN_UNDER_XVFB();
    AppSettings s = app->settings();
    s.metricAlerts.swap = std::nullopt;
    s.metricAlerts.memory = 92.5;
    runTask(app->updateSettings(s));
    MetricsHistoryStore history;
    QWidget *w = frame({620, 560});
    auto *section = new AlertSettingsSection(*app, &alerts, &history);
    w->layout()->addWidget(section);
    static_cast<QVBoxLayout *>(w->layout())->addStretch();
    w->show();
    spin();
    ASSERT_TRUE(test::showsTexts(w, {"Warn when a threshold is crossed", "93%", "No warning", "2.00",
                                     "Restore default thresholds", "Clear server history"}));
    EXPECT_FALSE(test::saveScreenshot(w, QStringLiteral("monitor_alert_settings")).isEmpty());
    auto editing = section->editThreshold(AlertMetric::memory);
    spin();
    EXPECT_FALSE(test::saveScreenshotWithDialogs(w, QStringLiteral("monitor_threshold_dialog")).isEmpty());
    if (QDialog *d = test::openDialog()) d->reject();
    runTask(std::move(editing));
}

}  // namespace
}  // namespace qo
