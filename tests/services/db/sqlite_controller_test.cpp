// The SQL browser's controller on a stand-in server: opening, paging, counting, free queries and
// their history, the probe, the folder scan, time limits, dispose and overlapping operations.

#include "services/db/sqlite_controller.h"

#include "db_test_util.h"
#include "platform/secrets/memory_secrets_store.h"
#include "services/storage/storage_service.h"

#include "support/fake_clock.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::FakeDbServer;
using test::runTask;
using test::waitUntil;

// n rows of (id, name) as sqlite3 -json prints them.
QString jsonRows(int from, int count) {
    QStringList items;
    for (int i = from; i < from + count; ++i) items << QStringLiteral(R"({"id":%1,"name":"r%1"})").arg(i);
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

class SqliteControllerTest : public ::testing::Test {
protected:
    void SetUp() override { runTask(storage.init()); }
    // Commands given up on (time-outs, dispose) end on their own a moment later.
    void TearDown() override {
        EXPECT_TRUE(waitUntil([this] { return server.unfinished() == 0; }));
    }

    std::unique_ptr<SqliteController> make(std::optional<QString> serverKey = QStringLiteral("u@h:22"),
                                           std::shared_ptr<const DbEngine> engine = nullptr,
                                           Observable<std::optional<QString>> *cwd = nullptr) {
        auto c = std::make_unique<SqliteController>(nullptr, serverKey, storage, QStringLiteral("conn-1"), cwd,
                                                    std::move(engine));
        c->setExecFunction(server.function());
        QObject::connect(c.get(), &SqliteController::changed, [this] { ++notifications; });
        return c;
    }

    // A table "t" of `total` rows; COUNT answers with `count` (the total when empty).
    void serveTable(int total, QString count = {}) {
        server.setHandler([total, count](const DbCommand &cmd) -> ExecOutput {
            const QString &line = cmd.line;
            if (line == QLatin1String("which sqlite3")) return {QStringLiteral("/usr/bin/sqlite3\n"), {}};
            if (line.contains(QLatin1String("sqlite_master")))
                return {QStringLiteral(R"([{"name":"t"},{"name":"u"}])"), {}};
            if (line.contains(QLatin1String("COUNT(*)"))) {
                const QString n = count.isNull() ? QString::number(total) : QLatin1Char('"') + count + QLatin1Char('"');
                return {QStringLiteral("[{\"n\":%1}]").arg(n), {}};
            }
            const qsizetype at = line.indexOf(QLatin1String("OFFSET "));
            if (at >= 0) {
                const int offset = line.mid(at + 7).section(QLatin1Char(';'), 0, 0).toInt();
                return {total > offset ? jsonRows(offset, std::min(50, total - offset)) : QString(), {}};
            }
            if (line.startsWith(QLatin1String("for f in"))) return {QStringLiteral("/d/z.db\n/d/a.db\n\n"), {}};
            return {};
        });
    }

    test::TempHome home;
    StorageService storage{std::make_shared<MemorySecretsStore>()};
    FakeDbServer server;
    int notifications = 0;
};

TEST_F(SqliteControllerTest, PagesThroughATableOfOneHundredTwentyRows) {
    serveTable(120);
    auto c = make();
    runTask(c->open(QStringLiteral(" /d/app.db "), QStringLiteral("missing")));
    EXPECT_EQ(c->path(), QStringLiteral("/d/app.db"));
    EXPECT_EQ(c->tables(), QStringList({"t", "u"}));
    ASSERT_TRUE(waitUntil([&] { return !c->scanningSiblings() && !c->siblings().isEmpty(); }));
    EXPECT_EQ(c->siblings(), QStringList({"/d/a.db", "/d/z.db"}));
    EXPECT_EQ(server.lines().last(), siblingDbsCommand(QStringLiteral("/d")));

    runTask(c->openTable(QStringLiteral("t")));
    EXPECT_EQ(c->totalRows(), 120);
    EXPECT_EQ(c->offset(), 0);
    EXPECT_EQ(c->rows().size(), 50);
    EXPECT_EQ(c->columns(), QStringList({"id", "name"}));
    EXPECT_EQ(server.lines().last(),
              sqliteCommand(QStringLiteral("/d/app.db"), QStringLiteral(R"(SELECT * FROM "t" LIMIT 50 OFFSET 0;)")));
    runTask(c->nextPage());
    EXPECT_EQ(c->offset(), 50);
    runTask(c->nextPage());
    EXPECT_EQ(c->offset(), 100);
    EXPECT_EQ(c->rows().size(), 20);
    EXPECT_EQ(dbValueText(c->rows().first().value(QStringLiteral("id"))), QStringLiteral("100"));
    const qsizetype commands = server.calls().size();
    runTask(c->nextPage());
    EXPECT_EQ(c->offset(), 100) << "100 + 50 is not below 120";
    EXPECT_EQ(server.calls().size(), commands) << "nothing runs";
    runTask(c->prevPage());
    runTask(c->prevPage());
    EXPECT_EQ(c->offset(), 0);
    runTask(c->prevPage());
    EXPECT_EQ(c->offset(), 0);
    EXPECT_EQ(server.lines().filter(QStringLiteral("COUNT(*)")).size(), 1) << "the count runs once per table";

    runTask(c->loadSchema());
    EXPECT_TRUE(c->showingSchema());
    EXPECT_EQ(server.lines().last(),
              sqliteCommand(QStringLiteral("/d/app.db"), QStringLiteral(R"(PRAGMA table_info("t");)")));
}

TEST_F(SqliteControllerTest, CountsThatAreNotNumbersCountAsZero) {
    for (const QString &count : {QStringLiteral("x"), QStringLiteral("")}) {
        serveTable(0, count);
        auto c = make();
        runTask(c->open(QStringLiteral("/d/app.db"), QStringLiteral("missing")));
        runTask(c->openTable(QStringLiteral("t")));
        EXPECT_EQ(c->totalRows(), 0) << count.toStdString();
        EXPECT_TRUE(c->rows().isEmpty());
        EXPECT_TRUE(c->columns().isEmpty());
        const qsizetype commands = server.calls().size();
        runTask(c->nextPage());
        EXPECT_EQ(server.calls().size(), commands);
    }
}

TEST_F(SqliteControllerTest, OpeningBlankOrWithoutSqlite3) {
    serveTable(3);
    auto c = make();
    runTask(c->open(QStringLiteral("   "), QStringLiteral("missing")));
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(server.calls().isEmpty());

    runTask(c->open(QStringLiteral("/d/app.db"), QStringLiteral("missing")));
    ASSERT_TRUE(waitUntil([&] { return !c->scanningSiblings(); }));
    server.setHandler([](const DbCommand &) { return ExecOutput{QString(), QStringLiteral("which: no sqlite3")}; });
    runTask(c->open(QStringLiteral("/d/other.db"), QStringLiteral("sqlite3 is not installed on the server.")));
    EXPECT_EQ(c->error(), QStringLiteral("sqlite3 is not installed on the server."));
    EXPECT_FALSE(c->busy());
    EXPECT_EQ(c->path(), QStringLiteral("/d/app.db"));
    EXPECT_EQ(c->tables(), QStringList({"t", "u"}));
}

TEST_F(SqliteControllerTest, HistoryOnlyAfterSuccessAndNeverWithAPassword) {
    serveTable(3);
    auto c = make();
    runTask(c->open(QStringLiteral("/d/app.db"), QStringLiteral("missing")));
    runTask(c->openTable(QStringLiteral("t")));
    server.setHandler([](const DbCommand &cmd) -> ExecOutput {
        if (cmd.line.contains(QLatin1String("bad")))
            return {QString(), QStringLiteral("Error: near \"bad\": syntax error")};
        return {QStringLiteral(R"([{"one":1}])"), {}};
    });
    runTask(c->runQuery(QStringLiteral("  SELECT 1  ")));
    EXPECT_FALSE(c->selectedTable());
    EXPECT_FALSE(c->totalRows());
    EXPECT_EQ(c->columns(), QStringList({"one"}));
    runTask(c->runQuery(QStringLiteral("bad")));
    EXPECT_EQ(c->error(), QStringLiteral("Error: near \"bad\": syntax error"));
    EXPECT_EQ(c->columns(), QStringList({"one"})) << "a failure keeps the grid";
    runTask(c->runQuery(QStringLiteral("CREATE USER bob IDENTIFIED BY 'hunter2'")));
    EXPECT_FALSE(c->error());
    const QString key = QStringLiteral("u@h:22|/d/app.db");
    ASSERT_EQ(c->historyKey(), key);
    const QList<SqlHistoryEntry> history = storage.getSqlHistory(key);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().sql, QStringLiteral("SELECT 1"));

    auto keyless = make(std::nullopt);
    runTask(keyless->open(QStringLiteral("/d/app.db"), QStringLiteral("missing")));
    runTask(keyless->runQuery(QStringLiteral("SELECT 2")));
    EXPECT_FALSE(keyless->historyKey());
    EXPECT_EQ(storage.getSqlHistory(key).size(), 1);
}

