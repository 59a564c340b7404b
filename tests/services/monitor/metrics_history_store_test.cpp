// The per-minute history in the real box store on a temporary folder: the stored bytes, minutes
// closing and flushing, the day window, the index rebuilt at a reopen, failed writes and forgetting.

#include "services/monitor/metrics_history_store.h"

#include "boxstore/ledra_impl.h"
#include "core/log.h"

#include "support/fake_clock.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <QDir>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

// 2026-12-18 10:00:00 UTC.
const qint64 kTenOClockMs = 1'797'588'000'000;
const qint64 kTenOClockMinute = kTenOClockMs / 60'000;

HostSample sample(std::optional<double> cpu, std::optional<qint64> rx = std::nullopt) {
    auto m = std::make_shared<HostMetrics>();
    m->cpuPercent = cpu;
    m->rxBytesPerSec = rx;
    return m;
}

class MetricsHistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { clock.setNow(DateTime::fromMillisecondsSinceEpoch(kTenOClockMs, true)); }
    BoxPtr box() {
        if (Ledra().homePath().isEmpty()) Ledra().initForApp();
        return runTask(Ledra().openBox(MetricsHistoryStore::kBoxName));
    }
    void at(qint64 msFromTen) { clock.setNow(DateTime::fromMillisecondsSinceEpoch(kTenOClockMs + msFromTen, true)); }
    std::unique_ptr<MetricsHistoryStore> opened() {
        auto store = std::make_unique<MetricsHistoryStore>(clock);
        runTask(store->init());
        return store;
    }

    test::TempHome home;
    test::FakeClock clock;
};

