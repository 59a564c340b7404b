// A free SELECT * of 100,000 rows × 6 columns from each engine over loopback sshd, side by side in
// one run:
//   Grid/<engine>      the SQL browser's controller runs the query and the grid model takes the rows
//   OpenSsh/<engine>   OpenSSH's ssh runs the same command line into /dev/null (target: Grid ≤ 2×)
//   Parse/<engine>     our reader on the captured output; counter python_ms: python3's json (SQLite)
//                      or csv reader (MariaDB: tab-separated, PostgreSQL: CSV) on the same bytes
//                      (target: ms ≤ python_ms); counters out_mib, rows_mib (heap held by the rows;
//                      target ≤ 4× the output)
//   GridScroll         one page of scrolling the grid with 100,000 rows, repainted (target ≤ 16 ms)
// It needs root: the database servers run from the tests' fixtures.
#include "screens/database/sqlite_browser_screen.h"
#include "services/db/sqlite_controller.h"

#include "core/paths.h"
#include "platform/secrets/memory_secrets_store.h"
#include "platform/ssh/ssh_client.h"
#include "services/storage/storage_service.h"

#include "../../support/stats.h"
#include "support/db_server_fixture.h"
#include "support/process_util.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"
#include "support/widget_bench_main.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace qo;
using namespace qo::test;

namespace {

constexpr int kRows = 100000;
const QString kQuery = QStringLiteral("SELECT * FROM t");

struct World {
    QTemporaryDir documents;
    MariadbFixture mariadb;
    PostgresFixture postgres;
    std::unique_ptr<SshdFixture> sshd;
    std::unique_ptr<StorageService> storage;
    std::shared_ptr<SshClient> client;
    QString sqlitePath;
    QString error;

    World() {
        setDocumentsDirOverride(documents.path());
        if (!mariadb.isRunning() || !postgres.isRunning()) {
            error = mariadb.error() + postgres.error();
            return;
        }
        SshdFixture::Options options;
        options.extraConfig =
            QStringLiteral("SetEnv PGHOST=%1 PGPORT=%2\n").arg(postgres.socketDir()).arg(postgres.port());
        sshd = std::make_unique<SshdFixture>(options);
        if (!sshd->isRunning()) {
            error = sshd->error();
            return;
        }
        const QString user = sshd->user();
        sqlitePath = sshd->homeDir() + QStringLiteral("/bench.db");
        auto made = sshd->runAsUser(
            QStringLiteral("printf '%s' '") + mariadb.clientOptionFile() +
            QStringLiteral("' > ~/.my.cnf; rm -f bench.db; ") +
            QStringLiteral(
                "sqlite3 bench.db \"CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, email TEXT, amount REAL, "
                "created TEXT, note TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
                "i<%1) INSERT INTO t SELECT i, 'customer '||i, 'user'||i||'@example.com', i*0.37, "
                "'2026-12-'||(10+i%18)||' 10:'||(10+i%50), CASE WHEN i%4=0 THEN NULL ELSE 'note '||(i%97) END "
                "FROM n;\"")
                .arg(kRows));
        if (made.exitCode != 0) error += QString::fromUtf8(made.err);
        // The test user logs in by its system name on both servers (no password to pass).
        auto my = mariadb.sql(
            QStringLiteral(
                "CREATE DATABASE bench; USE bench; CREATE TABLE bench.t(id INT PRIMARY KEY, name TEXT, email TEXT, "
                "amount DOUBLE, created TEXT, note TEXT); INSERT INTO bench.t SELECT seq, CONCAT('customer ', "
                "seq), CONCAT('user', seq, '@example.com'), seq*0.37, CONCAT('2026-12-', 10+seq%18, ' 10:', "
                "10+seq%50), IF(seq%4=0, NULL, CONCAT('note ', seq%97)) FROM seq_1_to_%1; "
                "CREATE USER '%2'@'localhost' IDENTIFIED VIA unix_socket; GRANT SELECT ON bench.* TO "
                "'%2'@'localhost';")
                .arg(kRows)
                .arg(user));
        if (my.exitCode != 0) error += QString::fromUtf8(my.err);
        auto pg =
            postgres.sql(QStringLiteral("CREATE ROLE \"%1\" LOGIN; CREATE DATABASE bench OWNER \"%1\";").arg(user));
        if (pg.exitCode != 0) error += QString::fromUtf8(pg.err);
        auto pgt =
            postgres.sql(QStringLiteral("CREATE TABLE t(id int PRIMARY KEY, name text, email text, amount float8, "
                                        "created text, note text); INSERT INTO t SELECT i, 'customer '||i, "
                                        "'user'||i||'@example.com', i*0.37, '2026-12-'||(10+i%18)||' 10:'||(10+i%50), "
                                        "CASE WHEN i%4=0 THEN NULL ELSE 'note '||(i%97) END FROM "
                                        "generate_series(1,%1) i; ALTER TABLE t OWNER TO \"%2\";")
                             .arg(kRows)
                             .arg(user),
                         QStringLiteral("bench"));
        if (pgt.exitCode != 0) error += QString::fromUtf8(pgt.err);
        storage = std::make_unique<StorageService>(std::make_shared<MemorySecretsStore>());
        runTask(storage->init());
        client = loginWithKey(*sshd);
    }