TEST_F(SqliteControllerTest, HistoryKeysOfServerEngines) {
    auto pg = make(QStringLiteral("u@h:22"), std::make_shared<PostgresEngine>());
    runTask(pg->openServer(QStringLiteral(" shop ")));
    EXPECT_EQ(pg->historyKey(), QStringLiteral("u@h:22|postgres:shop"));
    EXPECT_EQ(server.lines().first(), PostgresEngine().listTablesCommand(QStringLiteral("shop"), std::nullopt).line);
    EXPECT_TRUE(server.lines().filter(QStringLiteral("for f in")).isEmpty()) << "no folder scan for a server";
}

TEST_F(SqliteControllerTest, RejectedCredentialsGoToTheCallerWithoutAnError) {
    server.setHandler([](const DbCommand &) {
        return ExecOutput{
            {}, QStringLiteral("ERROR 1045 (28000): Access denied for user 'x'@'localhost' (using password: NO)")};
    });
    auto my = make(QStringLiteral("u@h:22"), std::make_shared<MysqlEngine>());
    EXPECT_THROW(runTask(my->openServer(QStringLiteral("shop"))), DbAuthRequired);
    EXPECT_FALSE(my->busy());
    EXPECT_FALSE(my->error());
    EXPECT_THROW(runTask(my->listDatabases()), DbAuthRequired);
    my->setCredentials(DbCredentials{QStringLiteral("root"), QStringLiteral("pw")});
    server.setHandler([](const DbCommand &) { return ExecOutput{QStringLiteral("Database\nshop\nlogs\n"), {}}; });
    EXPECT_EQ(runTask(my->listDatabases()), QStringList({"shop", "logs"}));
    EXPECT_EQ(server.calls().last()->command.input, QByteArray("pw\n"));
    EXPECT_FALSE(server.calls().last()->command.line.contains(QLatin1String("pw")));

    auto sqlite = make();
    const qsizetype before = server.calls().size();
    EXPECT_TRUE(runTask(sqlite->listDatabases()).isEmpty());
    EXPECT_EQ(server.calls().size(), before);
}

