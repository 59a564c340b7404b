// Parsing one collector block of a busy Linux host: 40 stat lines, 20 interfaces, 300 connections and
// 24 processes (target ≤ 1 ms), and the same block with 10,000 connections (target ≤ 25 ms). The
// counter ms is the median time of one parse.
#include "utils/monitor/metrics_parser.h"

#include "support/stats.h"

#include <QElapsedTimer>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

QString linuxBlock(int connections, int tick) {
    QStringList l{QStringLiteral("===QO-BEGIN==="), QStringLiteral("===QO:self==="), QStringLiteral("4242"),
                  QStringLiteral("===QO:os==="), QStringLiteral("Linux"), QStringLiteral("===QO:stat===")};
    l << QStringLiteral("cpu  %1 10 %1 %2 50 0 3 0 0 0").arg(1000 * tick).arg(9000 * tick);
    for (int c = 0; c < 39; ++c) l << QStringLiteral("cpu%1 %2 1 %2 %3 5 0 0 0 0 0").arg(c).arg(25 * tick).arg(225 * tick);
    l << QStringLiteral("===QO:mem===");
    const char *mem[] = {"MemTotal", "MemFree", "MemAvailable", "Buffers", "Cached", "SwapCached", "Active", "Inactive",
                         "Active(anon)", "Inactive(anon)", "Active(file)", "Inactive(file)", "Unevictable", "Mlocked",
                         "SwapTotal", "SwapFree", "Zswap", "Zswapped", "Dirty", "Writeback"};
    for (int i = 0; i < 20; ++i) l << QStringLiteral("%1: %2 kB").arg(QLatin1String(mem[i]), QString::number(16000000 - i * 1000));
    l << QStringLiteral("===QO:load===") << QStringLiteral("3.52 2.58 1.59 4/1389 123456") << QStringLiteral("40");
    l << QStringLiteral("===QO:uptime===") << QStringLiteral("%1.00 123.00").arg(100000 + 2 * tick);
    l << QStringLiteral("===QO:net===") << QStringLiteral("Inter-|   Receive    |  Transmit")
      << QStringLiteral(" face |bytes    packets|bytes    packets");
    l << QStringLiteral("    lo: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0");
    for (int i = 0; i < 19; ++i)
        l << QStringLiteral("  veth%1: %2 100 0 0 0 0 0 0 %3 100 0 0 0 0 0 0").arg(i).arg(1000000 * tick + i).arg(500000 * tick);
    l << QStringLiteral("===QO:df===") << QStringLiteral("Filesystem 1024-blocks Used Available Capacity Mounted on")
      << QStringLiteral("/dev/sda1 100000000 40000000 60000000 40% /") << QStringLiteral("/dev/sda2 500000 100 400000 1% /boot");
    l << QStringLiteral("===QO:temp===") << QStringLiteral("45000") << QStringLiteral("51000");
    l << QStringLiteral("===QO:batt===");
    l << QStringLiteral("===QO:tcp===") << QStringLiteral("Recv-Q Send-Q Local Address:Port Peer Address:Port Process");
    for (int i = 0; i < connections; ++i)
        l << QStringLiteral("0      0      10.0.%1.%2:443      172.16.%3.%4:%5").arg(i / 250).arg(i % 250).arg(i % 200).arg(i % 7).arg(30000 + i % 30000);
    l << QStringLiteral("===QO:who===") << QStringLiteral("alice    pts/0        2026-12-18 10:00 (10.0.0.9)");
    l << QStringLiteral("===QO:ps===") << QStringLiteral("    PID    PPID %CPU %MEM COMMAND");
    for (int i = 0; i < 24; ++i) l << QStringLiteral("%1 1 %2.5 1.2 worker-%1").arg(1000 + i).arg(90 - i);
    l << QStringLiteral("===QO-END===");
    return l.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void parseBench(benchmark::State &state, int connections) {
    const QString first = linuxBlock(connections, 1);
    const QString second = linuxBlock(connections, 2);
    const qo::ParseResult primed = qo::parseMetricsBlock(first, std::nullopt);
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        qo::ParseResult r = qo::parseMetricsBlock(second, primed.state);
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (!r.metrics || r.metrics->tcpEstablished != connections) state.SkipWithError("wrong parse");
        benchmark::DoNotOptimize(r);
    }
    state.counters["ms"] = qo::bench::median(ms);
    state.counters["block_kib"] = static_cast<double>(second.size()) * 2 / 1024;
}

void BM_ParseFullLinuxBlock(benchmark::State &state) { parseBench(state, 300); }
void BM_ParseLinuxBlockWith10000Connections(benchmark::State &state) { parseBench(state, 10000); }

}  // namespace

BENCHMARK(BM_ParseFullLinuxBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseLinuxBlockWith10000Connections)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
