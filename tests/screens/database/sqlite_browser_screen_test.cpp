// The SQL browser as a user drives it: opening a file from the path field, tables and paging, the
// schema, free SQL with the write confirmation and its journal entry, server databases behind the
// credentials prompt, the narrow layout, and the SQL tab moving to another session's client.

#include "database_test_util.h"

#include "platform/secrets/secret_keys.h"
#include "platform/ssh/ssh_client.h"
#include "support/screenshot.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::byName;
using test::runTask;
using test::spin;
using test::waitUntil;

class SqliteBrowserScreenTest : public test::DatabaseScreenTest {
protected:
    // Types SQL and presses Run; returns the confirmation dialog when one opens.
    kit::ConfirmDialog *run(const QString &sql) {
        screen->queryField()->setPlainText(sql);
        click(QStringLiteral("Run"));
        kit::ConfirmDialog *dialog = nullptr;
        waitUntil([&] { return (dialog = qobject_cast<kit::ConfirmDialog *>(test::openDialog())) != nullptr; },
                  std::chrono::milliseconds(300));
        return dialog;
    }
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !screen->shownController()->busy() && test::openDialog() == nullptr; }));
        spin();
    }
};

TEST_F(SqliteBrowserScreenTest, WithoutTheSqlTabItAsksForAServer) {
    makeScreen();
    EXPECT_TRUE(test::hasLabel(host.get(), QStringLiteral("Connect to a server first.")));
}

TEST_F(SqliteBrowserScreenTest, OpensAFilePagesThroughATableAndShowsNullCells) {
    openSqlTab();
    makeScreen();
    EXPECT_FALSE(button(QStringLiteral("Recent"))->isEnabled()) << "no path remembered yet";
    openFile();
    EXPECT_TRUE(button(QStringLiteral("Recent"))->isEnabled());
    EXPECT_EQ(app->sqliteDbPaths().first(), QStringLiteral("/srv/app/app.db"));
    EXPECT_TRUE(test::hasLabel(host.get(), QStringLiteral("No results.")));
    clickTable(QStringLiteral("items"));
    EXPECT_EQ(screen->grid()->model()->rowCount(), 50);
    EXPECT_EQ(screen->grid()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("item 1"));
    EXPECT_EQ(cell(2, 1), QStringLiteral("NULL"));
    EXPECT_EQ(screen->grid()->model()->index(2, 1).data(Qt::ForegroundRole).value<QColor>(),
              kit::uiColors().onSurfaceDim);
    EXPECT_EQ(cell(1, 2), QStringLiteral("2.5"));
    EXPECT_TRUE(test::hasLabel(host.get(), QStringLiteral("1–50 / 120")));
    EXPECT_FALSE(button(QStringLiteral("Previous page"))->isEnabled());
    click(QStringLiteral("Next page"));
    ASSERT_TRUE(waitUntil([&] { return test::hasLabel(host.get(), QStringLiteral("51–100 / 120")); }));
    click(QStringLiteral("Next page"));
    ASSERT_TRUE(waitUntil([&] { return test::hasLabel(host.get(), QStringLiteral("101–120 / 120")); }));
    EXPECT_FALSE(button(QStringLiteral("Next page"))->isEnabled());

    click(QStringLiteral("Schema"));
    ASSERT_TRUE(waitUntil([&] { return screen->shownController()->showingSchema(); }));
    spin();
    EXPECT_NE(button(QStringLiteral("Rows")), nullptr);
    EXPECT_EQ(cell(1, 1), QStringLiteral("name"));

    clickTable(QStringLiteral("empty"));
    EXPECT_TRUE(test::hasLabel(host.get(), QStringLiteral("0")));
    EXPECT_TRUE(test::hasLabel(host.get(), QStringLiteral("No results.")));

    // The history rail shows a statement once it ran.
    click(QStringLiteral("History"));
    ASSERT_TRUE(waitUntil([&] { return test::hasLabel(host.get(), QStringLiteral("No queries run yet.")); }));
    screen->queryField()->setPlainText(QStringLiteral("SELECT 3 AS total"));
    click(QStringLiteral("Run"));
    EXPECT_TRUE(waitUntil([&] { return button(QStringLiteral("SELECT 3 AS total")) != nullptr; }));
}

