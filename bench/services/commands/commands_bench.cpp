// Targets: a step waiting for a marker while the session prints 50 MB costs within 10 % of the same
// output without a wait (ratio), holds at most 1 MiB more (extra_kib), and finds the marker within
// 100 ms of its arrival (found_ms); parseSnippets of a 1 MiB answer within 20 ms (ms).
#include "services/commands/command_search_service.h"
#include "services/commands/macro_runner.h"

#include "support/fake_clock.h"
#include "support/stats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <QCoroTask>

#include <benchmark/benchmark.h>

namespace {

using namespace Qt::StringLiterals;

// Resident memory of this process in KiB.
double residentKib() {
    QFile f(u"/proc/self/statm"_s);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4 : 0;
}

// What a terminal does with every chunk, at least: look at each character once.
struct Consumer {
    qint64 lines = 0;
    void take(const QString &chunk) { lines += chunk.count(u'\n'); }
};

void BM_WaitForMarkerIn50MB(benchmark::State &state) {
    QString line = u"2026-12-18T10:00:00Z build[4242]: compiling module with some output text\n"_s;
    QString chunk;
    while (chunk.size() < 32 * 1024) chunk += line;
    const int chunks = int(50LL * 1000 * 1000 / chunk.size());
    const QString marker = u"BUILD-FINISHED-OK"_s;
    std::vector<double> ratios, found, extra;
    for (auto _ : state) {
        // Without a wait: only the terminal listens.
        qo::BroadcastController<QString> plain;
        Consumer a;
        qo::Subscription sa = plain.stream().listen([&a](const QString &c) { a.take(c); });
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < chunks; ++i) plain.add(chunk);
        const double base = double(t.nsecsElapsed());

        // With a step waiting for the marker.
        qo::BroadcastController<QString> output;
        Consumer b;
        qo::Subscription sb = output.stream().listen([&b](const QString &c) { b.take(c); });
        qo::test::FakeClock clock;
        qo::MacroRunner runner([](const QString &) {}, output.stream(), qo::MacroRunner::kWaitTimeout, {}, clock);
        bool done = false;
        const qo::Macro macro{u"m"_s, u"build"_s, std::nullopt, {{u"make"_s, {}, marker}}};
        [](qo::MacroRunner &r, qo::Macro m, bool &flag) -> QCoro::Task<void> {
            co_await r.run(std::move(m));
            flag = true;
        }(runner, macro, done);
        const double before = residentKib();
        t.restart();
        for (int i = 0; i < chunks; ++i) output.add(chunk);
        const double waited = double(t.nsecsElapsed());
        extra.push_back(residentKib() - before);
        QElapsedTimer arrival;
        arrival.start();
        output.add(u"...\n"_s + marker + u"\n$ "_s);
        while (!done && arrival.elapsed() < 5000) QCoreApplication::processEvents();
        found.push_back(double(arrival.nsecsElapsed()) / 1e6);
        ratios.push_back(waited / base);
        benchmark::DoNotOptimize(a.lines + b.lines);
    }
    state.counters["ratio"] = qo::bench::median(ratios);
    state.counters["found_ms"] = qo::bench::median(found);
    state.counters["extra_kib"] = qo::bench::median(extra);
}
BENCHMARK(BM_WaitForMarkerIn50MB)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ParseSnippets1MiB(benchmark::State &state) {
    const QString block =
        u"# extract a gzipped tar into a folder\ntar -xzf file.tar.gz -C /tmp/out\n\n"
        u"/* list the files\n * of the archive */\ntar -tzf file.tar.gz | less\n\n"_s;
    QString answer;
    while (answer.size() < 1024 * 1024) answer += block;
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const auto snippets = qo::CommandSearchService::parseSnippets(answer);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(snippets.size());
    }
    state.counters["ms"] = qo::bench::median(ms);
}
BENCHMARK(BM_ParseSnippets1MiB)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
