// The engines' command lines (checked as exact text and by running them through a real shell with
// stand-in clients), the three output readers, the classification of a finished command, the probe
// reader and the sibling-scan helpers.

#include "services/db/db_engine.h"
#include "services/db/db_probe.h"

#include "support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qo {
namespace {

const std::optional<DbCredentials> kNone;
const DbCredentials kTricky{QStringLiteral("o'neil"), QStringLiteral("p$(touch pwned)'x\" `y`")};

struct CommandCase {
    const char *what;
    std::function<DbCommand()> build;
    QString line;
    QByteArray input;
};

TEST(DbEngineTest, BuildsExactCommandLinesWithThePasswordOnStandardInput) {
    const SqliteEngine sqlite;
    const MysqlEngine mysql;
    const MysqlEngine mariadb(QStringLiteral("mariadb"));
    const PostgresEngine pg;
    const QString pw = QStringLiteral("IFS= read -r MYSQL_PWD; export MYSQL_PWD; ");
    const QString pgpw = QStringLiteral("IFS= read -r PGPASSWORD; export PGPASSWORD; ");
    const QByteArray trickyInput = kTricky.password.toUtf8() + '\n';
    const QList<CommandCase> cases{
        {"sqlite query",
         [&] { return sqlite.queryCommand("/srv/it's.db", R"(SELECT "a" FROM t)", kNone); },
         R"(sqlite3 -json '/srv/it'\''s.db' 'SELECT "a" FROM t')",
         {}},
        {"sqlite query ignores credentials",
         [&] { return sqlite.queryCommand("x.db", "SELECT 1", kTricky); },
         R"(sqlite3 -json 'x.db' 'SELECT 1')",
         {}},
        {"sqlite tables",
         [&] { return sqlite.listTablesCommand("$(touch pwned).db", kNone); },
         R"(sqlite3 -json '$(touch pwned).db' 'SELECT name FROM sqlite_master WHERE type='\''table'\'' AND name NOT LIKE '\''sqlite_%'\'' ORDER BY name;')",
         {}},
        {"sqlite schema",
         [&] { return sqlite.tableSchemaCommand("x.db", R"(a"b)", kNone); },
         R"(sqlite3 -json 'x.db' 'PRAGMA table_info("a""b");')",
         {}},
        {"mysql query",
         [&] { return mysql.queryCommand("shop", "SELECT 1", kNone); },
         R"(mysql -B 'shop' -e 'SELECT 1')",
         {}},
        {"mysql query with credentials", [&] { return mysql.queryCommand("shop", "SELECT 'a'", kTricky); },
         pw + R"(mysql -B -u 'o'\''neil' 'shop' -e 'SELECT '\''a'\''')", trickyInput},
        {"mariadb tables",
         [&] { return mariadb.listTablesCommand("we`ird", kNone); },
         R"(mariadb -B 'we`ird' -e 'SHOW TABLES')",
         {}},
        {"mysql databases",
         [&] {
             return *mysql.listDatabasesCommand(DbCredentials{"root", ""});
         },
         pw + R"(mysql -B -u 'root' -e 'SHOW DATABASES')", "\n"},
        {"mysql databases without credentials",
         [&] { return *mysql.listDatabasesCommand(kNone); },
         R"(mysql -B -e 'SHOW DATABASES')",
         {}},
        {"mysql schema",
         [&] { return mysql.tableSchemaCommand("shop", "a`b", kNone); },
         R"(mysql -B 'shop' -e 'SHOW COLUMNS FROM `a``b`')",
         {}},
        {"postgres query",
         [&] { return pg.queryCommand("$(touch pwned)", "SELECT 1", kNone); },
         R"(psql --csv -P null='\N' -d '$(touch pwned)' -c 'SELECT 1')",
         {}},
        {"postgres query with credentials", [&] { return pg.queryCommand("shop", "SELECT 1", kTricky); },
         pgpw + R"(psql --csv -P null='\N' -U 'o'\''neil' -h 127.0.0.1 -d 'shop' -c 'SELECT 1')", trickyInput},
        {"postgres databases",
         [&] {
             return *pg.listDatabasesCommand(DbCredentials{"pg", "s"});
         },
         pgpw +
             R"(psql --csv -P null='\N' -U 'pg' -h 127.0.0.1 -d 'postgres' -c 'SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY datname')",
         "s\n"},
        {"postgres tables",
         [&] { return pg.listTablesCommand("shop", kNone); },
         R"(psql --csv -P null='\N' -d 'shop' -c 'SELECT table_name FROM information_schema.tables WHERE table_schema NOT IN ('\''pg_catalog'\'','\''information_schema'\'') ORDER BY table_name')",
         {}},
        {"postgres schema",
         [&] { return pg.tableSchemaCommand("shop", "o'x", kNone); },
         R"(psql --csv -P null='\N' -d 'shop' -c 'SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns WHERE table_name = '\''o'\'''\''x'\'' ORDER BY ordinal_position')",
         {}},
    };
    for (const CommandCase &c : cases) {
        const DbCommand command = c.build();
        EXPECT_EQ(command.line, c.line) << c.what;
        EXPECT_EQ(command.input, c.input) << c.what;
        EXPECT_FALSE(command.line.contains(QLatin1String("touch pwned)'x")))
            << c.what << ": the password is on the line";
    }
    EXPECT_FALSE(sqlite.listDatabasesCommand(kNone).has_value());
}

TEST(DbEngineTest, QuotesIdentifiersPerEngine) {
    EXPECT_EQ(SqliteEngine().quoteIdent(R"(a"b)"), QStringLiteral(R"("a""b")"));
    EXPECT_EQ(PostgresEngine().quoteIdent(R"(a"b)"), QStringLiteral(R"("a""b")"));
    EXPECT_EQ(MysqlEngine().quoteIdent("a`b"), QStringLiteral("`a``b`"));
}

// The lines run by /bin/sh with stand-in clients that print their arguments and the password
// variable: every name arrives as one argument, unchanged, and nothing in it runs.
TEST(DbEngineTest, CommandLinesSurviveARealShell) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    for (const char *name : {"sqlite3", "mysql", "psql"}) {
        QFile script(bin + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
            "printf 'mysql=%s pg=%s\\n' \"$MYSQL_PWD\" \"$PGPASSWORD\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const auto run = [&](const DbCommand &command) {
        QProcess sh;
        sh.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/bin:/bin"));
        env.remove(QStringLiteral("MYSQL_PWD"));
        env.remove(QStringLiteral("PGPASSWORD"));
        sh.setProcessEnvironment(env);
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command.line});
        sh.write(command.input);
        sh.closeWriteChannel();
        sh.waitForFinished();
        return QString::fromUtf8(sh.readAllStandardOutput());
    };
    const QString name = QStringLiteral("it's \"$(touch pwned)\" `touch pwned2`");
    EXPECT_EQ(run(SqliteEngine().queryCommand(name, name, kNone)),
              QLatin1String("[-json]\n[") + name + QLatin1String("]\n[") + name + QLatin1String("]\nmysql= pg=\n"));
    EXPECT_EQ(run(MysqlEngine().queryCommand(name, name, kTricky)),
              QLatin1String("[-B]\n[-u]\n[o'neil]\n[") + name + QLatin1String("]\n[-e]\n[") + name +
                  QLatin1String("]\nmysql=") + kTricky.password + QLatin1String(" pg=\n"));
    EXPECT_EQ(run(PostgresEngine().queryCommand(name, name, kTricky)),
              QLatin1String("[--csv]\n[-P]\n[null=\\N]\n[-U]\n[o'neil]\n[-h]\n[127.0.0.1]\n[-d]\n[") + name +
                  QLatin1String("]\n[-c]\n[") + name + QLatin1String("]\nmysql= pg=") + kTricky.password +
                  QLatin1String("\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned2"))));
}

