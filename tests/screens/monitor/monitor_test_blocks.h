#pragma once

// Collector output for the monitor screens' tests: Linux blocks with chosen figures, fed to a
// controller on a fake channel so that the view shows exactly what a host reported.

#include "services/monitor/monitor_controller.h"
#include "services/monitor/monitor_test_util.h"

#include "support/run_task.h"

#include <QCoreApplication>
#include <QStringList>

#include <utility>

namespace qo::test {

using BlockSections = QList<std::pair<const char *, QStringList>>;

// One Linux block: CPU counters that advance with `tick` (two cores), then the given sections.
inline QString collectorBlock(const BlockSections &sections, int tick) {
    QStringList lines{QStringLiteral("===QO-BEGIN==="),
                      QStringLiteral("===QO:os==="),
                      QStringLiteral("Linux"),
                      QStringLiteral("===QO:stat==="),
                      QStringLiteral("cpu %1 0 %1 %2 0 0 0 0").arg(100 * tick).arg(300 * tick),
                      QStringLiteral("cpu0 %1 0 %1 %2 0 0 0 0").arg(60 * tick).arg(130 * tick),
                      QStringLiteral("cpu1 %1 0 %1 %2 0 0 0 0").arg(40 * tick).arg(170 * tick)};
    for (const auto &[name, body] : sections) {
        lines << QStringLiteral("===QO:%1===").arg(QLatin1String(name));
        lines << body;
    }
    lines << QStringLiteral("===QO-END===");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// A Linux host with 2 GiB of memory (1.5 used), no swap, 45.5 °C, load 0.52 / 0.58 / 0.59, two users
// and three processes, one named like markup.
inline BlockSections typicalSections() {
    return {
        {"self", {QStringLiteral("4242")}},
        {"mem",
         {QStringLiteral("MemTotal: 2097152 kB"), QStringLiteral("MemFree: 100000 kB"),
          QStringLiteral("MemAvailable: 524288 kB"), QStringLiteral("SwapTotal: 0 kB"),
          QStringLiteral("SwapFree: 0 kB")}},
        {"load", {QStringLiteral("0.52 0.58 0.59 1/389 12345"), QStringLiteral("2")}},
        {"uptime", {QStringLiteral("93784.00 1000.00")}},
        {"df",
         {QStringLiteral("Filesystem 1024-blocks Used Available Capacity Mounted on"),
          QStringLiteral("/dev/sda1 100000000 40000000 60000000 40% /")}},
        {"temp", {QStringLiteral("45500")}},
        {"who",
         {QStringLiteral("alice    pts/0        2026-12-18 10:00 (10.0.0.9)"),
          QStringLiteral("<b>mallory</b> pts/1   2026-12-18 10:00 (10.0.0.9)")}},
        {"ps",
         {QStringLiteral("    PID    PPID %CPU %MEM COMMAND"), QStringLiteral("   1000       1 55.5  3.2 java"),
          QStringLiteral("   1001       1 12.0  1.5 <i>evil</i>"), QStringLiteral("   1002    1000  4.0  0.5 worker")}},
    };
}

// Feeds two blocks (the first only primes the counters) so that the controller holds one sample.
inline void feedSample(FakeChannels &channels, const BlockSections &sections, int tick = 1) {
    channels.last()->add(collectorBlock(sections, tick) + collectorBlock(sections, tick + 1));
}

}  // namespace qo::test
