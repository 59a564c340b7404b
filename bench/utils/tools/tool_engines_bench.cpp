// The tool engines on the paths a user waits for:
//  - selection_targets: classifying a 256-character terminal selection (address, host name, MAC,
//    JWT and plain text, each at the length limit or as long as it gets);
//  - cron_explain_describe: reading a cron line and putting it into words, per line;
//  - passwords_64: 100 passwords of 64 characters over all four sets.
#include "l10n/app_localizations.h"
#include "utils/tools/cron_describe.h"
#include "utils/tools/crontab.h"
#include "utils/tools/password_gen.h"
#include "utils/tools/selection_classifier.h"

#include <benchmark/benchmark.h>

namespace {

void selection_targets(benchmark::State &state) {
    const QStringList texts{
        QStringLiteral("  10.0.0.1  "),
        QStringLiteral("build-01.") + QString(235, QLatin1Char('a')) + QStringLiteral(".example.org"),
        QStringLiteral("aa:bb:cc:dd:ee:ff"),
        QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString(200, QLatin1Char('x')) + QStringLiteral(".c2lnbmF0dXJl"),
        QString(256, QLatin1Char('z')),
    };
    qsizetype i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(qo::selectionToolTargets(texts.at(i++ % texts.size())));
}
BENCHMARK(selection_targets)->Unit(benchmark::kMicrosecond);

void cron_explain_describe(benchmark::State &state) {
    const auto en = qo::l10n::makeCatalogue(QStringLiteral("en"));
    const QStringList lines{QStringLiteral("*/5 2 * * 1-5"), QStringLiteral("0 9,17 * * *"),
                            QStringLiteral("0 0 1 1,7 *"), QStringLiteral("1-3,5,*/10 0-23/2 1,15 jan-jun mon-fri"),
                            QStringLiteral("@weekly")};
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qo::describeCron(*en, qo::Crontab::explain(lines.at(i++ % lines.size()))));
    }
}
BENCHMARK(cron_explain_describe)->Unit(benchmark::kMicrosecond);

void passwords_64(benchmark::State &state) {
    qo::PasswordGen gen;
    const qo::PasswordFlags all{true, true, true, true, true};
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(gen.generate(64, all));
    }
}
BENCHMARK(passwords_64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
