// A collector block comes from the remote host. Any text must parse without failing, alone and after
// a previous state (the state of a real Linux block, and the state the text itself leaves), and what
// comes out stays within the ranges the readers promise.
#include "utils/monitor/metrics_parser.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

const QString kPrimer = QStringLiteral(
    "===QO-BEGIN===\n===QO:os===\nLinux\n===QO:stat===\ncpu 10 0 10 100 5 0 0 0\ncpu0 5 0 5 50 2 0 0 0\n"
    "===QO:uptime===\n100.0 90.0\n===QO:net===\neth0: 100 1 0 0 0 0 0 0 200 1 0 0 0 0 0 0\n===QO-END===\n");
const qo::DateTime kT0 = qo::DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, false);

void check(const qo::ParseResult &r) {
    if (!r.metrics) return;
    const qo::HostMetrics &m = *r.metrics;
    if (m.processes.size() > 20) std::abort();
    if (m.temperatureC && (*m.temperatureC < 1 || *m.temperatureC > 150)) std::abort();
    if (m.batteryPercent && (*m.batteryPercent < 0 || *m.batteryPercent > 100)) std::abort();
    if (m.tcpEstablished && *m.tcpEstablished < 0) std::abort();
    if (m.perCorePercent && m.perCorePercent->isEmpty()) std::abort();
    if (m.rxBytesPerSec && *m.rxBytesPerSec < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qo::ParseResult alone = qo::parseMetricsBlock(text, std::nullopt, kT0);
    check(alone);
    const qo::ParseResult primer = qo::parseMetricsBlock(kPrimer, std::nullopt, kT0);
    check(qo::parseMetricsBlock(text, primer.state, kT0.addSeconds(2)));
    check(qo::parseMetricsBlock(text, alone.state, kT0.addSeconds(2)));
    return 0;
}