TEST_F(SqliteBrowserScreenTest, PageLabels) {
    EXPECT_EQ(sqlPageLabel(50, 20, 70), QStringLiteral("51–70 / 70"));
    EXPECT_EQ(sqlPageLabel(0, 0, 0), QStringLiteral("0"));
    EXPECT_EQ(sqlPageLabel(0, 3, std::nullopt), QStringLiteral("1–3 / ?"));
}

TEST_F(SqliteBrowserScreenTest, WritesAreConfirmedAndJournalledOnceAfterTheyRan) {
    openSqlTab();
    makeScreen();
    openFile();
    const qsizetype before = lines().size();

    EXPECT_EQ(run(QStringLiteral("SELECT 3 AS total")), nullptr) << "a read runs without asking";
    settle();
    EXPECT_EQ(cell(0, 0), QStringLiteral("3"));
    EXPECT_FALSE(test::hasLabel(host.get(), QStringLiteral("1–50 / 120"))) << "no pager after a free query";

    kit::ConfirmDialog *ask = run(QStringLiteral("UPDATE items SET name = 'x'"));
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(
        ask->textLabel()->text().contains(QLatin1String("This modifies the database on the server. Continue?")));
    EXPECT_TRUE(ask->textLabel()->text().contains(QStringLiteral("u@h-a:22 · /srv/app/app.db")))
        << ask->textLabel()->text().toStdString();
    const qsizetype asked = lines().size();
    ask->cancelButton()->click();
    settle();
    EXPECT_EQ(lines().size(), asked) << "Cancel runs nothing";
    EXPECT_TRUE(journalOf().isEmpty());

    ask = run(QStringLiteral("UPDATE items SET name = 'x'"));
    ASSERT_NE(ask, nullptr);
    ask->primaryButton()->click();
    settle();
    ASSERT_TRUE(waitUntil([&] { return journalOf().size() == 1; }));
    EXPECT_EQ(journalOf(),
              QStringList{QStringLiteral("UPDATE items SET name = 'x' engine=sqlite,database=/srv/app/app.db")});

    ask = run(QStringLiteral("DELETE FROM syntax"));
    ASSERT_NE(ask, nullptr);
    ask->primaryButton()->click();
    settle();
    EXPECT_TRUE(test::hasLabel(host.get(), QStringLiteral("Error: near \"syntax\": syntax error")));
    spin(20);
    EXPECT_EQ(journalOf().size(), 1) << "a failed write is not journalled";
    EXPECT_GT(lines().size(), before);
}

TEST_F(SqliteBrowserScreenTest, ServerDatabasesBehindTheCredentialsPrompt) {
    openSqlTab();
    makeScreen();
    openFile();
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("PostgreSQL")) != nullptr; }));
    EXPECT_NE(button(QStringLiteral("MySQL/MariaDB")), nullptr);

    // A cancelled prompt opens nothing.
    click(QStringLiteral("PostgreSQL"));
    ASSERT_TRUE(waitUntil([&] { return test::hasLabel(host.get(), QStringLiteral("No databases.")); }));
    EXPECT_EQ(asked, QStringList{QStringLiteral("postgres/<none>")});

    answers = {DbCredentials{QStringLiteral("app"), password}};
    click(QStringLiteral("Refresh"));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("shop")) != nullptr; }));
    EXPECT_EQ(secrets->entries().value(SecretKeys::dbPassword(QStringLiteral("u@h-a:22"), QStringLiteral("postgres"))),
              password);
    click(QStringLiteral("shop"));
    ASSERT_TRUE(waitUntil([&] { return screen->shownController() != app->sqliteController(); }));
    spin();
    EXPECT_TRUE(test::showsTexts(host.get(), {QStringLiteral("PostgreSQL · shop"), QStringLiteral("u@h-a:22")}));
    EXPECT_TRUE(waitUntil([&] { return button(QStringLiteral("PostgreSQL")) != nullptr; }))
        << "the rail keeps the server chips";
    clickTable(QStringLiteral("orders"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("NULL"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("paid"));

    // Opening a file goes back to SQLite; the server controller keeps its database and credentials.
    SqliteController *pg = screen->shownController();
    openFile(QStringLiteral("/srv/app/cache.db"));
    EXPECT_EQ(screen->shownController(), app->sqliteController());
    EXPECT_EQ(screen->serverController(DbEngineKind::postgres), pg);
    EXPECT_EQ(pg->path(), QStringLiteral("shop"));
    EXPECT_TRUE(pg->credentials());
}

TEST_F(SqliteBrowserScreenTest, ACancelledPromptDoesNotCountAsOpened) {
    openSqlTab();
    makeScreen();
    screen->serverController(DbEngineKind::mysql)->setCredentials(DbCredentials{QStringLiteral("app"), password});
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("MySQL/MariaDB")) != nullptr; }));
    click(QStringLiteral("MySQL/MariaDB"));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("shop")) != nullptr; }));
    // The password changed on the server meanwhile; the prompt is cancelled.
    password = QStringLiteral("changed");
    click(QStringLiteral("shop"));
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    spin(20);
    EXPECT_EQ(screen->shownController(), app->sqliteController()) << "still on the SQLite files";
    EXPECT_EQ(asked, QStringList{QStringLiteral("mysql/<none>")});
}