TEST_F(SqliteControllerTest, NothingIsHeardAfterDisposeAndItsCommandsAreClosed) {
    serveTable(3);
    auto c = make();
    runTask(c->open(QStringLiteral("/d/gone.db"), QStringLiteral("missing")));
    ASSERT_TRUE(waitUntil([&] { return !c->scanningSiblings(); }));
    server.setHolding(true);
    auto running = c->runQuery(QStringLiteral("SELECT 1"));
    ASSERT_TRUE(waitUntil([&] { return c->runningCommands() == 1; }));
    const int heard = notifications;
    c->dispose();
    EXPECT_TRUE(server.calls().last()->handle->isClosed());
    runTask(std::move(running));
    EXPECT_EQ(notifications, heard);
    EXPECT_TRUE(waitUntil([&] { return c->runningCommands() == 0; }));
    EXPECT_TRUE(storage.getSqlHistory(QStringLiteral("u@h:22|/d/gone.db")).isEmpty());

    // Deleting a controller with a command in flight leaves that command to end quietly.
    auto other = make();
    server.setHolding(false);
    runTask(other->openServer(QStringLiteral("x")));
    server.setHolding(true);
    auto orphan = other->runQuery(QStringLiteral("SELECT 2"));
    ASSERT_TRUE(waitUntil([&] { return other->runningCommands() == 1; }));
    const auto handle = server.calls().last()->handle;
    other.reset();
    EXPECT_TRUE(handle->isClosed());
    runTask(std::move(orphan));
}

