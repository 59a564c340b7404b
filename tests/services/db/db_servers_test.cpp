// The SQL browser against real MariaDB and PostgreSQL servers reached through the sshd of the tests:
// the first listing asks for credentials and Connect stores the password, two wrong passwords end
// with the server's text, a missing right is an error without a prompt, notices are no error, the
// time limit stops a long statement and closes its channel, and no password shows on a command line.

#include "services/db/db_auth.h"
#include "services/db/sqlite_controller.h"

#include "platform/secrets/memory_secrets_store.h"
#include "platform/secrets/secret_keys.h"
#include "platform/ssh/ssh_client.h"
#include "services/storage/storage_service.h"

#include "support/db_server_fixture.h"
#include "support/process_util.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"
#include "support/temp_home.h"

#include <QDir>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::waitUntil;

// Typed as the user would: blanks, quotes and a command substitution that must never run.
const QString kPassword = QStringLiteral("pw with 'quote' $(touch /tmp/qo-pwned)");
const QString kPasswordSql = QStringLiteral("'pw with ''quote'' $(touch /tmp/qo-pwned)'");

struct Servers {
    test::MariadbFixture mariadb;
    test::PostgresFixture postgres;
    std::unique_ptr<test::SshdFixture> sshd;
    QString error;

    Servers() {
        if (!mariadb.isRunning()) error += mariadb.error();
        if (!postgres.isRunning()) error += postgres.error();
        if (!error.isEmpty()) return;
        // The clients reach the servers through the user's environment, as on a real server: the
        // socket in ~/.my.cnf, PGHOST and PGPORT.
        test::SshdFixture::Options options;
        options.extraConfig =
            QStringLiteral("SetEnv PGHOST=%1 PGPORT=%2\n").arg(postgres.socketDir()).arg(postgres.port());
        sshd = std::make_unique<test::SshdFixture>(options);
        if (!sshd->isRunning()) {
            error = sshd->error();
            return;
        }
        const auto written = sshd->runAsUser(QStringLiteral("printf '%s' '") + mariadb.clientOptionFile() +
                                             QStringLiteral("' > ~/.my.cnf"));
        if (written.exitCode != 0) error = QString::fromUtf8(written.err);
        const auto my = mariadb.sql(
            QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.items(id INT); "
                           "CREATE USER 'app'@'localhost' IDENTIFIED BY %1; GRANT ALL ON shop.* TO 'app'@'localhost'; "
                           "CREATE USER 'lim'@'localhost' IDENTIFIED BY 'lim-secret';")
                .arg(kPasswordSql));
        if (my.exitCode != 0) error += QString::fromUtf8(my.err);
        const auto pg =
            postgres.sql(QStringLiteral("CREATE ROLE app LOGIN PASSWORD %1; CREATE DATABASE shop OWNER app; "
                                        "REVOKE CONNECT ON DATABASE shop FROM PUBLIC; "
                                        "CREATE ROLE lim LOGIN PASSWORD 'lim-secret';")
                             .arg(kPasswordSql));
        if (pg.exitCode != 0) error += QString::fromUtf8(pg.err);
        const auto table = postgres.sql(QStringLiteral("CREATE TABLE items(id int); ALTER TABLE items OWNER TO app;"),
                                        QStringLiteral("shop"));
        if (table.exitCode != 0) error += QString::fromUtf8(table.err);
    }
};

struct EngineCase {
    const char *name;
    std::function<std::shared_ptr<const DbEngine>()> engine;
    const char *sleep;  // a statement that takes five seconds
    const char *rejected;
    const char *noRight;
};

const QList<EngineCase> &engineCases() {
    static const QList<EngineCase> cases{
        {"mariadb", [] { return std::make_shared<MysqlEngine>(QStringLiteral("mariadb")); }, "SELECT SLEEP(5)",
         "Access denied for user 'app'@'localhost' (using password: YES)",
         "Access denied for user 'lim'@'localhost' to database 'shop'"},
        {"postgres", [] { return std::make_shared<PostgresEngine>(); }, "SELECT pg_sleep(5)",
         "password authentication failed for user \"app\"", "permission denied for database \"shop\""},
    };
    return cases;
}

class DbServersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { servers = new Servers(); }
    static void TearDownTestSuite() {
        delete servers;
        servers = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(servers->error.isEmpty()) << "fixtures: " << servers->error.toStdString();
        runTask(storage.init());
        client = test::loginWithKey(*servers->sshd);
    }

    std::unique_ptr<SqliteController> controller(const EngineCase &c) {
        return std::make_unique<SqliteController>(client, serverKey(), storage, std::nullopt, nullptr, c.engine());
    }
    QString serverKey() const {
        return servers->sshd->user() + QStringLiteral("@127.0.0.1:") + QString::number(servers->sshd->port());
    }

    // A prompt that answers with the next of `answers` and counts what it was asked.
    DbAuthPrompt prompt(QList<std::optional<DbCredentials>> answers) {
        DbAuthPrompt p;
        p.stillShown = [] { return true; };
        p.ask = [this, answers](DbEngineKind,
                                std::optional<QString> password) mutable -> QCoro::Task<std::optional<DbCredentials>> {
            prefilled << password.value_or(QStringLiteral("<none>"));
            co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
        return p;
    }

    static Servers *servers;
    test::TempHome home;
    std::shared_ptr<MemorySecretsStore> secrets = std::make_shared<MemorySecretsStore>();
    StorageService storage{secrets};
    std::shared_ptr<SshClient> client;
    QStringList prefilled;
};

Servers *DbServersTest::servers = nullptr;