QString describe(const DbRows &rows) {
    QStringList out;
    for (const DbRow &row : rows) {
        QStringList cells;
        for (qsizetype i = 0; i < row.keys.size(); ++i) {
            const DbValue v = row.at(i);
            QString text = v.isNull() ? QStringLiteral("none") : dbValueText(v);
            if (v.typeId() == QMetaType::QString) text = QLatin1Char('"') + text + QLatin1Char('"');
            cells << row.keys.at(i) + QLatin1Char('=') + text;
        }
        out << cells.join(QLatin1Char(','));
    }
    return out.join(QLatin1Char('|'));
}

struct ParseCase {
    const char *what;
    DbRows (*parse)(const QString &);
    QString out;
    QString rows;
};

TEST(DbEngineTest, ReadsEachClientsOutput) {
    const QList<ParseCase> cases{
        {"sqlite blanks", parseSqliteJson, "  \n ", ""},
        {"sqlite skips non-objects", parseSqliteJson, R"([5, {"a": 1}])", "a=1"},
        {"sqlite types", parseSqliteJson, R"([{"n":1.5,"t":"x","z":null,"big":9007199254740993}])",
         R"(n=1.5,t="x",z=none,big=9007199254740993)"},
        {"sqlite not json", parseSqliteJson, "Error: no such table", ""},
        {"sqlite not a list", parseSqliteJson, R"({"a":1})", ""},
        {"sqlite escapes", parseSqliteJson, R"([{"s":"caf\u00e9 \ud83d\ude00\n\"q\"\\\/"}])",
         QStringLiteral("s=\"café 😀\n\"q\"\\/\"")},
        {"sqlite literals and nesting", parseSqliteJson, R"([{"t":true,"f":false,"o":{"x":[1, 2]},"e":-0.5e2}])",
         R"(t="true",f="false",o="{"x":[1, 2]}",e=-50)"},
        {"sqlite repeated key", parseSqliteJson, R"([{"a":1,"b":2,"a":3}])", "a=3,b=2"},
        {"sqlite rows share names", parseSqliteJson, R"([{"a":1},{"a":2},{"b":3}])", "a=1|a=2|b=3"},
        {"sqlite empty list", parseSqliteJson, " [ ] ", ""},
        {"sqlite trailing text", parseSqliteJson, R"([{"a":1}] x)", ""},
        {"sqlite unterminated", parseSqliteJson, R"([{"a":1})", ""},
        {"sqlite bad escape", parseSqliteJson, R"([{"a":"\q"}])", ""},
        {"sqlite raw control", parseSqliteJson, QStringLiteral("[{\"a\":\"x\ty\"}]"), ""},
        {"sqlite leading zero", parseSqliteJson, R"([{"a":01}])", ""},
        {"sqlite missing value", parseSqliteJson, R"([{"a":}])", ""},
        {"sqlite trailing comma", parseSqliteJson, R"([{"a":1},])", ""},
        {"mysql non-ascii", parseMysqlBatch, QStringLiteral("a\nüñ😀\n"), QStringLiteral("a=\"üñ😀\"")},
        {"pg text after a quoted part", parsePostgresCsv, QStringLiteral("a,b\n\"x\"y\"z,\"\"\"\"\n"),
         QStringLiteral("a=\"xy\"z\",b=\"\"\"")},
        {"pg trailing comma", parsePostgresCsv, "a,b\n1,", R"(a="1",b="")"},
        {"mysql null", parseMysqlBatch, "a\tb\n1\tNULL\n", R"(a="1",b=none)"},
        {"mysql header alone", parseMysqlBatch, "a\tb\n", ""},
        {"mysql short line", parseMysqlBatch, "a\tb\tc\n1\n", R"(a="1",b=none,c=none)"},
        {"mysql escapes", parseMysqlBatch, "a\tb\tc\nx\\ty\t\\N\tq\\\\\\n\\0\\z\\\n",
         QStringLiteral("a=\"x\ty\",b=\"\\N\",c=\"q\\\n") + QChar(u'\0') + QStringLiteral("\\z\\\"")},
        {"mysql equal names", parseMysqlBatch, "a\ta\tb\n1\t2\t3\n", R"(a="2",b="3")"},
        {"mysql blank lines", parseMysqlBatch, "\n\nn\n\n5\n", R"(n="5")"},
        {"pg simple", parsePostgresCsv, "n\n5\n", R"(n="5")"},
        {"pg null vs quoted", parsePostgresCsv, "a,b\n\\N,\"\\N\"\n", R"(a=none,b="\N")"},
        {"pg quoted comma and quotes", parsePostgresCsv, "a,b\n\"x,\"\"y\"\"\",z\"q\n", R"(a="x,"y"",b="z"q")"},
        {"pg crlf", parsePostgresCsv, "a,b\r\n1,2\r\n", R"(a="1",b="2")"},
        {"pg blank records", parsePostgresCsv, "a\n\n\\N\n\"\"\nx", R"(a="x")"},
        {"pg header null", parsePostgresCsv, "a,\\N\n1,2\n", R"(a="1",col1="2")"},
        {"pg short record", parsePostgresCsv, "a,b\n1\n2,3", R"(a="1",b=none|a="2",b="3")"},
        {"pg multi-line cell", parsePostgresCsv, "a\n\"l1\nl2\"\n", "a=\"l1\nl2\""},
        {"pg header alone", parsePostgresCsv, "a,b\n", ""},
    };
    for (const ParseCase &c : cases) EXPECT_EQ(describe(c.parse(c.out)), c.rows) << c.what;
}

