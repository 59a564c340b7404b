// The monitor screens' costs on the UI thread, on fakes and a fake clock:
//   - MonitorViewHistoryRebuild: one rebuild of the monitor view in history mode over a full day of
//     stored minutes (1441), the work each controller notification does while history is shown;
//   - FleetNotificationTurn/N: N fleet hosts each delivering one sample in the same event-loop turn,
//     then the turn that follows (history, alerts, one notification, the fleet panel's cards and the
//     connection rows read again). Reported per host, so a linear cost shows as a flat line; the
//     counters give the notifications and card refreshes per turn.

#include "screens/home/fleet_card.h"
#include "screens/home/home_screen.h"
#include "screens/monitor/monitor_view.h"

#include "l10n/locale_controller.h"
#include "services/monitor/fleet_test_util.h"
#include "services/monitor/metrics_alerts.h"
#include "services/monitor/metrics_history_store.h"
#include "services/monitor/monitor_test_util.h"
#include "widgets/connection_list.h"
#include "widgets/monitor/fleet_status.h"

#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/widget_bench_main.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace qo;

void spinEvents() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

void MonitorViewHistoryRebuild(benchmark::State &state) {
    LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    locale.install();
    test::TempHome home;
    test::FakeClock clock;
    const qint64 start = 1'797'588'000'000 - 24 * 3600'000LL;
    MetricsHistoryStore store(clock);
    test::runTask(store.init());
    for (int minute = 0; minute <= 1441; ++minute) {
        clock.setNow(DateTime::fromMillisecondsSinceEpoch(start + minute * 60'000LL, true));
        auto m = std::make_shared<HostMetrics>();
        m->cpuPercent = 40 + 30 * std::sin(minute / 50.0);
        m->memTotalKb = 8'000'000;
        m->memUsedKb = 4'000'000 + minute * 100;
        m->diskTotalKb = 100'000'000;
        m->diskUsedKb = 60'000'000;
        m->load1 = 1.5;
        m->rxBytesPerSec = 1000 * minute;
        m->txBytesPerSec = 500 * minute;
        m->temperatureC = 50;
        test::runTask(store.record(QStringLiteral("c1"), m));
    }
    test::FakeChannels channels;
    test::FakeProbe probe;
    test::FakeDelay delay;
    MonitorController controller(channels.function(), probe.function(), true, delay.function());
    SSHConnection c;
    c.id = QStringLiteral("c1");
    c.name = QStringLiteral("db");
    MonitorView view(controller, c, false, {&store, nullptr});
    view.resize(520, 1400);
    view.setMode(MonitorMode::history);
    state.counters["minutes"] = double(store.samplesFor(QStringLiteral("c1")).size());
    for (auto _ : state) view.rebuild();
}
BENCHMARK(MonitorViewHistoryRebuild)->Unit(benchmark::kMillisecond);

QString block(int tick) {
    return QStringLiteral(
               "===QO-BEGIN===\n===QO:os===\nLinux\n===QO:stat===\ncpu %1 0 0 %2 0 0 0 0\n"
               "===QO:mem===\nMemTotal: 8388608 kB\nMemAvailable: %3 kB\n===QO:df===\n"
               "Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/sda1 1000 500 500 50% /\n"
               "===QO-END===\n")
        .arg(30 * tick)
        .arg(70 * tick)
        .arg(4'000'000 + (tick % 7) * 1000);
}

void FleetNotificationTurn(benchmark::State &state) {
    LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    locale.install();
    const int hosts = int(state.range(0));
    test::FleetFakes fakes;
    for (int i = 0; i < hosts; ++i) fakes.saved << test::FleetFakes::fleetConnection(QStringLiteral("h%1").arg(i));
    MetricsAlerts alerts(MetricAlertThresholds{}, fakes.clock);
    {
        FleetService fleet(fakes.collaborators(&alerts, nullptr));
        test::runTask(fleet.sync());
        spinEvents();
        FleetPanel panel(&fleet, &alerts);
        panel.resize(1200, 900);
        ConnectionListView list;
        list.setConnections(fakes.saved);
        QObject::connect(&fleet, &FleetService::changed, &list, [&] {
            QHash<QString, RowMetricsData> metrics;
            for (const FleetHostPtr &h : fleet.hosts())
                metrics.insert(h->connection.id, rowMetricsFor(*locale.catalogue(), *h));
            list.setFleetMetrics(metrics);
        });
        int tick = 1;
        for (const auto &o : fakes.opened) o.stream->add(block(tick));
        spinEvents();
        const int notificationsBefore = fleet.notificationCount();
        const int refreshesBefore = panel.cards().isEmpty() ? 0 : panel.cards()[0]->refreshCount();
        int turns = 0;
        for (auto _ : state) {
            ++tick;
            for (const auto &o : fakes.opened) o.stream->add(block(tick));
            spinEvents();
            ++turns;
        }
        state.counters["notifications_per_turn"] = double(fleet.notificationCount() - notificationsBefore) / turns;
        state.counters["card_refreshes_per_turn"] =
            double((panel.cards().isEmpty() ? 0 : panel.cards()[0]->refreshCount()) - refreshesBefore) / turns;
        state.counters["us_per_host"] = benchmark::Counter(double(hosts) * state.iterations(),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        fleet.dispose();
    }
    fakes.clock.advance(std::chrono::hours(1));
    spinEvents();
}
BENCHMARK(FleetNotificationTurn)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return qo::bench::runWidgetBenchmarks(argc, argv);
}