TEST_F(SqliteBrowserScreenTest, NarrowWindowsGetTheToolsRowAndPages) {
    openSqlTab();
    makeScreen(SqliteBrowserScreen::kWideFrom);
    EXPECT_TRUE(screen->isWide());
    host->resize(SqliteBrowserScreen::kWideFrom - 1, 760);
    spin();
    EXPECT_FALSE(screen->isWide());
    EXPECT_TRUE(button(QStringLiteral("History"))->isVisible());
    openFile();
    screen->queryField()->setPlainText(QStringLiteral("SELECT 1"));
    click(QStringLiteral("Run"));
    ASSERT_TRUE(
        waitUntil([&] { return !storage->getSqlHistory(QStringLiteral("u@h-a:22|/srv/app/app.db")).isEmpty(); }));
    screen->queryField()->clear();
    // The history page fills the query field and goes back; nothing runs.
    click(QStringLiteral("History"));
    spin();
    const qsizetype commands = lines().size();
    QAbstractButton *entry = byName<QAbstractButton>(host.get(), QStringLiteral("SELECT 1"));
    ASSERT_NE(entry, nullptr);
    entry->click();
    spin();
    EXPECT_EQ(screen->queryField()->toPlainText(), QStringLiteral("SELECT 1"));
    EXPECT_EQ(lines().size(), commands);

    // The databases page opens another file beside this one and closes.
    QPointer<QWidget> page;
    click(QStringLiteral("Databases"));
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->inherits("qo::DatabasesScreen")) page = w;
        }
        return !page.isNull();
    }));
    QAbstractButton *other = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (other = byName<QAbstractButton>(page, QStringLiteral("/srv/app/cache.db"))) != nullptr; }));
    other->click();
    ASSERT_TRUE(waitUntil([&] { return app->sqliteController()->path() == QStringLiteral("/srv/app/cache.db"); }));
    EXPECT_TRUE(waitUntil([&] { return page.isNull() || !page->isVisible(); }));
    EXPECT_EQ(screen->pathField()->text(), QStringLiteral("/srv/app/cache.db"));
}

TEST_F(SqliteBrowserScreenTest, TheSqlTabMovingToAnotherClientDropsTheServerControllers) {
    openSqlTab();
    makeScreen();
    SqliteController *mysql = screen->serverController(DbEngineKind::mysql);
    mysql->setCredentials(DbCredentials{QStringLiteral("app"), password});
    runTask(mysql->openServer(QStringLiteral("shop")));
    screen->onOpenServer(mysql, QStringLiteral("shop"));
    EXPECT_EQ(screen->shownController(), mysql);
    app->openSqlite(std::make_shared<SshClient>());
    spin();
    EXPECT_EQ(screen->shownController(), app->sqliteController());
    EXPECT_NE(screen->serverController(DbEngineKind::mysql), nullptr);
    EXPECT_EQ(screen->serverController(DbEngineKind::mysql)->client(), app->sqliteController()->client())
        << "made anew on the new client";
}

}  // namespace
}  // namespace qo
