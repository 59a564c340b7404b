#include "core/date_time.h"

#include <benchmark/benchmark.h>

namespace {

void BM_DateTimeToIso(benchmark::State &state) {
    const qo::DateTime t = qo::DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'123'456, true);
    for (auto _ : state) benchmark::DoNotOptimize(t.toIsoString());
}
BENCHMARK(BM_DateTimeToIso);

void BM_DateTimeParseIso(benchmark::State &state) {
    const QString text = QStringLiteral("2023-11-14T22:13:20.123456Z");
    for (auto _ : state) benchmark::DoNotOptimize(qo::DateTime::parseIso(text));
}
BENCHMARK(BM_DateTimeParseIso);

}  // namespace

BENCHMARK_MAIN();
