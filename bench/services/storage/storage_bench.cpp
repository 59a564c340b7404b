// Journal recording at full caps, journal listings, and the start of the storage service with a
// large data set. Targets: JournalRecorder::record p99 below 2 ms with 20 connections of 5,000
// entries each (the p99_ms counter).
#include "boxstore/ledra_impl.h"
#include "core/clock.h"
#include "core/paths.h"
#include "platform/secrets/memory_secrets_store.h"
#include "services/storage/journal_recorder.h"
#include "services/storage/notes_store.h"
#include "services/storage/storage_service.h"

#include "support/documents_data.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace Qt::StringLiterals;
using qo::test::runTask;

constexpr int kConnections = 20;
constexpr int kPerConnection = qo::LedraNotesStore::kJournalCapPerConnection;

using qo::bench::seedJournal;

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<size_t>(p * static_cast<double>(samples.size() - 1));
    return samples[index];
}

struct JournalFixture {
    QTemporaryDir dir;
    qo::LedraImpl engine;
    qo::BoxPtr notesBox;
    qo::BoxPtr journalBox;
    std::unique_ptr<qo::LedraNotesStore> store;

    JournalFixture() {
        engine.init(dir.path());
        notesBox = runTask(engine.openBox(u"notes"_s));
        journalBox = runTask(engine.openBox(u"journal"_s));
        seedJournal(journalBox, kConnections, kPerConnection);
        store = std::make_unique<qo::LedraNotesStore>(notesBox, journalBox, qo::Clock::system());
    }
};

JournalFixture &journalFixture() {
    static JournalFixture fixture;
    return fixture;
}

void BM_JournalRecordAtCap(benchmark::State &state) {
    JournalFixture &f = journalFixture();
    qo::AppSettings settings;
    settings.journalGroupsOff = {};
    qo::JournalRecorder recorder(*f.store, [&] { return settings; });
    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        const int c = n++ % kConnections;
        QElapsedTimer t;
        t.start();
        runTask(recorder.record(n % 2 ? qo::JournalKind::commandTyped : qo::JournalKind::sftpUpload,
                                u"  mysql -uroot -psecret db -e 'select %1'  "_s.arg(n), u"conn-%1"_s.arg(c), {}, true));
        samples.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    state.counters["p50_ms"] = percentile(samples, 0.50);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    state.counters["max_ms"] = percentile(samples, 1.0);
    state.counters["entries"] = static_cast<double>(f.journalBox->length());
}
BENCHMARK(BM_JournalRecordAtCap)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_JournalListOneConnection(benchmark::State &state) {
    JournalFixture &f = journalFixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.store->journal(qo::JournalScope::connection(u"conn-3"_s), qo::JournalGroupSet::all()));
    }
}
BENCHMARK(BM_JournalListOneConnection)->Unit(benchmark::kMillisecond);

void BM_JournalListOneGroupOfAll(benchmark::State &state) {
    JournalFixture &f = journalFixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.store->journal(qo::JournalScope::all(), {qo::JournalGroup::security}));
    }
}
BENCHMARK(BM_JournalListOneGroupOfAll)->Unit(benchmark::kMillisecond);

// Building the notes store reads the whole journal once to index it.
void BM_JournalIndexBuild(benchmark::State &state) {
    JournalFixture &f = journalFixture();
    for (auto _ : state) {
        qo::LedraNotesStore store(f.notesBox, f.journalBox, qo::Clock::system());
        benchmark::DoNotOptimize(store.journalCount(u"conn-1"_s));
    }
}
BENCHMARK(BM_JournalIndexBuild)->Unit(benchmark::kMillisecond);

// 500 connections, 100 keys and 100,000 journal entries, the migrations already done.
void BM_StorageInit(benchmark::State &state) {
    QTemporaryDir dir;
    qo::setDocumentsDirOverride(dir.path());
    qo::bench::seedLargeDocuments(dir.path());
    auto secrets = std::make_shared<qo::MemorySecretsStore>();
    for (auto _ : state) {
        qo::LedraImpl engine;
        qo::StorageService storage(secrets, nullptr, &engine);
        runTask(storage.init());
        benchmark::DoNotOptimize(storage.getConnections().size());
    }
    qo::setDocumentsDirOverride(QString());
}
BENCHMARK(BM_StorageInit)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
