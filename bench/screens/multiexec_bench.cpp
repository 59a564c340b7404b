// Multitail and multiexec against the local sshd, in one run:
//  - multitail_four_logs: four logs each appended at 10,000 lines/s (a writer process on the server
//    side) followed by four panes of one client with the multitail screen shown, for
//    QO_BENCH_SECONDS (60 by default). Counters: resident memory once every pane holds 1000 lines
//    and at the end (rss_full_KiB, rss_end_KiB), redraws per pane per second (redraws_per_pane_s,
//    at most 5), the longest event-loop stall (stall_max_ms, 16 at most), the time from writing a
//    marker line to its arrival among the pane's lines (marker_arrival_ms_max) and to the redraw
//    that shows it (marker_shown_ms_max, 500 at most; at 10,000 lines/s a line stays among the last
//    1000 for 100 ms only, so a marker that the next 200 ms refresh finds gone counts as missed),
//    and the client's CPU time beside that of OpenSSH's ssh running the same four tails into
//    /dev/null (cpu_ratio, 2 at most).
//  - multiexec_keystroke_20: a keystroke typed into a multiexec group of 20 live sessions until all
//    20 terminals show its echo (p50_ms, p99_ms; 50 ms at most).
// Built in a sanitizer tree the figures include ASan's costs; compare runs of the same build only.
#include "core/paths.h"
#include "l10n/locale_controller.h"
#include "platform/secrets/memory_secrets_store.h"
#include "platform/ssh/ssh_client.h"
#include "screens/multiexec/multitail_screen.h"
#include "services/app/app_state.h"
#include "services/app/ssh_dir_keys_service.h"
#include "services/files/recent_dirs_store.h"
#include "services/multiexec/multiexec_controller.h"
#include "services/multitail/multitail_controller.h"
#include "services/session/ssh_session.h"
#include "services/storage/storage_service.h"

#include "support/bench_app.h"
#include "support/process_usage.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"
#include "support/stats.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

using qo::bench::residentKib;

using qo::test::runTask;
using qo::test::waitUntil;

double ownCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of a running process, in seconds.
double processCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Waits in the event loop (without spinning, so the process's CPU time is the program's own) until
// the condition holds, checked every millisecond, or the time-out passes.
bool waitIdle(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    check.start(1);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int benchSeconds() {
    const int s = qEnvironmentVariableIntValue("QO_BENCH_SECONDS");
    return s > 0 ? s : 60;
}

// Appends `rate` lines a second to each file for `seconds`, in batches every 5 ms.
QProcess *startWriter(const QStringList &files, int rate, int seconds) {
    static const char *script = R"(
use Time::HiRes qw(time sleep);
my ($rate, $dur, @paths) = @ARGV;
my @fh;
for my $p (@paths) { open(my $f, '>>', $p) or die "$p: $!"; push @fh, $f; }
my $start = time; my $n = 0;
while (time - $start < $dur) {
  my $target = int((time - $start) * $rate);
  my @batch = ('') x @fh;
  while ($n < $target) {
    for my $i (0..$#fh) { $batch[$i] .= "2026-12-18T10:00:00 web-$i app[411]: GET /api/items?id=$n 200 OK in 3 ms\n"; }
    $n++;
  }
  for my $i (0..$#fh) { syswrite($fh[$i], $batch[$i]) if length $batch[$i]; }
  sleep(0.005);
}
)";
    auto *p = new QProcess;
    QStringList args{QStringLiteral("-e"), QString::fromLatin1(script), QString::number(rate),
                     QString::number(seconds)};
    args << files;
    p->start(QStringLiteral("/usr/bin/perl"), args);
    p->waitForStarted();
    return p;
}

void multitail_four_logs(benchmark::State &state) {
    qo::test::SshdFixture sshd;
    if (!sshd.isRunning()) {
        state.SkipWithError(sshd.error().toStdString().c_str());
        return;
    }
    const int seconds = benchSeconds();
    const QString logs = sshd.homeDir() + QStringLiteral("/logs");
    QDir().mkpath(logs);
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        files << logs + QStringLiteral("/app%1.log").arg(i);
        QFile f(files.last());
        f.open(QIODevice::WriteOnly);
    }

    for (auto _ : state) {
        // Our client: four panes, the screen shown so that every announcement is a redraw.
        qo::bench::BenchApp bench;
        qo::AppState &app = *bench.app;
        std::shared_ptr<qo::SshClient> client = qo::test::loginWithKey(sshd);
        app.openMultitail(client);
        auto *screen = new qo::MultitailScreen(app, /*embedded=*/true);
        screen->resize(1200, 900);
        screen->show();
        for (const QString &f : files) app.multitailController()->addPane(f);
        settle(300);

        QList<qo::LogPaneController *> panes = app.multitailController()->panes();
        std::vector<int> redraws(panes.size(), 0);
        for (int i = 0; i < panes.size(); ++i) {
            QObject::connect(panes[i], &qo::LogPaneController::changed, [&redraws, i] { ++redraws[i]; });
        }
        // The event loop's stalls: a 4 ms timer's late ticks.
        QElapsedTimer loopClock;
        loopClock.start();
        qint64 lastTick = 0;
        qint64 stallMax = 0;
        QTimer ticker;
        ticker.setInterval(4);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = loopClock.elapsed();
            if (lastTick) stallMax = std::max(stallMax, now - lastTick - 4);
            lastTick = now;
        });
        ticker.start();

        const double cpuBefore = ownCpuSeconds();
        QProcess *writer = startWriter(files, 10'000, seconds);
        QElapsedTimer run;
        run.start();
        std::fill(redraws.begin(), redraws.end(), 0);
        qint64 rssFull = 0;
        std::vector<double> arrivalMs;
        std::vector<double> shownMs;
        int markersMissed = 0;
        int marker = 0;
        qo::LogPaneController *first = panes.first();
        QString pendingMarker;
        QElapsedTimer sinceMarker;
        auto lineIndex = [](const qo::LogPaneController *pane, const QString &text, int depth) {
            const QList<qo::LogLine> &lines = pane->lines();
            for (qsizetype i = lines.size() - 1; i >= 0 && i >= lines.size() - depth; --i) {
                if (lines.at(i).text == text) return i;
            }
            return qsizetype(-1);
        };
        // On screen: the view reloads its list on this same announcement.
        QObject::connect(first, &qo::LogPaneController::changed, [&] {
            if (pendingMarker.isEmpty()) return;
            if (lineIndex(first, pendingMarker, 1000) >= 0) {
                shownMs.push_back(double(sinceMarker.elapsed()));
            } else if (!arrivalMs.empty() && arrivalMs.size() > shownMs.size() + markersMissed) {
                ++markersMissed;  // it came and was pushed out of the 1000 lines before the refresh
            } else {
                return;
            }
            pendingMarker.clear();
        });
        while (run.elapsed() < seconds * 1000LL) {
            // Markers at every phase of the 200 ms refresh.
            settle(1000 + (marker * 73) % 200);
            if (!rssFull &&
                std::all_of(panes.begin(), panes.end(), [](auto *p) { return p->lines().size() == 1000; })) {
                rssFull = residentKib();
            }
            // A marker into the first log: when it arrives in the pane, and when the pane shows it.
            const QByteArray text = "MARKER " + QByteArray::number(++marker);
            pendingMarker = QString::fromLatin1(text);
            QFile f(files.first());
            f.open(QIODevice::Append);
            sinceMarker.start();
            f.write(text + "\n");
            f.close();
            const QString wanted = pendingMarker;
            const bool arrived = waitIdle([&] { return lineIndex(first, wanted, 300) >= 0; }, std::chrono::seconds(5));
            arrivalMs.push_back(arrived ? double(sinceMarker.elapsed()) : 5000.0);
            waitIdle([&] { return pendingMarker.isEmpty(); }, std::chrono::seconds(2));
        }
        const double elapsedS = double(run.elapsed()) / 1000.0;
        const double ourCpu = ownCpuSeconds() - cpuBefore;
        writer->waitForFinished(10'000);
        delete writer;
        const qint64 rssEnd = residentKib();
        ticker.stop();
        int redrawMax = 0;
        for (int r : redraws) redrawMax = std::max(redrawMax, r);
        delete screen;
        app.closeMultitail();

        // OpenSSH's ssh with the same four tails into /dev/null, over the same writer.
        QList<QProcess *> ssh;
        for (const QString &f : files) {
            auto *p = new QProcess;
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(QProcess::nullDevice());
            p->start(QStringLiteral("ssh"),
                     {QStringLiteral("-i"), sshd.clientKeyPath(), QStringLiteral("-p"), QString::number(sshd.port()),
                      QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                      QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                      QStringLiteral("BatchMode=yes"), sshd.user() + QStringLiteral("@127.0.0.1"),
                      QStringLiteral("tail -n 200 -F '") + f + QLatin1Char('\'')});
            p->waitForStarted();
            ssh << p;
        }
        settle(1500);
        double sshBefore = 0;
        for (QProcess *p : ssh) sshBefore += processCpuSeconds(p->processId());
        writer = startWriter(files, 10'000, seconds);
        writer->waitForFinished(seconds * 1000 + 10'000);
        delete writer;
        double sshCpu = -sshBefore;
        for (QProcess *p : ssh) sshCpu += processCpuSeconds(p->processId());
        for (QProcess *p : ssh) {
            p->kill();
            p->waitForFinished();
            delete p;
        }

        state.counters["seconds"] = elapsedS;
        state.counters["rss_full_KiB"] = double(rssFull);
        state.counters["rss_end_KiB"] = double(rssEnd);
        state.counters["redraws_per_pane_s"] = double(redrawMax) / elapsedS;
        state.counters["stall_max_ms"] = double(stallMax);
        state.counters["marker_arrival_ms_max"] =
            arrivalMs.empty() ? 0 : *std::max_element(arrivalMs.begin(), arrivalMs.end());
        state.counters["marker_shown_ms_max"] = shownMs.empty() ? 0 : *std::max_element(shownMs.begin(), shownMs.end());
        state.counters["markers_shown"] = double(shownMs.size());
        state.counters["markers_missed"] = double(markersMissed);
        state.counters["cpu_s"] = ourCpu;
        state.counters["ssh_cpu_s"] = sshCpu;
        state.counters["cpu_ratio"] = sshCpu > 0 ? ourCpu / sshCpu : 0;
    }
}
BENCHMARK(multitail_four_logs)->Iterations(1)->Unit(benchmark::kSecond);

void multiexec_keystroke_20(benchmark::State &state) {
    constexpr int kSessions = 20;
    qo::test::SshdFixture sshd;
    if (!sshd.isRunning()) {
        state.SkipWithError(sshd.error().toStdString().c_str());
        return;
    }
    qo::AppStateCollaborators collab;
    collab.hostKeyPrompt = [](qo::HostKeyEvaluation) -> QCoro::Task<bool> { co_return true; };
    qo::bench::BenchApp bench(collab);
    qo::AppState &app = *bench.app;
    QList<std::shared_ptr<qo::SSHSession>> sessions;
    for (int i = 0; i < kSessions; ++i) {
        qo::SSHConnection c;
        c.id = QStringLiteral("c%1").arg(i);
        c.name = QStringLiteral("server %1").arg(i);
        c.host = sshd.host();
        c.port = sshd.port();
        c.username = sshd.user();
        c.password = sshd.password();
        c.keepAliveInterval = 0;
        auto s = runTask(app.openSession(c));
        if (s->state != qo::SessionState::connected) {
            state.SkipWithError("connect failed");
            return;
        }
        waitUntil([&] { return s->terminal->bufferText().contains(QLatin1Char('$')); }, std::chrono::seconds(10));
        sessions << s;
    }
    // Every shell's line editor is up before the first key (keys typed earlier may be lost by bash).
    settle(1500);
    app.openMultiexecTab(sessions);
    auto cursorLine = [](const qo::SSHSession &s) {
        const qo::TerminalEmulator &t = *s.terminal;
        return t.lineText(t.scrollbackLineCount() + t.cursor().row);
    };
    std::vector<double> ms;
    QString typed;
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    QElapsedTimer timer;
    for (auto _ : state) {
        if (typed.size() >= 40) {
            // Ctrl+U empties the line everywhere before the next run of letters.
            app.dispatchKeystroke(*sessions.first(), QStringLiteral("\x15"));
            waitUntil([&] {
                return std::all_of(sessions.begin(), sessions.end(),
                                   [&](const auto &s) { return cursorLine(*s).trimmed().endsWith(QLatin1Char('$')); });
            });
            typed.clear();
        }
        const QString key = letters.at(int(ms.size()) % letters.size());
        typed += key;
        timer.start();
        app.dispatchKeystroke(*sessions.first(), key);
        waitUntil(
            [&] {
                return std::all_of(sessions.begin(), sessions.end(),
                                   [&](const auto &s) { return cursorLine(*s).trimmed().endsWith(typed); });
            },
            std::chrono::seconds(5));
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (ms.back() > 4000) {
            for (const auto &s : sessions) {
                if (!cursorLine(*s).trimmed().endsWith(typed)) {
                    qWarning("not echoed on %s: [%s] wanted [%s]", qPrintable(s->connection.id),
                             qPrintable(cursorLine(*s)), qPrintable(typed));
                    break;
                }
            }
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["sessions"] = kSessions;
    state.counters["p50_ms"] = qo::bench::median(ms);
    state.counters["p99_ms"] = ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(std::ceil(ms.size() * 0.99)) - 1)];
    state.counters["max_ms"] = ms.empty() ? 0 : ms.back();
    for (const auto &s : sessions) app.sshService().disconnect(*s);
    settle(300);
}
BENCHMARK(multiexec_keystroke_20)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    qo::LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    locale.install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