TEST_F(MetricsHistoryStoreTest, AClosedMinuteIsEightLittleEndianFloatsWithNaNForMissingValues) {
    auto store = opened();
    auto m = std::make_shared<HostMetrics>();
    m->cpuPercent = 50;
    m->memTotalKb = 1000;
    m->memUsedKb = 250;
    m->load1 = 1.5;
    m->rxBytesPerSec = 1024;
    runTask(store->record(QStringLiteral("c1"), m));
    at(60'000);
    runTask(store->record(QStringLiteral("c1"), sample(10)));
    const BoxValue stored = box()->get(MetricsHistoryStore::keyOf(QStringLiteral("c1"), kTenOClockMinute));
    ASSERT_TRUE(stored.isBytes());
    const QByteArray expected = QByteArray::fromHex("00004842" "0000c841" "0000c0ff" "0000c0ff"
                                                    "0000c03f" "00008044" "0000c0ff" "0000c0ff");
    EXPECT_EQ(stored.toBytes().toHex(), expected.toHex());

    const QList<MetricsHistorySample> samples = store->samplesFor(QStringLiteral("c1"));
    ASSERT_EQ(samples.size(), 1) << "the open minute is not part of it";
    EXPECT_EQ(samples[0].time, DateTime::fromMillisecondsSinceEpoch(kTenOClockMinute * 60'000, true));
    EXPECT_EQ(samples[0].cpu, 50.0);
    EXPECT_EQ(samples[0].mem, 25.0);
    EXPECT_FALSE(samples[0].swap);
    EXPECT_EQ(samples[0].load, 1.5);
    EXPECT_EQ(samples[0].rx, 1024.0);
    EXPECT_FALSE(samples[0].temp);
}

TEST_F(MetricsHistoryStoreTest, TheSameSampleCountsOnceAndEqualOnesCountEach) {
    auto store = opened();
    const HostSample a = sample(10);
    runTask(store->record(QStringLiteral("c"), a));
    runTask(store->record(QStringLiteral("c"), a));
    runTask(store->record(QStringLiteral("c"), sample(40)));
    runTask(store->record(QStringLiteral("c"), sample(40)));
    at(60'000);
    runTask(store->record(QStringLiteral("c"), sample(0)));
    EXPECT_EQ(store->samplesFor(QStringLiteral("c")).first().cpu, 30.0) << "(10 + 40 + 40) / 3";
}

TEST_F(MetricsHistoryStoreTest, SamplesAcrossAMinuteBoundaryGoToTwoMinutesAndTheSecondCallWritesTheFirst) {
    auto store = opened();
    at(59'000);
    runTask(store->record(QStringLiteral("c"), sample(10)));
    EXPECT_TRUE(box()->keys().isEmpty());
    at(60'000);
    runTask(store->record(QStringLiteral("c"), sample(20)));
    EXPECT_EQ(box()->keys(), (QList<BoxKey>{MetricsHistoryStore::keyOf(QStringLiteral("c"), kTenOClockMinute)}))
        << "the write is done when that call completes";
    runTask(store->flush());
    const QList<MetricsHistorySample> samples = store->samplesFor(QStringLiteral("c"));
    ASSERT_EQ(samples.size(), 2);
    EXPECT_EQ(samples[0].cpu, 10.0);
    EXPECT_EQ(samples[1].cpu, 20.0);
}

TEST_F(MetricsHistoryStoreTest, AFlushedMinuteIsOverwrittenCompleteWhenItCloses) {
    auto store = opened();
    runTask(store->record(QStringLiteral("c"), sample(10)));
    runTask(store->flush());
    EXPECT_EQ(store->samplesFor(QStringLiteral("c")).first().cpu, 10.0);
    at(30'000);
    runTask(store->record(QStringLiteral("c"), sample(30)));
    at(60'000);
    runTask(store->record(QStringLiteral("c"), sample(99)));
    EXPECT_EQ(box()->keys().size(), 1);
    ASSERT_EQ(store->samplesFor(QStringLiteral("c")).size(), 1);
    EXPECT_EQ(store->samplesFor(QStringLiteral("c")).first().cpu, 20.0);
}

TEST_F(MetricsHistoryStoreTest, AReopenRebuildsTheIndexKeepsTheLastDayAndLeavesForeignKeysAlone) {
    const QString hashId = QStringLiteral("web#2");
    const QByteArray bytes = MetricsHistoryStore::encodeValues({7.0, {}, {}, {}, {}, {}, {}, {}});
    BoxPtr b = box();
    BoxEntries entries;
    for (const qint64 back : {1441, 1440, 5, 1}) {
        entries.append({MetricsHistoryStore::keyOf(hashId, kTenOClockMinute - back), BoxValue(bytes)});
    }
    entries.append({QStringLiteral("no-hash"), BoxValue(bytes)});
    entries.append({QStringLiteral("#123"), BoxValue(bytes)});
    entries.append({QStringLiteral("a#notanumber"), BoxValue(bytes)});
    entries.append({MetricsHistoryStore::keyOf(QStringLiteral("old"), kTenOClockMinute - 5000), BoxValue(bytes)});
    entries.append({MetricsHistoryStore::keyOf(QStringLiteral("text"), kTenOClockMinute - 2), BoxValue(QStringLiteral("x"))});
    runTask(b->putAll(entries));
    runTask(b->close());

    auto store = opened();
    const QList<MetricsHistorySample> samples = store->samplesFor(hashId);
    ASSERT_EQ(samples.size(), 3) << "now − 1440 survives, now − 1441 goes";
    EXPECT_EQ(samples[0].time, DateTime::fromMillisecondsSinceEpoch((kTenOClockMinute - 1440) * 60'000, true));
    EXPECT_EQ(samples[0].cpu, 7.0);
    EXPECT_TRUE(store->samplesFor(QStringLiteral("text")).isEmpty()) << "a value that is no byte list";
    const QList<BoxKey> keys = box()->keys();
    EXPECT_FALSE(keys.contains(BoxKey(MetricsHistoryStore::keyOf(hashId, kTenOClockMinute - 1441))));
    EXPECT_FALSE(keys.contains(BoxKey(MetricsHistoryStore::keyOf(QStringLiteral("old"), kTenOClockMinute - 5000))));
    for (const char *foreign : {"no-hash", "#123", "a#notanumber"})
        EXPECT_TRUE(keys.contains(BoxKey(QString::fromLatin1(foreign)))) << foreign;

    runTask(store->clearAll());
    EXPECT_TRUE(box()->keys().isEmpty()) << "only clearAll removes foreign keys";
    EXPECT_TRUE(store->samplesFor(hashId).isEmpty());
    runTask(store->record(hashId, sample(1)));
    at(60'000);
    runTask(store->record(hashId, sample(2)));
    EXPECT_EQ(store->samplesFor(hashId).size(), 1) << "new minutes start after a clear";
}

TEST_F(MetricsHistoryStoreTest, AFailedWriteIsLoggedAndLaterWritesAreDone) {
    QStringList logged;
    setDebugLogSink([&](const QString &line) { logged << line; });
    auto store = opened();
    // A key longer than the box store takes: that put fails.
    const QString tooLong(300, QLatin1Char('x'));
    runTask(store->record(tooLong, sample(1)));
    runTask(store->record(QStringLiteral("ok"), sample(2)));
    at(60'000);
    runTask(store->record(tooLong, sample(3)));
    runTask(store->record(QStringLiteral("ok"), sample(4)));
    setDebugLogSink({});
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("histórico: fallo escribiendo: "))) << logged[0].toStdString();
    EXPECT_TRUE(store->samplesFor(tooLong).isEmpty()) << "a failed put adds no minute";
    EXPECT_EQ(store->samplesFor(QStringLiteral("ok")).size(), 1);
}

TEST_F(MetricsHistoryStoreTest, RetainHostsForgetsStoredAndOpenMinutesOfTheOthers) {
    auto store = opened();
    for (const char *id : {"a", "b"}) runTask(store->record(QString::fromLatin1(id), sample(1)));
    at(60'000);
    for (const char *id : {"a", "b"}) runTask(store->record(QString::fromLatin1(id), sample(2)));
    runTask(store->retainHosts({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(box()->keys().size(), 2) << "the full set changes nothing";
    runTask(store->retainHosts({QStringLiteral("a")}));
    EXPECT_EQ(box()->keys(), (QList<BoxKey>{MetricsHistoryStore::keyOf(QStringLiteral("a"), kTenOClockMinute)}));
    runTask(store->flush());
    EXPECT_EQ(box()->keys().size(), 2) << "b's open minute was dropped unwritten";
    EXPECT_TRUE(store->samplesFor(QStringLiteral("b")).isEmpty());
}

TEST_F(MetricsHistoryStoreTest, WithoutItsBoxTheStoreRecordsNothingAndLogsWhy) {
    if (Ledra().homePath().isEmpty()) Ledra().initForApp();
    // A folder where the box file belongs cannot be opened as a box.
    ASSERT_TRUE(QDir(Ledra().homePath()).mkpath(MetricsHistoryStore::kBoxName + QStringLiteral(".ledra")));
    QStringList logged;
    setDebugLogSink([&](const QString &line) { logged << line; });
    MetricsHistoryStore store(clock);
    runTask(openMetricsHistory(store));
    setDebugLogSink({});
    EXPECT_FALSE(store.isOpen());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("histórico: no se pudo abrir la caja, se sigue sin él: ")));
    runTask(store.record(QStringLiteral("c"), sample(1)));
    runTask(store.flush());
    runTask(store.retainHosts({}));
    runTask(store.clearAll());
    EXPECT_TRUE(store.samplesFor(QStringLiteral("c")).isEmpty());
}

}  // namespace
}  // namespace qo