TEST(DbEngineTest, FirstColumnDropsEmptyNames) {
    const DbRows rows = parseMysqlBatch("Database\tx\nshop\t1\nNULL\t2\n\t3\nlogs\t4\n");
    EXPECT_EQ(firstColumn(rows), QStringList({"shop", "logs"}));
    EXPECT_EQ(firstColumn(parseSqliteJson(R"([{"n":7},{}])")), QStringList({"7"}));
}

struct ClassifyCase {
    const char *what;
    const DbEngine *engine;
    QString err;
    bool withCredentials;
    enum { rows, error, auth } expect;
    QString text;
};

TEST(DbEngineTest, ClassifiesAFinishedCommand) {
    const SqliteEngine sqlite;
    const MysqlEngine mysql;
    const PostgresEngine pg;
    const QList<ClassifyCase> cases{
        {"sqlite quiet", &sqlite, "  \n", false, ClassifyCase::rows, ""},
        {"sqlite error", &sqlite, "Error: near \"x\": syntax error\n", false, ClassifyCase::error,
         "Error: near \"x\": syntax error"},
        {"sqlite never asks", &sqlite, "Access denied for user 'a'@'b' (using password: NO)", false,
         ClassifyCase::error, "Access denied for user 'a'@'b' (using password: NO)"},
        {"mysql warning only", &mysql, "mysql: [Warning] Using a password on the command line\n", false,
         ClassifyCase::rows, ""},
        {"mysql refused", &mysql,
         "  ERROR 1045 (28000): Access denied for user 'u'@'localhost' (using password: YES)\n", true,
         ClassifyCase::auth, "ERROR 1045 (28000): Access denied for user 'u'@'localhost' (using password: YES)"},
        {"mysql refused among other lines", &mysql,
         "[Warning] x\nERROR 1045 (28000): Access denied for user 'u'@'localhost' (using password: NO)\nmore", false,
         ClassifyCase::auth,
         "[Warning] x\nERROR 1045 (28000): Access denied for user 'u'@'localhost' (using password: NO)\nmore"},
        {"mysql socket login refused", &mysql, "ERROR 1698 (28000): Access denied for user 'qo'@'localhost'", false,
         ClassifyCase::auth, "ERROR 1698 (28000): Access denied for user 'qo'@'localhost'"},
        {"mysql no right on database", &mysql,
         "ERROR 1044 (42000): Access denied for user 'lim'@'localhost' to database 'shop'\n", true, ClassifyCase::error,
         "ERROR 1044 (42000): Access denied for user 'lim'@'localhost' to database 'shop'"},
        {"mysql no right on table", &mysql,
         "ERROR 1142 (42000) at line 1: SELECT command denied to user 'lim'@'localhost' for table `shop`.`t`", true,
         ClassifyCase::error,
         "ERROR 1142 (42000) at line 1: SELECT command denied to user 'lim'@'localhost' for table `shop`.`t`"},
        {"mysql error keeps lines", &mysql, "[Warning] w\n  ERROR 1064: bad  \n\n  at x\n", false, ClassifyCase::error,
         "ERROR 1064: bad\nat x"},
        {"pg notices only", &pg, "NOTICE:  table \"x\" does not exist, skipping\nHINT: h\nDETAIL: d\nWARNING: w\n",
         false, ClassifyCase::rows, ""},
        {"pg password failed", &pg, "psql: error: FATAL:  password authentication failed for user \"u\"\n", true,
         ClassifyCase::auth, "psql: error: FATAL:  password authentication failed for user \"u\""},
        {"pg fe_sendauth", &pg, "fe_sendauth: no password supplied", false, ClassifyCase::auth,
         "fe_sendauth: no password supplied"},
        {"pg peer failed", &pg, "FATAL:  Peer authentication failed for user \"x\"", false, ClassifyCase::auth,
         "FATAL:  Peer authentication failed for user \"x\""},
        {"pg no role without credentials", &pg, "psql: error: FATAL:  role \"qo\" does not exist", false,
         ClassifyCase::auth, "psql: error: FATAL:  role \"qo\" does not exist"},
        {"pg no role with credentials", &pg, "ERROR:  role \"other\" does not exist", true, ClassifyCase::error,
         "ERROR:  role \"other\" does not exist"},
        {"pg error", &pg, "NOTICE: n\nERROR:  syntax error at or near \"x\"\nLINE 1: x\n", false, ClassifyCase::error,
         "ERROR:  syntax error at or near \"x\"\nLINE 1: x"},
    };
    for (const ClassifyCase &c : cases) {
        const ExecOutput output{QStringLiteral("n\n5\n"), c.err};
        try {
            const DbRows rows = classifyDbOutput(*c.engine, output, c.withCredentials);
            EXPECT_EQ(c.expect, ClassifyCase::rows) << c.what;
            (void)rows;
        } catch (const DbAuthRequired &e) {
            EXPECT_EQ(c.expect, ClassifyCase::auth) << c.what;
            EXPECT_EQ(e.message(), c.text) << c.what;
        } catch (const DbError &e) {
            EXPECT_EQ(c.expect, ClassifyCase::error) << c.what;
            EXPECT_EQ(e.message(), c.text) << c.what;
        }
    }
}

