// The agent live pane against the real sshd and the fake agent tool on a private X display, side by
// side in one run with a plain terminal showing the same bytes:
//  - live_pane: a recorded agent session streamed as frame lines at 2 MB/s of terminal bytes for 60 s
//    (KELPO_BENCH_SECONDS to change) into a shown live pane;
//  - plain_terminal: the same bytes at the same rate, raw over an exec channel (as `cat` would),
//    into a terminal view of the same size;
//  - comparison: the UI thread's CPU time of the pane over that of the plain terminal (aim ≤ 1.5).
// Each run reports the UI thread's CPU per second of stream, frame arrival to the next painted frame
// (p50, p99; aim p99 ≤ 50 ms), resident memory at a quarter of the run and at its end (aim: flat),
// and, for the pane, a key to its control line handed to the channel (max; aim ≤ 5 ms).
#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_client.h"
#include "platform/terminal/terminal_emulator.h"
#include "screens/agents/kelpo_live_pane.h"
#include "services/kelpo/kelpo_live_channel.h"
#include "utils/text/utf8_stream_decoder.h"
#include "widgets/terminal/terminal_view.h"

#include "support/process_usage.h"
#include "support/remote_user_setup.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"
#include "support/widget_bench_main.h"
#include "support/xvfb_fixture.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace {

using qo::bench::residentKib;
using qo::bench::threadCpuMs;

using qo::test::runTask;
using qo::test::waitUntil;

constexpr double kRate = 2e6;

