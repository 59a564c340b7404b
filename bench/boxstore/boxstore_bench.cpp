// The box store against SQLite in WAL mode (synchronous=OFF: no fsync on either side), holding
// the same records: ~300-byte record maps under text keys. Each benchmark runs once.
//   open      load a box of 100,000 records (SQLite: open and read every row)
//   put       100,000 puts one by one, and in batches of 100 (SQLite: the record encoded as a blob
//             and inserted, autocommit / one transaction per batch)
//   get       1,000,000 gets of random keys from 100,000 (SQLite: prepared select by key)
//   compact   a 50 MB box file with 15 % live data; peak_rss_mb is the resident-memory peak above
//             the level before the compaction (SQLite: VACUUM of the same data)
#include "boxstore/binary_writer_impl.h"
#include "boxstore/box_impl.h"
#include "boxstore/frame.h"
#include "boxstore/ledra_impl.h"
#include "boxstore/type_registry_impl.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>
#include <fstream>
#include <string>

namespace {

using qo::test::runTask;

constexpr int kRecords = 100'000;

QString keyOf(int i) { return QStringLiteral("conn-%1").arg(i, 8, 10, QLatin1Char('0')); }

// A connection-like record of about 300 bytes in its stored form.
qo::BoxMap recordOf(int i) {
    return qo::BoxMap{
        {QStringLiteral("id"), QStringLiteral("5d0c6a53-3e27-4b8e-9a51-%1").arg(i, 12, 10, QLatin1Char('0'))},
        {QStringLiteral("name"), QStringLiteral("server %1").arg(i)},
        {QStringLiteral("host"), QStringLiteral("host-%1.example.internal").arg(i)},
        {QStringLiteral("port"), 22},
        {QStringLiteral("username"), QStringLiteral("admin")},
        {QStringLiteral("protocol"), QStringLiteral("ssh")},
        {QStringLiteral("useKey"), true},
        {QStringLiteral("keepAliveSeconds"), 30},
        {QStringLiteral("lastUsed"), qo::DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000LL + i, true)},
        {QStringLiteral("group"), QStringLiteral("production")},
        {QStringLiteral("tags"), QStringList{QStringLiteral("web"), QStringLiteral("eu")}},
        {QStringLiteral("jumpHost"), nullptr},
    };
}

QByteArray encoded(const qo::BoxValue &record) {
    static const auto registry = qo::TypeRegistryImpl::withBuiltInAdapters();
    qo::BinaryWriterImpl writer(*registry);
    writer.write(record);
    return writer.toBytes().toByteArray();
}

QByteArray blobOf(int i) { return encoded(recordOf(i)); }

qint64 rssKb(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size()));
    }
    return 0;
}