TEST(DbEngineTest, LabelsAndNamesOfTheKinds) {
    EXPECT_EQ(dbEngineLabel(DbEngineKind::sqlite), QStringLiteral("SQLite"));
    EXPECT_EQ(dbEngineLabel(DbEngineKind::mysql), QStringLiteral("MySQL/MariaDB"));
    EXPECT_EQ(dbEngineLabel(DbEngineKind::postgres), QStringLiteral("PostgreSQL"));
    for (DbEngineKind k : {DbEngineKind::sqlite, DbEngineKind::mysql, DbEngineKind::postgres}) {
        EXPECT_EQ(dbEngineKindFromName(dbEngineKindName(k)), k);
    }
    EXPECT_FALSE(dbEngineKindFromName(QStringLiteral("oracle")).has_value());
}

struct ProbeCase {
    const char *out;
    std::optional<DbProbeResult> expect;
};

TEST(DbProbeTest, ReadsTheProbeOutput) {
    using K = DbEngineKind;
    const QList<ProbeCase> cases{
        {"mysql=no\nmariadb=yes\npsql=yes\n", DbProbeResult{{K::mysql, K::postgres}, "mariadb"}},
        {"psql=yes", DbProbeResult{{K::postgres}, "mariadb"}},
        {" mysql=yes \nmariadb=no\npsql=no", DbProbeResult{{K::mysql}, "mysql"}},
        {"mysql=yes\nmysql=no\npsql=no", DbProbeResult{{}, "mariadb"}},
        {"", std::nullopt},
        {"sh: 1: command: not found\n", std::nullopt},
    };
    for (const ProbeCase &c : cases) EXPECT_EQ(parseDbProbe(QString::fromUtf8(c.out)), c.expect) << c.out;
}