TEST_F(DbServersTest, TheFirstListingAsksAndConnectStoresThePassword) {
    for (const EngineCase &c : engineCases()) {
        prefilled.clear();
        auto ctl = controller(c);
        QStringList databases;
        const bool ran = runTask(runWithDbAuth(
            ctl.get(),
            [&]() -> QCoro::Task<void> {
                auto listing = ctl->listDatabases();
                databases = co_await std::move(listing);
            },
            secrets.get(), prompt({DbCredentials{QStringLiteral("app"), kPassword}})));
        EXPECT_TRUE(ran) << c.name;
        EXPECT_EQ(prefilled, QStringList{QStringLiteral("<none>")}) << c.name;
        EXPECT_TRUE(databases.contains(QStringLiteral("shop"))) << c.name << ": " << databases.join(',').toStdString();
        const QString key = SecretKeys::dbPassword(serverKey(), dbEngineKindName(ctl->engine().kind()));
        EXPECT_EQ(key, QStringLiteral("db:") + serverKey() + QLatin1Char(':') + dbEngineKindName(ctl->engine().kind()));
        EXPECT_EQ(runTask(secrets->read(key)), kPassword) << c.name;

        runTask(ctl->openServer(QStringLiteral("shop")));
        EXPECT_FALSE(ctl->error()) << c.name << ": " << ctl->error().value_or(QString()).toStdString();
        EXPECT_EQ(ctl->tables(), QStringList{QStringLiteral("items")}) << c.name;
        runTask(ctl->runQuery(QStringLiteral("DROP TABLE IF EXISTS x")));
        EXPECT_FALSE(ctl->error()) << c.name << ": notices are no error";
        runTask(ctl->runQuery(QStringLiteral("SELECT NULL AS a, 'x' AS b")));
        ASSERT_EQ(ctl->rows().size(), 1) << c.name;
        EXPECT_TRUE(ctl->rows().first().value(QStringLiteral("a")).isNull()) << c.name;
        EXPECT_EQ(dbValueText(ctl->rows().first().value(QStringLiteral("b"))), QStringLiteral("x")) << c.name;
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/qo-pwned")));
}

TEST_F(DbServersTest, TwoWrongPasswordsEndWithTheServersText) {
    for (const EngineCase &c : engineCases()) {
        prefilled.clear();
        runTask(secrets->write(SecretKeys::dbPassword(serverKey(), dbEngineKindName(c.engine()->kind())),
                               QStringLiteral("old")));
        auto ctl = controller(c);
        try {
            runTask(runWithDbAuth(
                ctl.get(), [&]() -> QCoro::Task<void> { co_await ctl->listDatabases(); }, secrets.get(),
                prompt({DbCredentials{QStringLiteral("app"), QStringLiteral("wrong")}})));
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const DbAuthRequired &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.rejected))) << c.name << ": " << e.message().toStdString();
        }
        EXPECT_EQ(prefilled, QStringList{QStringLiteral("old")}) << c.name << ": the stored password is offered";
    }
}

TEST_F(DbServersTest, AMissingRightIsAnErrorWithoutAPrompt) {
    for (const EngineCase &c : engineCases()) {
        prefilled.clear();
        auto ctl = controller(c);
        ctl->setCredentials(DbCredentials{QStringLiteral("lim"), QStringLiteral("lim-secret")});
        const bool ran = runTask(runWithDbAuth(
            ctl.get(), [&]() -> QCoro::Task<void> { co_await ctl->openServer(QStringLiteral("shop")); }, secrets.get(),
            prompt({})));
        EXPECT_TRUE(ran) << c.name;
        EXPECT_TRUE(prefilled.isEmpty()) << c.name;
        ASSERT_TRUE(ctl->error()) << c.name;
        EXPECT_TRUE(ctl->error()->contains(QLatin1String(c.noRight))) << c.name << ": " << ctl->error()->toStdString();
    }
}

TEST_F(DbServersTest, TheTimeLimitStopsALongStatementAndNoPasswordIsOnACommandLine) {
    for (const EngineCase &c : engineCases()) {
        auto ctl = controller(c);
        ctl->setCredentials(DbCredentials{QStringLiteral("app"), kPassword});
        runTask(ctl->openServer(QStringLiteral("shop")));
        ASSERT_FALSE(ctl->error()) << c.name << ": " << ctl->error()->toStdString();
        ctl->setCommandLimit(std::chrono::seconds(2));
        auto running = ctl->runQuery(QString::fromLatin1(c.sleep));
        // While it runs, every process's command line is free of the password.
        ASSERT_TRUE(waitUntil([&] { return ctl->runningCommands() == 1; }));
        test::waitUntil([] { return false; }, std::chrono::milliseconds(700));
        int scanned = 0;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QByteArray cmdline = test::readFileBytes(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            if (cmdline.isEmpty()) continue;
            ++scanned;
            EXPECT_FALSE(cmdline.contains(kPassword.toUtf8()))
                << c.name << ": " << cmdline.replace('\0', ' ').toStdString();
            EXPECT_FALSE(cmdline.contains("qo-pwned")) << c.name << ": " << cmdline.replace('\0', ' ').toStdString();
        }
        EXPECT_GT(scanned, 10);
        runTask(std::move(running));
        EXPECT_EQ(ctl->error(), dbTimeoutText(2)) << c.name;
        EXPECT_TRUE(waitUntil([&] { return ctl->runningCommands() == 0; })) << c.name << ": no channel left";
        EXPECT_FALSE(ctl->busy());
    }
}

}  // namespace
}  // namespace qo
