// The terminal view against the real sshd on a private X display, in one run:
// - throughput of 64 MiB of text streamed into a visible view, against the same stream into the
//   session terminal alone ("view_cost" is the share the view takes; aim below 0.25, at most 60 frames
//   a second);
// - key-to-echo latency through bash, from the key event to the frame that shows the echo, with ten
//   tabs of 20,000 scroll-back lines open (aim: p99 at most 5 ms);
// - search and address extraction over 150,000 lines (aim: at most 50 ms each);
// - memory of one tab with 150,000 lines of 200 columns.
#include "platform/ssh/ssh_client.h"
#include "platform/terminal/session_terminal.h"
#include "widgets/terminal/terminal_search.h"
#include "widgets/terminal/terminal_view.h"

#include "support/launch_task.h"
#include "support/process_usage.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"
#include "support/stats.h"
#include "support/widget_bench_main.h"
#include "support/xvfb_fixture.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

using qo::bench::residentKib;

using qo::bench::median;

using namespace std::chrono_literals;
using qo::test::runTask;

constexpr qint64 kStreamBytes = 64LL * 1024 * 1024;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::unique_ptr<qo::test::SshdFixture> g_sshd;

qo::test::SshdFixture &sshd() {
    if (!g_sshd) g_sshd = std::make_unique<qo::test::SshdFixture>();
    return *g_sshd;
}

// Streams the command's output into the terminal as it comes; the bytes read.
QCoro::Task<qint64> stream(qo::SshClient &client, QString command, qo::TerminalEmulator &terminal) {
    auto opening = client.openExec(std::move(command));
    auto channel = co_await std::move(opening);
    qint64 total = 0;
    for (;;) {
        auto waiting = channel->waitForReadyRead();
        const bool more = co_await std::move(waiting);
        const QByteArray data = channel->readAll();
        total += data.size();
        terminal.write(data);
        if (!more) break;
    }
    auto finishing = channel->waitForFinished();
    co_await std::move(finishing);
    co_return total;
}

QString textCommand() {
    // Lines of a build log ending in CR LF, as a pty would turn them out.
    return QStringLiteral("yes \"$(printf 'compiling src/widgets/terminal/terminal_view.cpp -o build/terminal_view.o "
                          "[ok] warning: unused 0x7ffd 12345 done.\\r')\" | head -c %1")
        .arg(kStreamBytes);
}

void BM_ViewThroughput(benchmark::State &state) {
    if (!sshd().isRunning()) {
        state.SkipWithError("sshd did not start");
        return;
    }
    auto client = qo::test::loginWithKey(sshd());
    qo::TerminalView view;
    view.setColours(qo::builtInTheme(QStringLiteral("dracula"))->toXterm());
    view.setTextStyle(qo::terminalStyleFor(QStringLiteral("DejaVu Sans Mono"), 14));
    view.resize(1200, 800);
    view.show();
    qo::test::waitUntil([&] { return view.isVisible(); }, 2s);
    std::vector<double> modelSeconds, viewSeconds, fps;
    qint64 moved = 0;
    int round = 0;
    for (auto _ : state) {
        // The order alternates, so that neither side always runs on a warmer connection.
        const bool viewFirst = (round++ % 2) == 1;
        for (const bool withView : {viewFirst, !viewFirst}) {
            auto terminal = std::make_shared<qo::SessionTerminal>(10000, 140, 44);
            if (withView) {
                view.setTerminal(terminal);
                qo::test::waitUntil([] { return false; }, 50ms);
            }
            const quint64 framesBefore = view.framesPainted();
            QElapsedTimer t;
            t.start();
            const qint64 got = runTask(stream(*client, textCommand(), *terminal), 300s);
            const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
            if (got < kStreamBytes) {
                state.SkipWithError("short read");
                return;
            }
            moved += got;
            (withView ? viewSeconds : modelSeconds).push_back(seconds);
            if (withView) fps.push_back(static_cast<double>(view.framesPainted() - framesBefore) / seconds);
        }
    }
    state.SetBytesProcessed(moved);
    const double model = median(modelSeconds);
    const double withView = median(viewSeconds);
    state.counters["model_MBps"] = kStreamBytes / model / 1e6;
    state.counters["view_MBps"] = kStreamBytes / withView / 1e6;
    state.counters["view_cost"] = 1.0 - model / withView;
    state.counters["frames_per_s"] = median(fps);
    client->close();
}
BENCHMARK(BM_ViewThroughput)->Unit(benchmark::kSecond)->Iterations(4);