TEST(DbProbeTest, ChoosesTheFolderToScan) {
    const std::optional<QString> none;
    EXPECT_EQ(siblingScanDir(QStringLiteral("/data/app.db"), QStringLiteral("/x"), {}), QStringLiteral("/data"));
    EXPECT_EQ(siblingScanDir(QStringLiteral("/app.db"), none, {}), QStringLiteral("/"));
    EXPECT_EQ(siblingScanDir(QStringLiteral("app.db"), none, {}), QStringLiteral("/"));
    EXPECT_EQ(siblingScanDir(none, QStringLiteral("  /home/u  "), {QStringLiteral("/srv/a/x.db")}),
              QStringLiteral("/home/u"));
    EXPECT_EQ(siblingScanDir(none, QStringLiteral("   "), {QStringLiteral("/srv/a/x.db"), QStringLiteral("/b/y.db")}),
              QStringLiteral("/srv/a"));
    EXPECT_EQ(siblingScanDir(none, none, {}), std::nullopt);
}

TEST(DbProbeTest, ScanCommandQuotesTheFolder) {
    EXPECT_EQ(
        siblingDbsCommand(QStringLiteral("/srv/it's")),
        QStringLiteral(
            R"(for f in '/srv/it'\''s'/*; do [ -f "$f" ] && head -c 16 "$f" 2>/dev/null | grep -q "SQLite format 3" && printf '%s\n' "$f"; done)"));
    EXPECT_EQ(dbProbeCommand(),
              QStringLiteral("command -v mysql >/dev/null 2>&1 && echo mysql=yes || echo mysql=no; command -v mariadb "
                             ">/dev/null 2>&1 && echo mariadb=yes || echo mariadb=no; command -v psql >/dev/null 2>&1 "
                             "&& echo psql=yes || echo psql=no"));
}

}  // namespace
}  // namespace qo
