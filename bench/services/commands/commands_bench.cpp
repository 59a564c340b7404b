// Targets: a step waiting for a marker while the session prints 50 MB (into its terminal) costs
// within 10 % of the same output without a wait (ratio), holds at most 1 MiB more (extra_kib), and finds the marker
// within 100 ms of its arrival (found_ms); parseSnippets of a 1 MiB answer within 20 ms (ms).
#include "platform/terminal/session_terminal.h"
#include "services/commands/command_search_service.h"
#include "services/commands/macro_runner.h"

#include "support/fake_clock.h"
#include "support/process_usage.h"
#include "support/stats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <QCoroTask>

#include <benchmark/benchmark.h>

namespace {

using qo::bench::residentKib;

using namespace Qt::StringLiterals;

// What the session does with every chunk anyway: its terminal takes the bytes in.
struct Consumer {
    qo::SessionTerminal terminal{1000};
    QByteArray bytes;
    void take(const QString &) { terminal.write(bytes); }
};

// One pass of the output: the terminal takes every chunk, and with `wait` a macro step waits for
// the marker that comes after it. Returns the milliseconds the output took; `found_ms` gets the
// time from the marker's chunk to the end of the wait, `extra_kib` the memory the wait held.
double printOnce(const QString &chunk, const QByteArray &bytes, int chunks, bool terminal, bool wait,
                 double *foundMs = nullptr, double *extraKib = nullptr) {
    const QString marker = u"BUILD-FINISHED-OK"_s;
    qo::BroadcastController<QString> output;
    Consumer consumer;
    consumer.bytes = bytes;
    qo::Subscription listening;
    if (terminal) listening = output.stream().listen([&consumer](const QString &c) { consumer.take(c); });
    qo::test::FakeClock clock;
    qo::MacroRunner runner([](const QString &) {}, output.stream(), qo::MacroRunner::kWaitTimeout, {}, clock);
    bool done = false;
    if (wait) {
        const qo::Macro macro{u"m"_s, u"build"_s, std::nullopt, {{u"make"_s, {}, marker}}};
        [](qo::MacroRunner &r, qo::Macro m, bool &flag) -> QCoro::Task<void> {
            co_await r.run(std::move(m));
            flag = true;
        }(runner, macro, done);
    }
    const double before = static_cast<double>(residentKib());
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < chunks; ++i) output.add(chunk);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (extraKib) *extraKib = static_cast<double>(residentKib()) - before;
    if (wait) {
        QElapsedTimer arrival;
        arrival.start();
        output.add(u"...\n"_s + marker + u"\n$ "_s);
        while (!done && arrival.elapsed() < 5000) QCoreApplication::processEvents();
        if (foundMs) *foundMs = double(arrival.nsecsElapsed()) / 1e6;
    }
    benchmark::DoNotOptimize(&consumer.terminal);
    return ms;
}

void BM_WaitForMarkerIn50MB(benchmark::State &state) {
    QString line = u"2026-12-18T10:00:00Z build[4242]: compiling module with some output text\n"_s;
    QString chunk;
    while (chunk.size() < 32 * 1024) chunk += line;
    const QByteArray bytes = chunk.toUtf8();
    const int chunks = int(50LL * 1000 * 1000 / chunk.size());
    std::vector<double> ratios, found, extra, waitOnly, terminalMs;
    bool waitFirst = false;
    for (auto _ : state) {
        // The order alternates, so neither side always runs on a warmer machine.
        double f = 0, x = 0, plain = 0, waited = 0;
        if (waitFirst) waited = printOnce(chunk, bytes, chunks, true, true, &f, &x);
        plain = printOnce(chunk, bytes, chunks, true, false);
        if (!waitFirst) waited = printOnce(chunk, bytes, chunks, true, true, &f, &x);
        waitFirst = !waitFirst;
        ratios.push_back(waited / plain);
        terminalMs.push_back(plain);
        found.push_back(f);
        extra.push_back(x);
        // The wait's own share: the same output with nobody but the waiting step listening.
        waitOnly.push_back(printOnce(chunk, bytes, chunks, false, true));
    }
    state.counters["ratio"] = qo::bench::median(ratios);
    state.counters["terminal_ms"] = qo::bench::median(terminalMs);
    state.counters["wait_only_ms"] = qo::bench::median(waitOnly);
    state.counters["found_ms"] = qo::bench::median(found);
    state.counters["extra_kib"] = qo::bench::median(extra);
}
BENCHMARK(BM_WaitForMarkerIn50MB)->Iterations(4)->Unit(benchmark::kMillisecond);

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