// The same text from memory in 64 KiB chunks, the event loop turning between chunks as it does
// between network reads: the view's cost without the SSH channel's limit hiding it.
void BM_ViewThroughputLocal(benchmark::State &state) {
    QByteArray line = "compiling src/widgets/terminal/terminal_view.cpp -o build/terminal_view.o [ok] warning: "
                      "unused 0x7ffd 12345 done.\r\n";
    QByteArray text;
    text.reserve(kStreamBytes + line.size());
    while (text.size() < kStreamBytes) text += line;
    constexpr qsizetype kChunk = 64 * 1024;
    qo::TerminalView view;
    view.setColours(qo::builtInTheme(QStringLiteral("dracula"))->toXterm());
    view.setTextStyle(qo::terminalStyleFor(QStringLiteral("DejaVu Sans Mono"), 14));
    view.resize(1200, 800);
    view.show();
    qo::test::waitUntil([] { return false; }, 100ms);
    std::vector<double> modelSeconds, viewSeconds, fps;
    int round = 0;
    for (auto _ : state) {
        const bool viewFirst = (round++ % 2) == 1;
        for (const bool withView : {viewFirst, !viewFirst}) {
            auto terminal = std::make_shared<qo::SessionTerminal>(10000, 140, 44);
            if (withView) {
                view.setTerminal(terminal);
                qo::test::waitUntil([] { return false; }, 50ms);
            }
            const quint64 framesBefore = view.framesPainted();
            QElapsedTimer t;
            t.start();
            for (qsizetype at = 0; at < text.size(); at += kChunk) {
                terminal->write(text.constData() + at, static_cast<std::size_t>(std::min(kChunk, text.size() - at)));
                QCoreApplication::processEvents();
            }
            const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
            (withView ? viewSeconds : modelSeconds).push_back(seconds);
            if (withView) fps.push_back(static_cast<double>(view.framesPainted() - framesBefore) / seconds);
        }
    }
    state.SetBytesProcessed(2 * static_cast<int64_t>(state.iterations()) * text.size());
    state.counters["model_MBps"] = text.size() / median(modelSeconds) / 1e6;
    state.counters["view_MBps"] = text.size() / median(viewSeconds) / 1e6;
    state.counters["view_cost"] = 1.0 - median(modelSeconds) / median(viewSeconds);
    state.counters["frames_per_s"] = median(fps);
}
BENCHMARK(BM_ViewThroughputLocal)->Unit(benchmark::kSecond)->Iterations(4);

