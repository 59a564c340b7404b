#pragma once

// The SQL browser's screens over an AppState whose SQL tab answers from a stand-in server.

#include "screens/database/sqlite_browser_screen.h"

#include "../../services/db/db_test_util.h"
#include "../screen_test_util.h"

#include "platform/secrets/secrets_store.h"
#include "services/storage/notes_store.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace qo::test {

// A server with a SQLite file holding "items" (120 rows, every third name NULL) and "empty", a
// MariaDB and a PostgreSQL with a database "shop"; rejected logins until `password` is typed.
inline ExecOutput fakeServerAnswer(const DbCommand &cmd, const QString &password) {
    const QString &line = cmd.line;
    if (line == QLatin1String("which sqlite3")) return {QStringLiteral("/usr/bin/sqlite3\n"), {}};
    if (line.startsWith(QLatin1String("command -v mysql")))
        return {QStringLiteral("mysql=no\nmariadb=yes\npsql=yes\n"), {}};
    if (line.startsWith(QLatin1String("for f in"))) return {QStringLiteral("/srv/app/app.db\n/srv/app/cache.db\n"), {}};
    if (line.startsWith(QLatin1String("sqlite3"))) {
        if (line.contains(QLatin1String("sqlite_master")))
            return {QStringLiteral(R"([{"name":"empty"},{"name":"items"}])"), {}};
        if (line.contains(QLatin1String("COUNT(*)"))) {
            return {line.contains(QLatin1String("\"items\"")) ? QStringLiteral(R"([{"n":120}])")
                                                              : QStringLiteral(R"([{"n":0}])"),
                    {}};
        }
        if (line.contains(QLatin1String("PRAGMA table_info"))) {
            return {QStringLiteral(R"([{"cid":0,"name":"id","type":"INTEGER","notnull":0,"dflt_value":null,"pk":1},)"
                                   R"({"cid":1,"name":"name","type":"TEXT","notnull":0,"dflt_value":null,"pk":0}])"),
                    {}};
        }
        if (line.contains(QLatin1String("syntax"))) return {{}, QStringLiteral("Error: near \"syntax\": syntax error")};
        const qsizetype at = line.indexOf(QLatin1String("OFFSET "));
        if (at >= 0 && !line.contains(QLatin1String("\"items\""))) return {};
        if (at >= 0) {
            const int offset = line.mid(at + 7).section(QLatin1Char(';'), 0, 0).toInt();
            QStringList rows;
            for (int i = offset + 1; i <= std::min(120, offset + 50); ++i) {
                rows << (i % 3 == 0 ? QStringLiteral(R"({"id":%1,"name":null,"price":%2})").arg(i).arg(i * 1.25)
                                    : QStringLiteral(R"({"id":%1,"name":"item %1","price":%2})").arg(i).arg(i * 1.25));
            }
            return {QLatin1Char('[') + rows.join(QLatin1Char(',')) + QLatin1Char(']'), {}};
        }
        if (line.contains(QLatin1String("SELECT"))) return {QStringLiteral(R"([{"total":3}])"), {}};
        return {};
    }
    const bool mysql = line.contains(QLatin1String("mariadb -B")) || line.contains(QLatin1String("mysql -B"));
    if (cmd.input != (password + QLatin1Char('\n')).toUtf8()) {
        if (mysql)
            return {
                {},
                QStringLiteral("ERROR 1045 (28000): Access denied for user 'app'@'localhost' (using password: YES)")};
        return {{}, QStringLiteral("psql: error: FATAL:  password authentication failed for user \"app\"")};
    }
    if (line.contains(QLatin1String("SHOW DATABASES")))
        return {QStringLiteral("Database\ninformation_schema\nshop\n"), {}};
    if (line.contains(QLatin1String("pg_database"))) return {QStringLiteral("datname\npostgres\nshop\n"), {}};
    if (line.contains(QLatin1String("SHOW TABLES"))) return {QStringLiteral("Tables_in_shop\norders\n"), {}};
    if (line.contains(QLatin1String("information_schema.tables"))) return {QStringLiteral("table_name\norders\n"), {}};
    if (line.contains(QLatin1String("COUNT(*)")))
        return {mysql ? QStringLiteral("n\n2\n") : QStringLiteral("n\n2\n"), {}};
    if (line.contains(QLatin1String("OFFSET"))) {
        return {mysql ? QStringLiteral("id\tnote\n1\tNULL\n2\tpaid\n") : QStringLiteral("id,note\n1,\\N\n2,paid\n"),
                {}};
    }
    return {};
}

class DatabaseScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        server.setHandler([this](const DbCommand &cmd) { return fakeServerAnswer(cmd, password); });
    }
    void TearDown() override {
        screen = nullptr;
        ScreenTest::TearDown();
        waitUntil([this] { return server.unfinished() == 0; });
    }

    // The SQL tab open on a connected session, its commands answered by the stand-in.
    void openSqlTab() {
        connectedTab(QStringLiteral("a"));
        app->openSqlite(nullptr);
        app->sqliteController()->setExecFunction(server.function());
    }

    SqliteBrowserScreen *makeScreen(int width = 1100) {
        SqliteBrowserOptions options;
        options.embedded = true;
        options.asker = [this](QWidget *, DbEngineKind kind,
                               std::optional<QString> stored) -> QCoro::Task<std::optional<DbCredentials>> {
            asked << dbEngineKindName(kind) + QLatin1Char('/') + stored.value_or(QStringLiteral("<none>"));
            co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
        options.serverControllerMade = [this](SqliteController &c) { c.setExecFunction(server.function()); };
        options.clock = &clock;
        screen = new SqliteBrowserScreen(*app, options);
        show(screen);
        host->resize(width, 760);
        spin();
        return screen;
    }

    void openFile(const QString &path = QStringLiteral("/srv/app/app.db")) {
        screen->pathField()->setText(path);
        QTest::keyClick(screen->pathField(), Qt::Key_Return);
        ASSERT_TRUE(
            waitUntil([&] { return app->sqliteController()->path() == path && !app->sqliteController()->busy(); }));
        spin();
    }

    // The visible button a user knows by this name (hidden rails and stale panels do not count).
    QAbstractButton *button(const QString &name) const {
        for (QAbstractButton *b : host->findChildren<QAbstractButton *>()) {
            if ((b->accessibleName() == name || b->text() == name) && b->isVisibleTo(host.get())) return b;
        }
        return nullptr;
    }
    // Clicks the visible button of that name once it shows.
    void click(const QString &name) {
        QAbstractButton *b = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (b = button(name)) != nullptr; })) << name.toStdString();
        b->click();
    }
    void clickTable(const QString &name) {
        QAbstractButton *chip = nullptr;
        // New chips show once the event loop ran.
        ASSERT_TRUE(waitUntil([&] { return (chip = button(name)) != nullptr; })) << name.toStdString();
        chip->click();
        ASSERT_TRUE(waitUntil([&] { return !screen->shownController()->busy(); }));
        spin();
    }
    QStringList lines() const { return server.lines(); }
    QString cell(int row, int column) const { return screen->grid()->model()->index(row, column).data().toString(); }
    QStringList journalOf() const {
        QStringList out;
        for (const JournalEntry &e : storage->notes().journal(JournalScope::all(), JournalGroupSet::all())) {
            if (e.kind != JournalKind::sqlWrite) continue;
            QStringList meta;
            for (const auto &[k, v] : e.meta) meta << k + QLatin1Char('=') + v;
            out << e.text + QLatin1Char(' ') + meta.join(QLatin1Char(','));
        }
        return out;
    }

    FakeDbServer server;
    QString password = QStringLiteral("s3cret");
    QList<std::optional<DbCredentials>> answers;
    QStringList asked;
    SqliteBrowserScreen *screen = nullptr;
};

}  // namespace qo::test
