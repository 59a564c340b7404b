// The SQL browser's controller against the real sshd of the tests with sqlite3 on the server: a
// SQLite file paged and described, the folder scan finding the databases beside a text file and a
// folder, a server without sqlite3, and the output cap closing the channel.

#include "services/db/sqlite_controller.h"

#include "platform/secrets/memory_secrets_store.h"
#include "platform/ssh/ssh_client.h"
#include "services/storage/storage_service.h"

#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::waitUntil;

class SqliteSshdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        runTask(storage.init());
        const auto made = sshd.runAsUser(QStringLiteral(
            "set -e; rm -rf ~/data; mkdir -p ~/data/folder.db; cd ~/data; echo 'plain notes, no database' > notes.txt; "
            "sqlite3 app.db \"CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, price REAL); "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<120) "
            "INSERT INTO items SELECT i, CASE WHEN i=2 THEN NULL ELSE 'item '||i END, i*1.5 FROM n; "
            "CREATE TABLE \\\"we\\\"\\\"ird\\\"(x);\"; sqlite3 other.db 'CREATE TABLE t(a);'"));
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        client = test::loginWithKey(sshd);
    }

    test::TempHome home;
    StorageService storage{std::make_shared<MemorySecretsStore>()};
    test::SshdFixture sshd;
    std::shared_ptr<SshClient> client;
};

TEST_F(SqliteSshdTest, BrowsesAFileAndFindsTheDatabasesBesideIt) {
    SqliteController c(client, QStringLiteral("u@127.0.0.1:22"), storage);
    const QString path = sshd.homeDir() + QStringLiteral("/data/app.db");
    runTask(c.open(path, QStringLiteral("missing")));
    ASSERT_FALSE(c.error()) << c.error()->toStdString();
    EXPECT_EQ(c.tables(), QStringList({"items", "we\"ird"}));
    ASSERT_TRUE(waitUntil([&] { return !c.scanningSiblings() && !c.siblings().isEmpty(); }));
    EXPECT_EQ(c.siblings(), QStringList({path, sshd.homeDir() + QStringLiteral("/data/other.db")}));

    runTask(c.openTable(QStringLiteral("items")));
    EXPECT_EQ(c.totalRows(), 120);
    EXPECT_EQ(c.columns(), QStringList({"id", "name", "price"}));
    ASSERT_EQ(c.rows().size(), 50);
    EXPECT_TRUE(c.rows().at(1).value(QStringLiteral("name")).isNull()) << "NULL stays none";
    EXPECT_EQ(dbValueText(c.rows().at(2).value(QStringLiteral("price"))), QStringLiteral("4.5"));
    runTask(c.nextPage());
    runTask(c.nextPage());
    EXPECT_EQ(c.offset(), 100);
    EXPECT_EQ(c.rows().size(), 20);
    EXPECT_EQ(dbValueText(c.rows().last().value(QStringLiteral("id"))), QStringLiteral("120"));

    runTask(c.openTable(QStringLiteral("we\"ird")));
    EXPECT_FALSE(c.error());
    EXPECT_EQ(c.totalRows(), 0);
    runTask(c.loadSchema());
    ASSERT_FALSE(c.rows().isEmpty());
    EXPECT_EQ(dbValueText(c.rows().first().value(QStringLiteral("name"))), QStringLiteral("x"));

    runTask(c.runQuery(QStringLiteral("SELECT nonsense FROM items")));
    ASSERT_TRUE(c.error());
    EXPECT_TRUE(c.error()->contains(QLatin1String("no such column"))) << c.error()->toStdString();
    EXPECT_EQ(c.runningCommands(), 0);
}

TEST_F(SqliteSshdTest, TheOutputCapClosesTheChannel) {
    const DbExecFunction exec = sshDbExec(client, 1024 * 1024);
    auto handle = std::make_shared<DbExecHandle>();
    try {
        runTask(exec(DbCommand{QStringLiteral("yes | head -c 50000000"), {}}, handle));
        ADD_FAILURE() << "no failure";
    } catch (const DbError &e) {
        EXPECT_EQ(e.message(), dbTooLargeText());
    }
    // The connection is still good for the next command.
    const ExecOutput next = runTask(exec(DbCommand{QStringLiteral("echo ok; echo oops >&2"), {}}, handle));
    EXPECT_EQ(next.out, QStringLiteral("ok\n"));
    EXPECT_EQ(next.err, QStringLiteral("oops\n"));
    const ExecOutput input =
        runTask(exec(DbCommand{QStringLiteral("IFS= read -r X; printf '[%s]' \"$X\"; cat"), "  a\\b \nrest"}, handle));
    EXPECT_EQ(input.out, QStringLiteral("[  a\\b ]rest"));
}

TEST(SqliteSshdNoClientTest, AServerWithoutSqlite3) {
    test::SshdFixture::Options options;
    options.extraConfig = QStringLiteral("SetEnv PATH=/nonexistent\n");
    test::SshdFixture sshd(options);
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    test::TempHome home;
    StorageService storage{std::make_shared<MemorySecretsStore>()};
    runTask(storage.init());
    SqliteController c(test::loginWithKey(sshd), std::nullopt, storage);
    runTask(c.open(QStringLiteral("/tmp/x.db"), QStringLiteral("sqlite3 is not installed on the server.")));
    EXPECT_EQ(c.error(), QStringLiteral("sqlite3 is not installed on the server."));
    EXPECT_FALSE(c.path());
}

}  // namespace
}  // namespace qo