TEST_F(SqliteControllerTest, TheLastOperationToFinishSetsTheGrid) {
    auto c = make();
    runTask(c->openServer(QStringLiteral("x")));
    server.setHolding(true);
    auto first = c->runQuery(QStringLiteral("SELECT 'first'"));
    auto second = c->runQuery(QStringLiteral("SELECT 'second'"));
    ASSERT_TRUE(waitUntil([&] { return c->runningCommands() == 2; }));
    const int base = int(server.calls().size()) - 2;
    server.release(base + 1, {QStringLiteral(R"([{"second":2}])"), {}});
    runTask(std::move(second));
    EXPECT_EQ(c->columns(), QStringList({"second"}));
    server.release(base, {QStringLiteral(R"([{"first":1}])"), {}});
    runTask(std::move(first));
    EXPECT_EQ(c->columns(), QStringList({"first"}));
    EXPECT_FALSE(c->busy());
}

TEST_F(SqliteControllerTest, TheTimeLimitClosesTheChannel) {
    test::FakeClock clock;
    auto c = make();
    c->setClock(clock);
    runTask(c->openServer(QStringLiteral("x")));
    server.setHolding(true);
    auto running = c->runQuery(QStringLiteral("SELECT 1"));
    ASSERT_TRUE(waitUntil([&] { return c->runningCommands() == 1; }));
    clock.advance(std::chrono::seconds(29));
    EXPECT_TRUE(c->busy());
    clock.advance(std::chrono::seconds(1));
    runTask(std::move(running));
    EXPECT_EQ(c->error(), dbTimeoutText(30));
    EXPECT_FALSE(c->busy());
    EXPECT_TRUE(server.calls().last()->handle->isClosed());
    EXPECT_TRUE(waitUntil([&] { return c->runningCommands() == 0; }));
}

TEST_F(SqliteControllerTest, ProbesOnceAndGivesUpAfterFiveSeconds) {
    test::FakeClock clock;
    auto c = make();
    c->setClock(clock);
    server.setHandler([](const DbCommand &) {
        return ExecOutput{QStringLiteral("mysql=no\nmariadb=yes\npsql=yes\n"), {}};
    });
    const auto engines = runTask(c->probeEngines());
    ASSERT_TRUE(engines);
    EXPECT_EQ(*engines, QList<DbEngineKind>({DbEngineKind::mysql, DbEngineKind::postgres}));
    EXPECT_EQ(c->probeResult()->mysqlClient, QStringLiteral("mariadb"));
    EXPECT_EQ(runTask(c->probeEngines()), engines) << "every caller gets the one answer";
    EXPECT_EQ(server.lines(), QStringList{dbProbeCommand()});

    auto slow = make();
    slow->setClock(clock);
    server.setHolding(true);
    auto probing = slow->probeEngines();
    ASSERT_TRUE(waitUntil([&] { return slow->runningCommands() == 1; }));
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(runTask(std::move(probing)), std::nullopt);
    server.setHolding(false);
    EXPECT_EQ(runTask(slow->probeEngines()), std::nullopt) << "a failed probe stays failed";
    EXPECT_EQ(server.calls().size(), 2);
}

TEST_F(SqliteControllerTest, ScansTheShellsFolderWhenItChangesWhileNothingIsOpen) {
    serveTable(1);
    Observable<std::optional<QString>> cwd;
    auto c = make(QStringLiteral("u@h:22"), nullptr, &cwd);
    runTask(c->discoverSiblingDatabases());
    EXPECT_TRUE(server.calls().isEmpty()) << "no folder to go by";
    EXPECT_EQ(notifications, 0);
    cwd.set(QStringLiteral("/home/u"));
    ASSERT_TRUE(waitUntil([&] { return !c->siblings().isEmpty(); }));
    EXPECT_EQ(server.lines().last(), siblingDbsCommand(QStringLiteral("/home/u")));
    runTask(c->open(QStringLiteral("/d/app.db"), QStringLiteral("missing")));
    ASSERT_TRUE(waitUntil([&] { return !c->scanningSiblings(); }));
    const qsizetype commands = server.calls().size();
    cwd.set(QStringLiteral("/tmp"));
    EXPECT_EQ(server.calls().size(), commands) << "an open database keeps its folder";
}

}  // namespace
}  // namespace qo