void BM_KeyToEcho(benchmark::State &state) {
    if (!sshd().isRunning()) {
        state.SkipWithError("sshd did not start");
        return;
    }
    // Ten tabs, each with 20,000 lines of scroll-back; the first talks to bash.
    QStackedWidget tabs;
    tabs.resize(1200, 800);
    std::vector<std::shared_ptr<qo::SessionTerminal>> terminals;
    std::vector<qo::TerminalView *> views;
    QByteArray history;
    for (int i = 0; i < 20000; ++i) history += "scroll-back line " + QByteArray::number(i) + " of a long session\r\n";
    for (int i = 0; i < 10; ++i) {
        auto terminal = std::make_shared<qo::SessionTerminal>(20000 + 100);
        terminal->write(history);
        auto *view = new qo::TerminalView(&tabs);
        view->setColours(qo::builtInTheme(QStringLiteral("dracula"))->toXterm());
        view->setTerminal(terminal);
        tabs.addWidget(view);
        terminals.push_back(terminal);
        views.push_back(view);
    }
    tabs.setCurrentIndex(0);
    tabs.show();
    qo::TerminalView &view = *views[0];
    qo::SessionTerminal &terminal = *terminals[0];
    qo::test::waitUntil([] { return false; }, 200ms);

    auto client = qo::test::loginWithKey(sshd());
    qo::SshPtyOptions pty;
    pty.columns = terminal.columns();
    pty.rows = terminal.rows();
    auto channel = runTask(client->openShell(pty));
    qo::SshChannel *raw = channel.get();
    terminal.onInput = [raw](const QString &text) { raw->write(text.toUtf8()); };
    QObject::connect(raw, &qo::SshChannel::readyRead, &view, [raw, &terminal] { terminal.write(raw->readAll()); });
    raw->write("PS1='$ '; stty sane\r");
    if (!qo::test::waitUntil([&] { return terminal.lineText(terminal.scrollbackLineCount() + terminal.cursor().row).endsWith(QLatin1String("$ ")); }, 20s)) {
        state.SkipWithError("no prompt");
        return;
    }
    qo::test::waitUntil([] { return false; }, 300ms);

    // Key to painted echo; key to the echo reaching the terminal (the network and the shell); the
    // echo's arrival to its frame (the view).
    std::vector<double> latencies, echoes, paints;
    const auto cursorColumn = [&] { return terminal.cursor().column; };
    for (auto _ : state) {
        for (int key = 0; key < 400; ++key) {
            if (key % 50 == 0) {
                // Ctrl+U empties the line again.
                const int prompt = 2;
                QKeyEvent clear(QEvent::KeyPress, Qt::Key_U, Qt::ControlModifier, QStringLiteral("\x15"));
                QApplication::sendEvent(&view, &clear);
                qo::test::waitUntil([&] { return cursorColumn() == prompt; }, 5s);
                qo::test::waitUntil([] { return false; }, 20ms);
            }
            const int expected = cursorColumn() + 1;
            bool shown = false;
            double arrived = -1;
            QElapsedTimer t;
            QEventLoop loop;
            const auto a = QObject::connect(&terminal, &qo::TerminalEmulator::updated, &loop, [&] {
                if (arrived < 0 && cursorColumn() >= expected) arrived = static_cast<double>(t.nsecsElapsed()) / 1e6;
            });
            const auto c = QObject::connect(&view, &qo::TerminalView::framePainted, &loop, [&] {
                if (cursorColumn() >= expected) {
                    shown = true;
                    loop.quit();
                }
            });
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            t.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(&view, &press);
            if (!shown) loop.exec();
            const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
            QObject::disconnect(c);
            QObject::disconnect(a);
            if (!shown) {
                state.SkipWithError("an echo did not arrive within 2 s");
                return;
            }
            latencies.push_back(ms);
            echoes.push_back(arrived);
            paints.push_back(ms - arrived);
            // Keys a person types are apart; let the frame pacing see a quiet spell.
            qo::test::waitUntil([] { return false; }, 20ms);
        }
    }
    state.counters["p50_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = percentile(latencies, 1.0);
    state.counters["echo_p99_ms"] = percentile(echoes, 0.99);
    state.counters["paint_p50_ms"] = percentile(paints, 0.5);
    state.counters["paint_p99_ms"] = percentile(paints, 0.99);
    channel->close();
    client->close();
}
BENCHMARK(BM_KeyToEcho)->Unit(benchmark::kMillisecond)->Iterations(1);

// 150,000 lines of a log with an address every 50 lines and a few lines that match.
std::shared_ptr<qo::SessionTerminal> bigTerminal(int columns, int urlEvery = 50) {
    auto terminal = std::make_shared<qo::SessionTerminal>(150000, columns, 50);
    std::mt19937 rng(5);
    QByteArray chunk;
    for (int i = 0; i < 150000; ++i) {
        QByteArray line = "[" + QByteArray::number(i) + "] GET /api/items/" + QByteArray::number(rng() % 100000) +
                          " 200 " + QByteArray::number(rng() % 900) + " ms";
        if (i % urlEvery == 0) line += " see https://status.example.com/incidents/" + QByteArray::number(i) + ".";
        if (i % 997 == 0) line += " ERROR upstream timed out";
        while (line.size() < columns - 10) line += " \x1b[32mok\x1b[0m padding";
        line.truncate(columns - 1);
        chunk += line + "\r\n";
        if (chunk.size() > (1 << 20)) {
            terminal->write(chunk);
            chunk.clear();
        }
    }
    terminal->write(chunk);
    return terminal;
}

void BM_SearchAndUrls(benchmark::State &state) {
    const auto terminal = bigTerminal(120);
    // Fewer than 100 addresses: the walk cannot stop early.
    const auto sparse = bigTerminal(120, 2000);
    std::vector<double> search, urls, sparseUrls, read;
    std::size_t hits = 0, addresses = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Reading every line's text alone: the floor under both.
        qsizetype chars = 0;
        for (int i = 0; i < terminal->lineCount(); ++i) chars += terminal->lineText(i).size();
        benchmark::DoNotOptimize(chars);
        read.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        t.restart();
        hits = qo::searchBuffer(*terminal, QStringLiteral("error upstream")).size();
        search.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        t.restart();
        addresses = static_cast<std::size_t>(qo::extractUrls(*terminal).size());
        urls.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        t.restart();
        benchmark::DoNotOptimize(qo::extractUrls(*sparse).size());
        sparseUrls.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    state.counters["lines"] = terminal->lineCount();
    state.counters["read_ms"] = median(read);
    state.counters["search_ms"] = median(search);
    state.counters["urls_ms"] = median(urls);
    state.counters["urls_full_scan_ms"] = median(sparseUrls);
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["urls"] = static_cast<double>(addresses);
}
BENCHMARK(BM_SearchAndUrls)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TabMemory(benchmark::State &state) {
    for (auto _ : state) {
        // Memory the benchmarks before this one freed goes back to the system first; otherwise the
        // tab reuses it and its growth reads far too low.
        malloc_trim(0);
        const qint64 before = residentKib() * 1024;
        auto terminal = bigTerminal(200);
        qo::TerminalView view;
        view.resize(1200, 800);
        view.setTerminal(terminal);
        view.show();
        qo::test::waitUntil([] { return false; }, 100ms);
        state.counters["scrollback_MB"] = static_cast<double>(terminal->scrollbackMemoryBytes()) / 1e6;
        state.counters["rss_growth_MB"] = static_cast<double>(residentKib() * 1024 - before) / 1e6;
        state.counters["lines"] = terminal->lineCount();
    }
}
BENCHMARK(BM_TabMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
    // A private X server, so that the view is shown and painted as on a desktop.
    return qo::bench::runWidgetBenchmarksOnPrivateX(argc, argv, [] { g_sshd.reset(); });
}