    std::shared_ptr<const DbEngine> engine(int which) const {
        if (which == 0) return std::make_shared<SqliteEngine>();
        if (which == 1) return std::make_shared<MysqlEngine>(QStringLiteral("mariadb"));
        return std::make_shared<PostgresEngine>();
    }
    QString database(int which) const { return which == 0 ? sqlitePath : QStringLiteral("bench"); }
    QString commandLine(int which) const {
        return engine(which)->queryCommand(database(which), kQuery, std::nullopt).line;
    }
};

World &world() {
    static World w;
    return w;
}

const char *kEngineNames[] = {"sqlite", "mariadb", "postgres"};

std::unique_ptr<SqliteController> openController(World &w, int which) {
    auto c = std::make_unique<SqliteController>(w.client, QStringLiteral("bench"), *w.storage, std::nullopt, nullptr,
                                                w.engine(which));
    if (which == 0) {
        runTask(c->open(w.sqlitePath, QStringLiteral("no sqlite3")));
    } else {
        runTask(c->openServer(QStringLiteral("bench")));
    }
    return c;
}

void BM_Grid(benchmark::State &state) {
    World &w = world();
    if (!w.error.isEmpty()) return state.SkipWithError(w.error.toStdString().c_str());
    const int which = int(state.range(0));
    state.SetLabel(kEngineNames[which]);
    auto controller = openController(w, which);
    DbRowsModel model;
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        runTask(controller->runQuery(kQuery));
        model.setRows(controller->columns(), controller->rows());
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (controller->error()) return state.SkipWithError(controller->error()->toStdString().c_str());
        if (model.rowCount() != kRows || model.columnCount() != 6) return state.SkipWithError("wrong result");
    }
    state.counters["ms"] = bench::median(ms);
}

void BM_OpenSsh(benchmark::State &state) {
    World &w = world();
    if (!w.error.isEmpty()) return state.SkipWithError(w.error.toStdString().c_str());
    const int which = int(state.range(0));
    state.SetLabel(kEngineNames[which]);
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess ssh;
        ssh.setStandardOutputFile(QStringLiteral("/dev/null"));
        ssh.start(
            QStringLiteral("ssh"),
            {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-i"), w.sshd->clientKeyPath(),
             QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("-o"),
             QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
             QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
             QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"), QStringLiteral("-p"),
             QString::number(w.sshd->port()), w.sshd->user() + QStringLiteral("@127.0.0.1"), w.commandLine(which)});
        ssh.closeWriteChannel();
        ssh.waitForFinished(120000);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (ssh.exitCode() != 0) return state.SkipWithError(ssh.readAllStandardError().constData());
    }
    state.counters["ms"] = bench::median(ms);
}

size_t heapInUse() { return mallinfo2().uordblks; }

double pythonMs(const QByteArray &bytes, int which) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out"));
    writeFile(file, bytes);
    const QString reader =
        which == 0   ? QStringLiteral("json.loads(data)")
        : which == 1 ? QStringLiteral("list(csv.reader(io.StringIO(data), delimiter='\\t', quoting=csv.QUOTE_NONE))")
                     : QStringLiteral("list(csv.reader(io.StringIO(data)))");
    const QString script = QStringLiteral(
                               "import csv, io, json, sys, time\n"
                               "data = open(sys.argv[1], encoding='utf-8').read()\n"
                               "best = []\n"
                               "for _ in range(5):\n"
                               "    t = time.perf_counter(); r = %1; best.append(time.perf_counter() - t)\n"
                               "best.sort(); print(best[2] * 1000)\n")
                               .arg(reader);
    const CommandResult r = runCommand(QStringLiteral("python3"), {QStringLiteral("-c"), script, file});
    return r.out.trimmed().toDouble();
}

void BM_Parse(benchmark::State &state) {
    World &w = world();
    if (!w.error.isEmpty()) return state.SkipWithError(w.error.toStdString().c_str());
    const int which = int(state.range(0));
    state.SetLabel(kEngineNames[which]);
    const auto engine = w.engine(which);
    const DbExecFunction exec = sshDbExec(w.client);
    const ExecOutput output =
        runTask(exec(engine->queryCommand(w.database(which), kQuery, std::nullopt), std::make_shared<DbExecHandle>()));
    const QByteArray bytes = output.out.toUtf8();
    std::vector<double> ms;
    double rowsBytes = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        QElapsedTimer t;
        t.start();
        DbRows rows = engine->parseRows(output.out);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        rowsBytes = double(heapInUse() - before);
        if (rows.size() != kRows) return state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
    state.counters["ms"] = bench::median(ms);
    state.counters["python_ms"] = pythonMs(bytes, which);
    state.counters["out_mib"] = double(bytes.size()) / (1 << 20);
    state.counters["rows_mib"] = rowsBytes / (1 << 20);
}

void BM_GridScroll(benchmark::State &state) {
    World &w = world();
    if (!w.error.isEmpty()) return state.SkipWithError(w.error.toStdString().c_str());
    auto controller = openController(w, 0);
    runTask(controller->runQuery(kQuery));
    DbRowsModel model;
    model.setRows(controller->columns(), controller->rows());
    QTableView view;
    view.setModel(&model);
    view.resize(1000, 700);
    view.show();
    QCoreApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        bar->setValue(bar->value() + bar->pageStep());
        view.viewport()->repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["ms"] = bench::median(ms);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
}

BENCHMARK(BM_Grid)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSsh)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Parse)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridScroll)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    // The grid is drawn off screen unless a display was chosen.
    return qo::bench::runWidgetBenchmarks(argc, argv);
}
