// The SQL browser with realistic data, rendered on Xvfb for people to look at: a page of a table with
// NULL cells beside the files rail, a PostgreSQL database in server mode, the credentials dialog, the
// write confirmation, the history and snippet rails, and the narrow layout.

#include "database_test_util.h"

#include "../screenshot_fixture.h"
#include "screens/screen_parts.h"
#include "support/screenshot.h"
#include "widgets/kit/confirm_dialog.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::byName;
using test::runTask;
using test::spin;
using test::waitUntil;

class DatabaseScreenshotTest : public test::ScreenshotFixture<test::DatabaseScreenTest> {
protected:
    void shoot(const QString &name, const QStringList &mustShow, bool dialogs = false) {
        spin(20);
        EXPECT_TRUE(test::showsTexts(host.get(), mustShow)) << name.toStdString();
        const QString path =
            dialogs ? test::saveScreenshotWithDialogs(host.get(), name) : test::saveScreenshot(host.get(), name);
        EXPECT_FALSE(path.isEmpty()) << name.toStdString();
    }
    void prepare(int width = 1180) {
        openSqlTab();
        makeScreen(width);
        openFile();
        ASSERT_TRUE(waitUntil([&] { return !app->sqliteController()->siblings().isEmpty(); }));
        QAbstractButton *items = button(QStringLiteral("items"));
        ASSERT_NE(items, nullptr);
        items->click();
        ASSERT_TRUE(waitUntil([&] { return screen->grid()->model()->rowCount() == 50; }));
        spin();
    }
};

TEST_F(DatabaseScreenshotTest, PageWithNullCells) {
    QO_RUN_UNDER_XVFB();
    prepare();
    shoot(QStringLiteral("sql_page_null_cells"),
          {QStringLiteral("items"), QStringLiteral("NULL"), QStringLiteral("1–50 / 120"), QStringLiteral("app.db"),
           QStringLiteral("cache.db"), QStringLiteral("Databases in this folder")});
}

TEST_F(DatabaseScreenshotTest, ServerModeAndCredentials) {
    QO_RUN_UNDER_XVFB();
    prepare();
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("PostgreSQL")) != nullptr; }));
    // The real dialog, shown over the browser, with the stored password prefilled.
    std::optional<DbCredentials> typed;
    launchGuarded(
        [](QWidget *where, std::optional<DbCredentials> *out) -> QCoro::Task<void> {
            auto asking = askDbCredentials(where, DbEngineKind::postgres, QStringLiteral("stored"));
            *out = co_await std::move(asking);
        }(screen, &typed),
        QStringLiteral("test"));
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = test::openDialog()) != nullptr; }));
    auto *user = dialog->findChild<QLineEdit *>(QStringLiteral("db-creds-user"));
    user->setText(QStringLiteral("app"));
    spin(20);
    EXPECT_TRUE(test::showsTexts(
        dialog, {QStringLiteral("Database credentials"), QStringLiteral("PostgreSQL"), QStringLiteral("Connect")}));
    EXPECT_TRUE(test::saveScreenshotWithDialogs(host.get(), QStringLiteral("sql_credentials")).size() > 0);
    dialog->findChild<QPushButton *>(QStringLiteral("db-creds-connect"))->click();
    ASSERT_TRUE(waitUntil([&] { return typed.has_value(); }));
    EXPECT_EQ(typed->user, QStringLiteral("app"));
    EXPECT_EQ(typed->password, QStringLiteral("stored"));

    answers = {DbCredentials{QStringLiteral("app"), password}};
    click(QStringLiteral("PostgreSQL"));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("shop")) != nullptr; }));
    click(QStringLiteral("shop"));
    ASSERT_TRUE(waitUntil([&] { return screen->shownController() != app->sqliteController(); }));
    clickTable(QStringLiteral("orders"));
    shoot(QStringLiteral("sql_server_mode"), {QStringLiteral("PostgreSQL · shop"), QStringLiteral("u@h-a:22"),
                                              QStringLiteral("orders"), QStringLiteral("paid")});
}

TEST_F(DatabaseScreenshotTest, WriteConfirmation) {
    QO_RUN_UNDER_XVFB();
    prepare();
    screen->queryField()->setPlainText(QStringLiteral("UPDATE items SET price = price * 1.1 WHERE id < 10"));
    click(QStringLiteral("Run"));
    kit::ConfirmDialog *dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = qobject_cast<kit::ConfirmDialog *>(test::openDialog())) != nullptr; }));
    spin(20);
    EXPECT_TRUE(test::showsTexts(
        dialog, {QStringLiteral("Run write statement?"), QStringLiteral("u@h-a:22 · /srv/app/app.db")}));
    EXPECT_TRUE(test::saveScreenshotWithDialogs(host.get(), QStringLiteral("sql_write_confirmation")).size() > 0);
    dialog->cancelButton()->click();
    spin();
}

TEST_F(DatabaseScreenshotTest, HistoryAndSnippetRails) {
    QO_RUN_UNDER_XVFB();
    prepare();
    const QString key = QStringLiteral("u@h-a:22|/srv/app/app.db");
    runTask(storage->addSqlHistory(
        key, QStringLiteral("SELECT name, price FROM items WHERE price > 100 ORDER BY price DESC")));
    clock.advance(3 * 60'000);
    runTask(storage->addSqlHistory(key, QStringLiteral("SELECT COUNT(*) FROM items")));
    runTask(
        storage->saveSqlSnippet({QStringLiteral("s1"), QStringLiteral("Largest tables"),
                                 QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), std::nullopt}));
    runTask(storage->saveSqlSnippet(
        {QStringLiteral("s2"), QStringLiteral("Integrity"), QStringLiteral("PRAGMA integrity_check"), std::nullopt}));
    click(QStringLiteral("History"));
    ASSERT_TRUE(waitUntil([&] { return test::hasLabel(host.get(), QStringLiteral("Query history")); }));
    shoot(QStringLiteral("sql_rail_history"),
          {QStringLiteral("Query history"), QStringLiteral("SELECT COUNT(*) FROM items"), QStringLiteral("3 min ago"),
           QStringLiteral("Clear history")});
    click(QStringLiteral("Snippets"));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("Integrity")) != nullptr; }));
    shoot(QStringLiteral("sql_rail_snippets"), {QStringLiteral("Largest tables"), QStringLiteral("Integrity")});
    click(QStringLiteral("Close"));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("expand")) != nullptr; }));
    shoot(QStringLiteral("sql_rail_collapsed"), {QStringLiteral("items")});
}

TEST_F(DatabaseScreenshotTest, NarrowLayout) {
    QO_RUN_UNDER_XVFB();
    prepare(SqliteBrowserScreen::kWideFrom - 100);
    EXPECT_FALSE(screen->isWide());
    shoot(QStringLiteral("sql_narrow"),
          {QStringLiteral("Databases"), QStringLiteral("History"), QStringLiteral("Snippets"), QStringLiteral("NULL")});
    click(QStringLiteral("Databases"));
    ASSERT_TRUE(waitUntil([&] { return test::hasLabel(host.get(), QStringLiteral("Databases in this folder")); }));
    shoot(QStringLiteral("sql_narrow_databases"), {QStringLiteral("Source"), QStringLiteral("cache.db")});
}

}  // namespace
}  // namespace qo
