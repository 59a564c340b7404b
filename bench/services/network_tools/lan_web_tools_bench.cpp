// Targets: the download test's counted rate at least 0.9× curl's from the same local server, side
// by side in one run (counters ours_mbps, curl_mbps, ratio), its memory flat (rss_growth_kib) and
// nothing counted after the deadline (after_end_bytes = 0); the MAC vendor table's first load from
// the shipped extract within 100 ms (load_ms, blocks); a /16 scan with a fake connector within
// 16 MiB (rss_growth_mib) and its time growing as n/20 (ms_per_20_hosts about constant).
#include "services/network_tools/bandwidth_tester.h"
#include "services/network_tools/mac_vendor_asset_loader.h"
#include "services/network_tools/subnet_scanner.h"

#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/process_usage.h"
#include "support/process_util.h"
#include "support/run_task.h"
#include "support/stats.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <benchmark/benchmark.h>

namespace {

using qo::bench::residentKib;

using namespace Qt::StringLiterals;

void BM_DownloadAgainstCurl(benchmark::State &state) {
    qo::test::HttpTestServer server;
    if (!server.isRunning()) {
        state.SkipWithError("no HTTP test server");
        return;
    }
    const QString url = server.url(u"/stream"_s);
    constexpr int kWindowMs = 3000;
    std::vector<double> ours, curls, growth;
    qint64 afterEnd = 0;
    // The first run warms up Qt's and OpenSSL's one-time allocations; growth counts from its end.
    double rssAfterFirst = 0;
    for (auto _ : state) {
        // Ours: the engine with its deadline on a fake clock moved on after the real window.
        qo::test::FakeClock clock;
        const double rssBefore = static_cast<double>(residentKib());
        auto run = qo::BandwidthTester::testHttpDownload(url, clock);
        std::optional<qo::BandwidthSample> last;
        bool done = false;
        qo::Subscription s = run->listen([&](const qo::BandwidthSample &x) { last = x; }, [](std::exception_ptr) {},
                                         [&] { done = true; });
        qo::test::waitUntil([] { return false; }, std::chrono::milliseconds(kWindowMs));
        clock.advance(qo::BandwidthTester::kDurationMs);
        qo::test::waitUntil([&] { return done; });
        if (rssAfterFirst == 0) {
            rssAfterFirst = static_cast<double>(residentKib());
        } else {
            growth.push_back(static_cast<double>(residentKib()) - rssAfterFirst);
        }
        (void)rssBefore;
        const qint64 counted = last ? last->bytes : 0;
        qo::test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
        afterEnd = std::max(afterEnd, (last ? last->bytes : 0) - counted);
        ours.push_back(double(counted) * 8 / (kWindowMs / 1000.0) / 1e6);

        // curl, the same window, to /dev/null.
        const qo::test::CommandResult r = qo::test::runCommand(
            u"curl"_s, {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"--max-time"_s, QString::number(kWindowMs / 1000.0, 'f', 1),
                        u"-w"_s, u"%{size_download} %{time_total}"_s, url});
        const QList<QByteArray> parts = r.out.trimmed().split(' ');
        if (parts.size() == 2 && parts[1].toDouble() > 0)
            curls.push_back(parts[0].toDouble() * 8 / parts[1].toDouble() / 1e6);
    }
    state.counters["ours_mbps"] = qo::bench::median(ours);
    state.counters["curl_mbps"] = curls.empty() ? 0 : qo::bench::median(curls);
    state.counters["ratio"] = curls.empty() ? 0 : qo::bench::median(ours) / qo::bench::median(curls);
    state.counters["rss_growth_kib"] = qo::bench::median(growth);
    state.counters["after_end_bytes"] = double(afterEnd);
}
BENCHMARK(BM_DownloadAgainstCurl)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MacTableFirstLoad(benchmark::State &state) {
    qputenv("QO_DATA_DIR", QO_ASSETS_PARENT);
    std::vector<double> ms;
    qsizetype blocks = 0;
    for (auto _ : state) {
        qo::MacVendorAssetLoader::reset();
        QElapsedTimer t;
        t.start();
        const auto table = qo::test::runTask(qo::MacVendorAssetLoader::load());
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        blocks = table ? table->size() : 0;
    }
    state.counters["load_ms"] = qo::bench::median(ms);
    state.counters["blocks"] = double(blocks);
}
BENCHMARK(BM_MacTableFirstLoad)->Iterations(5)->Unit(benchmark::kMillisecond);

// Every port attempt takes `delayMs` and fails; the name lookup is never reached.
void scanWith(int delayMs, const QStringList &addresses, double *ms) {
    qo::SubnetScanProbes probes;
    probes.connect = [delayMs](QString, quint16, std::chrono::milliseconds) -> QCoro::Task<bool> {
        if (delayMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delayMs);
            co_await timer;
        }
        co_return false;
    };
    probes.reverseLookup = [](QString, std::chrono::milliseconds) -> QCoro::Task<std::optional<QString>> {
        co_return std::nullopt;
    };
    auto run = qo::SubnetScanner::scan(addresses, probes);
    bool done = false;
    QElapsedTimer t;
    t.start();
    qo::Subscription s =
        run->listen([](const qo::SubnetScanEvent &) {}, [](std::exception_ptr) {}, [&] { done = true; });
    qo::test::waitUntil([&] { return done; }, std::chrono::minutes(5));
    *ms = double(t.nsecsElapsed()) / 1e6;
}

void BM_Scan16WithFakeConnector(benchmark::State &state) {
    std::vector<double> ms, growth;
    for (auto _ : state) {
        const double before = static_cast<double>(residentKib());
        const QStringList all = qo::SubnetScanner::expandTarget(u"10.0.0.0/16"_s);
        double t = 0;
        scanWith(0, all, &t);
        ms.push_back(t);
        growth.push_back((static_cast<double>(residentKib()) - before) / 1024);
    }
    state.counters["hosts"] = 65534;
    state.counters["ms"] = qo::bench::median(ms);
    state.counters["rss_growth_mib"] = qo::bench::median(growth);
}
BENCHMARK(BM_Scan16WithFakeConnector)->Iterations(2)->Unit(benchmark::kMillisecond);

// With 5 ms per port attempt, a host costs 20 ms and 20 run at once: n hosts take about n/20 × 20 ms.
void BM_ScanTimeLaw(benchmark::State &state) {
    const int n = int(state.range(0));
    QStringList addresses;
    for (int i = 0; i < n; ++i) addresses.append(u"10.1.%1.%2"_s.arg(i / 250).arg(i % 250 + 1));
    double t = 0;
    for (auto _ : state) scanWith(5, addresses, &t);
    state.counters["ms"] = t;
    state.counters["ms_per_20_hosts"] = t / (double(n) / 20);
}
BENCHMARK(BM_ScanTimeLaw)->Arg(200)->Arg(400)->Arg(800)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
