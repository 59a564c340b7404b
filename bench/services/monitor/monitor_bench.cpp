// Targets: 1 MiB of collector text without markers taken in within 5 ms with the buffer within its
// cap (counters ms, buffered_max); 50 hosts' history through a day on a fake clock, with the cost of
// one record (record_us), the box file after compaction (box_kib) and samplesFor of 1441 minutes
// within 2 ms (samples_ms).
#include "boxstore/ledra_impl.h"
#include "services/monitor/metrics_history_store.h"
#include "services/monitor/monitor_controller.h"

#include "support/fake_clock.h"
#include "support/process_usage.h"
#include "support/run_task.h"
#include "support/stats.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

using qo::bench::threadCpuMs;

using qo::test::runTask;

void BM_Ingest1MiBWithoutMarkers(benchmark::State &state) {
    auto opened = std::make_shared<std::shared_ptr<qo::TextStreamSource>>();
    qo::ChannelFunction channel = [opened](QString) -> QCoro::Task<qo::TextStreamPtr> {
        *opened = qo::TextStreamSource::create();
        // QCoro moves from an lvalue handed to co_return: hand it a copy.
        qo::TextStreamPtr stream = *opened;
        co_return stream;
    };
    qo::MonitorController::DetectOs probe = []() -> QCoro::Task<qo::RemoteOs> { co_return qo::RemoteOs::posix; };
    qo::MonitorController controller(channel, probe);
    const bool started = runTask(controller.start(2));
    if (!started || !*opened) {
        state.SkipWithError("the collector did not start");
        return;
    }
    // Collector-like lines without any marker, in the 32 KiB pieces a channel delivers.
    QString line = QStringLiteral("tcp   ESTAB  0  0  10.0.0.5:443  172.16.0.9:51000  users:((\"nginx\",pid=1,fd=9))\n");
    QString piece;
    while (piece.size() < 32 * 1024) piece += line;
    piece.truncate(32 * 1024);
    const int pieces = 1024 * 1024 / piece.size();
    std::vector<double> ms;
    qsizetype largest = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < pieces; ++i) {
            (*opened)->add(piece);
            largest = std::max(largest, controller.bufferedCharacters());
        }
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    state.counters["ms"] = qo::bench::median(ms);
    state.counters["buffered_max"] = static_cast<double>(largest);
    if (largest > qo::MonitorController::kBufferCap) state.SkipWithError("the buffer passed its cap");
}

std::shared_ptr<qo::HostMetrics> sampleFor(int host, int tick) {
    auto m = std::make_shared<qo::HostMetrics>();
    m->cpuPercent = (host * 7 + tick) % 100;
    m->memTotalKb = 16000000;
    m->memUsedKb = 8000000 + tick % 1000;
    m->swapTotalKb = 2000000;
    m->swapUsedKb = 1000;
    m->diskTotalKb = 100000000;
    m->diskUsedKb = 40000000;
    m->load1 = 1.25;
    m->rxBytesPerSec = 100000 + tick;
    m->txBytesPerSec = 50000 + tick;
    m->temperatureC = 45.5;
    return m;
}

void BM_HistoryOfFiftyHostsThroughADay(benchmark::State &state) {
    constexpr int kHosts = 50;
    constexpr int kMinutes = 1441;
    for (auto _ : state) {
        QTemporaryDir dir;
        qo::Ledra().init(dir.path());
        qo::test::FakeClock clock(qo::DateTime::fromMillisecondsSinceEpoch(1'797'588'000'000, true));
        qo::MetricsHistoryStore store(clock);
        runTask(store.init());
        std::vector<double> recordUs;
        int tick = 0;
        // The fleet's 30-second interval: two samples per host and minute.
        for (int minute = 0; minute < kMinutes + 1; ++minute) {
            for (int half = 0; half < 2; ++half) {
                clock.setNow(qo::DateTime::fromMillisecondsSinceEpoch(1'797'588'000'000 + (minute * 60 + half * 30) * 1000LL, true));
                std::vector<QCoro::Task<void>> writes;
                for (int h = 0; h < kHosts; ++h) {
                    QElapsedTimer t;
                    t.start();
                    writes.push_back(store.record(QStringLiteral("conn-%1").arg(h), sampleFor(h, ++tick)));
                    recordUs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e3);
                }
                for (auto &w : writes) runTask(std::move(w));
            }
        }
        runTask(store.flush());
        QList<qo::MetricsHistorySample> samples;
        std::vector<double> samplesMs;
        std::vector<double> samplesCpuMs;
        for (int i = 0; i < 21; ++i) {
            QElapsedTimer t;
            const double cpuBefore = threadCpuMs();
            t.start();
            samples = store.samplesFor(QStringLiteral("conn-%1").arg(i));
            samplesMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            samplesCpuMs.push_back(threadCpuMs() - cpuBefore);
        }
        auto box = runTask(qo::Ledra().openBox(qo::MetricsHistoryStore::kBoxName));
        runTask(box->compact());
        const QFileInfo file(QDir(dir.path()).filePath(qo::MetricsHistoryStore::kBoxName + QStringLiteral(".ledra")));
        state.counters["record_us"] = qo::bench::median(recordUs);
        state.counters["samples"] = static_cast<double>(samples.size());
        state.counters["samples_ms"] = qo::bench::median(samplesMs);
        // The same on this thread's CPU clock: on a busy machine the wall clock also counts waiting.
        state.counters["samples_cpu_ms"] = qo::bench::median(samplesCpuMs);
        state.counters["box_kib"] = static_cast<double>(file.size()) / 1024;
        state.counters["entries"] = static_cast<double>(box->length());
        runTask(box->close());
    }
}

}  // namespace

BENCHMARK(BM_Ingest1MiBWithoutMarkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryOfFiftyHostsThroughADay)->Unit(benchmark::kSecond)->Iterations(1);
