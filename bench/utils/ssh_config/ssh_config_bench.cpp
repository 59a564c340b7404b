// Reading the hosts of an ssh_config whose aliases share Host lines with many keywords: the time
// grows with the file, not with aliases times keywords.

#include "utils/ssh_config/ssh_config_parser.h"

#include <benchmark/benchmark.h>

namespace {

// `hosts` aliases on one Host line and in blocks of their own, with `hosts / 4` keywords that are
// not imported in the wildcard defaults and in the shared block.
QString configText(int hosts) {
    const int keywords = hosts / 4;
    QString text = QStringLiteral("Host *\n");
    for (int k = 0; k < keywords; ++k) text += QStringLiteral("  Option%1 yes\n").arg(k);
    text += QStringLiteral("  User everyone\n  Port 2200\n");
    QString all = QStringLiteral("Host");
    for (int i = 0; i < hosts; ++i) all += QStringLiteral(" h%1").arg(i);
    text += all + QLatin1Char('\n');
    for (int k = 0; k < keywords; ++k) text += QStringLiteral("  Setting%1 no\n").arg(k);
    for (int i = 0; i < hosts; ++i) text += QStringLiteral("Host h%1\n  HostName 10.0.0.%2\n").arg(i).arg(i % 256);
    return text;
}

void BM_SshConfigParse(benchmark::State &state) {
    const int hosts = int(state.range(0));
    const QString text = configText(hosts);
    for (auto _ : state) {
        const QList<qo::ImportableHost> parsed = qo::SshConfigParser::parse(text);
        if (parsed.size() != hosts) state.SkipWithError("wrong host count");
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["bytes"] = double(text.size());
    state.SetComplexityN(hosts);
}
BENCHMARK(BM_SshConfigParse)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