int seconds() {
    const int s = qEnvironmentVariableIntValue("KELPO_BENCH_SECONDS");
    return s > 0 ? s : 60;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// A coding agent's screen: a spinner line redrawn in place, coloured tool calls, diffs and test output.
QByteArray recording() {
    QByteArray out;
    const char *spinner[] = {"\xe2\xa0\x8b", "\xe2\xa0\x99", "\xe2\xa0\xb9", "\xe2\xa0\xb8"};
    for (int i = 0; out.size() < 512 * 1024; ++i) {
        out += "\x1b[2K\r\x1b[36m" + QByteArray(spinner[i % 4]) + " Thinking\xe2\x80\xa6 (" + QByteArray::number(i) +
               "s \xc2\xb7 esc to interrupt)\x1b[0m";
        out += "\r\n  \x1b[32m\xe2\x9c\x93\x1b[0m Edit src/module_" + QByteArray::number(i % 37) + ".rs\r\n";
        for (int l = 0; l < 6; ++l) {
            out += "    \x1b[31m- let value = compute(" + QByteArray::number(l) + ");\x1b[0m\r\n";
            out += "    \x1b[32m+ let value = compute_cached(" + QByteArray::number(l) + ", &cache)?;\x1b[0m\r\n";
        }
        out += "  test suite::case_" + QByteArray::number(i) + " ... \x1b[32mok\x1b[0m\r\n";
    }
    return out;
}

struct Result {
    double cpuMsPerSecond = 0;
    double p50 = 0;
    double p99 = 0;
    double frames = 0;
    qint64 rssQuarter = 0;
    qint64 rssEnd = 0;
    double keyMaxMs = 0;
    double megabytes = 0;
};

struct Rig {
    qo::test::SshdFixture sshd{[] {
        qo::test::SshdFixture::Options o;
        o.extraConfig = qo::test::userEnvironmentConfig();
        return o;
    }()};
    std::shared_ptr<qo::SshClient> client;
    std::unique_ptr<QWidget> window;

    Rig() {
        if (!sshd.isRunning() || !qo::test::installKelpoStandIn(sshd)) throw std::runtime_error("no sshd");
        write("kelpo-frames.bin", recording());
        write("kelpo-switches",
              "pace\nrate=" + QByteArray::number(kRate, 'f', 0) + "\nseconds=" + QByteArray::number(seconds()) + "\n");
        client = std::shared_ptr<qo::SshClient>(qo::test::loginWithKey(sshd));
    }
    void write(const char *name, const QByteArray &content) {
        QFile f(sshd.homeDir() + QLatin1Char('/') + QString::fromLatin1(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write");
        f.write(content);
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }
    QWidget *show(QWidget *content) {
        window = std::make_unique<QWidget>();
        content->setParent(window.get());
        window->resize(1000, 700);
        content->resize(1000, 700);
        window->show();
        waitUntil([] { return false; }, std::chrono::milliseconds(300));
        return content;
    }
};

std::unique_ptr<Rig> g_rig;
Rig &rig() {
    if (!g_rig) g_rig = std::make_unique<Rig>();
    return *g_rig;
}
Result g_pane;
Result g_plain;

// Runs the stream: arrivals are stamped, each painted frame closes every arrival before it.
template <typename Start>
Result measure(qo::TerminalView *view, Start start, const std::function<void()> &everySecond = {}) {
    Result r;
    QElapsedTimer clock;
    clock.start();
    std::deque<qint64> pending;
    std::vector<double> latencies;
    qint64 bytes = 0;
    const auto arrived = [&](qint64 n) {
        bytes += n;
        pending.push_back(clock.nsecsElapsed());
    };
    const auto painted = QObject::connect(view, &qo::TerminalView::framePainted, [&] {
        const qint64 now = clock.nsecsElapsed();
        for (qint64 t : pending) latencies.push_back(static_cast<double>(now - t) / 1e6);
        pending.clear();
        ++r.frames;
    });
    const double cpuBefore = threadCpuMs();
    bool done = false;
    start(arrived, [&] { done = true; });
    const qint64 total = static_cast<qint64>(kRate) * seconds();
    int lastSecond = 0;
    // A real event loop (blocking while idle), so the UI thread's CPU time is the work alone.
    QEventLoop loop;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        const int second = static_cast<int>(clock.elapsed() / 1000);
        if (second != lastSecond) {
            lastSecond = second;
            if (second == seconds() / 4) r.rssQuarter = residentKib();
            if (everySecond) everySecond();
        }
        if (done || bytes >= total || clock.elapsed() > (seconds() + 30) * 1000LL) loop.quit();
    });
    ticker.start(100);
    loop.exec();
    ticker.stop();
    const double elapsedS = static_cast<double>(clock.elapsed()) / 1e3;
    r.cpuMsPerSecond = (threadCpuMs() - cpuBefore) / elapsedS;
    QObject::disconnect(painted);
    malloc_trim(0);
    r.rssEnd = residentKib();
    r.p50 = percentile(latencies, 0.5);
    r.p99 = percentile(latencies, 0.99);
    r.megabytes = static_cast<double>(bytes) / 1e6;
    return r;
}

void report(benchmark::State &state, const Result &r) {
    state.counters["MB"] = r.megabytes;
    state.counters["ui_cpu_ms_per_s"] = r.cpuMsPerSecond;
    state.counters["frame_p50_ms"] = r.p50;
    state.counters["frame_p99_ms"] = r.p99;
    state.counters["frames"] = r.frames;
    state.counters["rss_quarter_KiB"] = static_cast<double>(r.rssQuarter);
    state.counters["rss_end_KiB"] = static_cast<double>(r.rssEnd);
}

void live_pane(benchmark::State &state) {
    Rig &rg = rig();
    for (auto _ : state) {
        std::vector<double> keys;
        QStringList sent;
        qint64 keyAt = 0;
        QElapsedTimer keyClock;
        keyClock.start();
        auto *pane = new qo::KelpoLivePane(
            [&](const QString &line) {
                if (line.contains(QLatin1String("terminal.input")) && keyAt) {
                    keys.push_back(static_cast<double>(keyClock.nsecsElapsed() - keyAt) / 1e6);
                    keyAt = 0;
                }
                sent << line;
            },
            [] {});
        rg.show(pane);
        std::unique_ptr<qo::KelpoLiveChannel> live =
            runTask(qo::KelpoLiveChannel::open(rg.client, QStringLiteral("p1")));
        auto *raw = live.get();
        g_pane = measure(
            pane->view(),
            [&](auto arrived, auto finished) {
                QObject::connect(raw, &qo::KelpoLiveChannel::frame, pane, [pane, arrived](const QByteArray &b) {
                    arrived(b.size());
                    pane->showFrame(b);
                });
                QObject::connect(raw, &qo::KelpoLiveChannel::ended, pane, finished);
            },
            [&] {
                keyAt = keyClock.nsecsElapsed();
                QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
                QCoreApplication::sendEvent(pane->view(), &key);
            });
        for (double k : keys) g_pane.keyMaxMs = std::max(g_pane.keyMaxMs, k);
        live->closeChannel();
        live.reset();
        rg.window.reset();
        state.counters["key_to_line_max_ms"] = g_pane.keyMaxMs;
        state.counters["keys"] = static_cast<double>(keys.size());
    }
    report(state, g_pane);
}
BENCHMARK(live_pane)->Unit(benchmark::kSecond)->Iterations(1);

void plain_terminal(benchmark::State &state) {
    Rig &rg = rig();
    for (auto _ : state) {
        auto terminal = std::make_shared<qo::TerminalEmulator>(1000);
        auto *view = new qo::TerminalView;
        view->setTextStyle(qo::KelpoLivePane::textStyle());
        view->setColours(qo::KelpoLivePane::palette());
        view->setTerminal(terminal);
        rg.show(view);
        std::unique_ptr<qo::SshChannel> channel = runTask(rg.client->openExec(QStringLiteral("kelpo raw-pace")));
        qo::SshChannel *raw = channel.get();
        qo::Utf8StreamDecoder decoder;
        g_plain = measure(view, [&](auto arrived, auto finished) {
            QObject::connect(raw, &qo::SshChannel::readyRead, view, [raw, terminal, arrived, &decoder] {
                raw->readAllStderr();
                const QByteArray bytes = raw->readAll();
                if (bytes.isEmpty()) return;
                arrived(bytes.size());
                terminal->write(decoder.decode(bytes));
            });
            QObject::connect(raw, &qo::SshChannel::finished, view, finished);
        });
        channel.reset();
        rg.window.reset();
    }
    report(state, g_plain);
}
BENCHMARK(plain_terminal)->Unit(benchmark::kSecond)->Iterations(1);

void comparison(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(g_pane.cpuMsPerSecond);
    state.counters["ui_cpu_ratio"] = g_plain.cpuMsPerSecond > 0 ? g_pane.cpuMsPerSecond / g_plain.cpuMsPerSecond : 0;
    state.counters["pane_frame_p99_ms"] = g_pane.p99;
    state.counters["pane_rss_growth_KiB"] = static_cast<double>(g_pane.rssEnd - g_pane.rssQuarter);
    state.counters["key_to_line_max_ms"] = g_pane.keyMaxMs;
}
BENCHMARK(comparison)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
    return qo::bench::runWidgetBenchmarksOnPrivateX(argc, argv, [] { g_rig.reset(); });
}