// Starts a new resident-memory peak at the current level, after handing freed memory back to the
// system (so that memory the measured work needs shows up as new resident pages).
void resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Sqlite {
    explicit Sqlite(const QString &path) {
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=OFF");
        exec("CREATE TABLE IF NOT EXISTS records(key TEXT PRIMARY KEY, value BLOB) WITHOUT ROWID");
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO records(key, value) VALUES(?, ?)", -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "SELECT value FROM records WHERE key = ?", -1, &select, nullptr);
    }
    ~Sqlite() {
        sqlite3_finalize(insert);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    void exec(const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    void put(const QByteArray &key, const QByteArray &value) {
        sqlite3_bind_text(insert, 1, key.constData(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, value.constData(), static_cast<int>(value.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    int get(const QByteArray &key) {
        sqlite3_bind_text(select, 1, key.constData(), static_cast<int>(key.size()), SQLITE_STATIC);
        int bytes = 0;
        if (sqlite3_step(select) == SQLITE_ROW) bytes = sqlite3_column_bytes(select, 0);
        sqlite3_reset(select);
        return bytes;
    }
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *select = nullptr;
};

// Test data made once per process.
struct Data {
    QList<QString> keys;
    QList<QByteArray> utf8Keys;
    QList<qo::BoxValue> records;
    QList<QByteArray> blobs;
    Data() {
        for (int i = 0; i < kRecords; ++i) {
            keys << keyOf(i);
            utf8Keys << keyOf(i).toUtf8();
            records << qo::BoxValue(recordOf(i));
            blobs << blobOf(i);
        }
    }
};
const Data &data() {
    static const Data d;
    return d;
}

QCoro::Task<void> putOneByOne(qo::BoxPtr box) {
    for (int i = 0; i < kRecords; ++i) {
        auto put = box->put(data().keys[i], data().records[i]);
        co_await put;
    }
}

QCoro::Task<void> putInBatches(qo::BoxPtr box, int batch) {
    for (int i = 0; i < kRecords; i += batch) {
        qo::BoxEntries entries;
        for (int j = i; j < i + batch; ++j) entries.append({data().keys[j], data().records[j]});
        auto put = box->putAll(entries);
        co_await put;
    }
}

// A box of every record, made once and reused.
QString filledHome() {
    static QTemporaryDir dir;
    static bool filled = false;
    if (!filled) {
        qo::LedraImpl engine;
        engine.init(dir.path());
        qo::BoxPtr box = runTask(engine.openBox(QStringLiteral("records")));
        runTask(putInBatches(box, 1000));
        runTask(box->close());
        Sqlite sql(dir.filePath(QStringLiteral("records.sqlite")));
        sql.exec("BEGIN");
        for (int i = 0; i < kRecords; ++i) sql.put(data().utf8Keys[i], data().blobs[i]);
        sql.exec("COMMIT");
        sql.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        filled = true;
    }
    return dir.path();
}

void BM_Open_Box(benchmark::State &state) {
    const QString home = filledHome();
    qo::LedraImpl engine;
    engine.init(home);
    qo::BoxPtr box;
    for (auto _ : state) {
        box = runTask(engine.openBox(QStringLiteral("records")));
        benchmark::DoNotOptimize(box->length());
    }
    runTask(box->close());
    state.counters["file_mb"] = QFileInfo(home + QStringLiteral("/records.ledra")).size() / 1e6;
}
BENCHMARK(BM_Open_Box)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Open_SqliteReadAll(benchmark::State &state) {
    const QString home = filledHome();
    for (auto _ : state) {
        Sqlite sql(home + QStringLiteral("/records.sqlite"));
        sqlite3_stmt *all;
        sqlite3_prepare_v2(sql.db, "SELECT key, value FROM records", -1, &all, nullptr);
        qint64 bytes = 0;
        while (sqlite3_step(all) == SQLITE_ROW) bytes += sqlite3_column_bytes(all, 1);
        sqlite3_finalize(all);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Open_SqliteReadAll)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Put_Box(benchmark::State &state) {
    const int batch = static_cast<int>(state.range(0));
    data();
    QTemporaryDir dir;
    qo::LedraImpl engine;
    engine.init(dir.path());
    qo::BoxPtr box = runTask(engine.openBox(QStringLiteral("records")));
    for (auto _ : state) runTask(batch == 1 ? putOneByOne(box) : putInBatches(box, batch));
    runTask(box->close());
    state.counters["per_put"] = benchmark::Counter(kRecords, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Put_Box)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Put_Sqlite(benchmark::State &state) {
    const int batch = static_cast<int>(state.range(0));
    data();
    QTemporaryDir dir;
    Sqlite sql(dir.filePath(QStringLiteral("records.sqlite")));
    for (auto _ : state) {
        for (int i = 0; i < kRecords; i += batch) {
            if (batch > 1) sql.exec("BEGIN");
            // The same records as the box gets, so encoded here as well.
            for (int j = i; j < i + batch; ++j) sql.put(data().utf8Keys[j], encoded(data().records[j]));
            if (batch > 1) sql.exec("COMMIT");
        }
    }
    state.counters["per_put"] = benchmark::Counter(kRecords, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Put_Sqlite)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

constexpr int kGets = 1'000'000;

QList<int> randomIndexes() {
    QRandomGenerator rng(1);
    QList<int> out;
    out.reserve(kGets);
    for (int i = 0; i < kGets; ++i) out << static_cast<int>(rng.bounded(kRecords));
    return out;
}

void BM_Get_Box(benchmark::State &state) {
    const QString home = filledHome();
    qo::LedraImpl engine;
    engine.init(home);
    qo::BoxPtr box = runTask(engine.openBox(QStringLiteral("records")));
    const QList<int> indexes = randomIndexes();
    for (auto _ : state) {
        for (int i : indexes) benchmark::DoNotOptimize(box->get(data().keys[i]));
    }
    state.counters["per_get"] = benchmark::Counter(kGets, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    runTask(box->close());
}
BENCHMARK(BM_Get_Box)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Get_Sqlite(benchmark::State &state) {
    const QString home = filledHome();
    Sqlite sql(home + QStringLiteral("/records.sqlite"));
    const QList<int> indexes = randomIndexes();
    for (auto _ : state) {
        for (int i : indexes) benchmark::DoNotOptimize(sql.get(data().utf8Keys[i]));
    }
    state.counters["per_get"] = benchmark::Counter(kGets, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Get_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// 25,000 live records rewritten until the file is 50 MB: 15 % of it is live.
constexpr int kLive = 25'000;
constexpr qint64 kFileBytes = 50'000'000;

void BM_Compact_Box(benchmark::State &state) {
    // The file is written directly: through a box, the box would compact itself long before.
    QTemporaryDir dir;
    {
        static const auto registry = qo::TypeRegistryImpl::withBuiltInAdapters();
        QFile file(dir.filePath(QStringLiteral("records.ledra")));
        file.open(QIODevice::WriteOnly);
        for (int round = 0; file.size() < kFileBytes; ++round) {
            qo::BinaryWriterImpl writer(*registry);
            for (int i = 0; i < kLive; ++i) {
                writer.writeFrame(*qo::Frame::valueFrame(data().keys[i], data().records[(i + round) % kRecords]));
            }
            file.write(writer.toBytes().data(), writer.toBytes().size());
        }
    }
    qo::LedraImpl engine;
    engine.init(dir.path());
    qo::BoxPtr box = runTask(engine.openBox(QStringLiteral("records")));
    const qint64 before = QFileInfo(dir.filePath(QStringLiteral("records.ledra"))).size();
    resetPeak();
    const qint64 rssBefore = rssKb("VmRSS:");
    for (auto _ : state) runTask(box->compact());
    state.counters["file_mb_before"] = before / 1e6;
    state.counters["file_mb_after"] = QFileInfo(dir.filePath(QStringLiteral("records.ledra"))).size() / 1e6;
    state.counters["peak_rss_mb"] = (rssKb("VmHWM:") - rssBefore) / 1024.0;
    runTask(box->close());
}
BENCHMARK(BM_Compact_Box)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Compact_SqliteVacuum(benchmark::State &state) {
    QTemporaryDir dir;
    Sqlite sql(dir.filePath(QStringLiteral("records.sqlite")));
    // The same live set, plus dead rows making up the rest of 50 MB.
    sql.exec("BEGIN");
    for (int i = 0; i < kLive; ++i) sql.put(data().utf8Keys[i], data().blobs[i]);
    const int dead = static_cast<int>(kFileBytes / data().blobs[0].size()) - kLive;
    for (int i = 0; i < dead; ++i) sql.put("dead-" + QByteArray::number(i), data().blobs[i % kRecords]);
    sql.exec("COMMIT");
    sql.exec("DELETE FROM records WHERE key LIKE 'dead-%'");
    sql.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    resetPeak();
    const qint64 rssBefore = rssKb("VmRSS:");
    for (auto _ : state) sql.exec("VACUUM");
    state.counters["peak_rss_mb"] = (rssKb("VmHWM:") - rssBefore) / 1024.0;
}
BENCHMARK(BM_Compact_SqliteVacuum)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
