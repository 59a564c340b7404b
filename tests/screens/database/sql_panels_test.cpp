// The history and snippet panels: ages in words, the snippets of each engine, the snippet dialog
// ignoring blank input and saving trimmed text for its engine, and clearing the history.

#include "database_test_util.h"

#include "screens/database/sql_panels.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::byName;
using test::runTask;
using test::spin;
using test::waitUntil;

class SqlPanelsTest : public test::DatabaseScreenTest {};

TEST_F(SqlPanelsTest, AgesInWords) {
    const qint64 now = 10'000'000'000;
    const struct {
        qint64 age;
        const char *text;
    } cases[] = {{59'000, "just now"},   {-5'000, "just now"},     {60'000, "1 min ago"},  {3'599'000, "59 min ago"},
                 {3'600'000, "1 h ago"}, {86'340'000, "23 h ago"}, {86'400'000, "1 d ago"}};
    for (const auto &c : cases) EXPECT_EQ(sqlRelativeTime(now - c.age, now), QString::fromUtf8(c.text)) << c.age;
}

TEST_F(SqlPanelsTest, SnippetsOfEachEngine) {
    const QList<SqlSnippet> all{{"1", "a", "SELECT 1", std::nullopt},
                                {"2", "b", "SELECT 2", QStringLiteral("mysql")},
                                {"3", "c", "SELECT 3", QStringLiteral("postgres")},
                                {"4", "d", "SELECT 4", QStringLiteral("oracle")},
                                {"5", "e", "SELECT 5", QStringLiteral("sqlite")}};
    const auto ids = [&all](DbEngineKind kind) {
        QStringList out;
        for (const SqlSnippet &s : snippetsForEngine(all, kind)) out << s.id;
        return out;
    };
    EXPECT_EQ(ids(DbEngineKind::sqlite), QStringList({"1", "5"}));
    EXPECT_EQ(ids(DbEngineKind::mysql), QStringList{"2"});
    EXPECT_EQ(ids(DbEngineKind::postgres), QStringList{"3"});
}

TEST_F(SqlPanelsTest, TheSnippetDialogSavesTrimmedTextForItsEngine) {
    QList<SqlSnippet> saved;
    SqlSnippetActions actions;
    actions.onSave = [&saved](SqlSnippet s) -> QCoro::Task<void> {
        saved << s;
        co_return;
    };
    auto *panel = new SqlSnippetsPanel({}, DbEngineKind::mysql, actions);
    show(panel);
    EXPECT_TRUE(test::hasLabel(host.get(), QStringLiteral("No snippets saved yet.")));
    click(QStringLiteral("Save snippet"));
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = test::openDialog()) != nullptr; }));
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("snippet-name"));
    auto *sql = dialog->findChild<QPlainTextEdit *>(QStringLiteral("snippet-sql"));
    auto *save = dialog->findChild<QPushButton *>(QStringLiteral("save-snippet"));
    name->setText(QStringLiteral("   "));
    sql->setPlainText(QStringLiteral("SELECT 1"));
    save->click();
    spin();
    EXPECT_TRUE(dialog->isVisible()) << "a blank name saves nothing";
    EXPECT_TRUE(saved.isEmpty());
    name->setText(QStringLiteral("  counts "));
    sql->setPlainText(QStringLiteral("\n  SELECT COUNT(*) FROM orders;  \n"));
    save->click();
    ASSERT_TRUE(waitUntil([&] { return test::openDialog() == nullptr; }));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().name, QStringLiteral("counts"));
    EXPECT_EQ(saved.first().sql, QStringLiteral("SELECT COUNT(*) FROM orders;"));
    EXPECT_EQ(saved.first().engine, QStringLiteral("mysql"));
    EXPECT_EQ(saved.first().id.size(), 36);
}

TEST_F(SqlPanelsTest, SnippetsSavedInTheBrowserAreListedForTheirEngineOnly) {
    openSqlTab();
    makeScreen();
    runTask(storage->saveSqlSnippet(
        {QStringLiteral("s1"), QStringLiteral("sqlite one"), QStringLiteral("SELECT 1"), std::nullopt}));
    runTask(storage->saveSqlSnippet({QStringLiteral("m1"), QStringLiteral("maria one"),
                                     QStringLiteral("SHOW PROCESSLIST"), QStringLiteral("mysql")}));
    click(QStringLiteral("Snippets"));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("sqlite one")) != nullptr; }));
    EXPECT_EQ(button(QStringLiteral("maria one")), nullptr);
    click(QStringLiteral("sqlite one"));
    EXPECT_EQ(screen->queryField()->toPlainText(), QStringLiteral("SELECT 1"));
    SqliteController *mysql = screen->serverController(DbEngineKind::mysql);
    mysql->setCredentials(DbCredentials{QStringLiteral("app"), password});
    runTask(mysql->openServer(QStringLiteral("shop")));
    screen->onOpenServer(mysql, QStringLiteral("shop"));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("maria one")) != nullptr; }));
    EXPECT_EQ(button(QStringLiteral("sqlite one")), nullptr);
}

TEST_F(SqlPanelsTest, ClearingTheHistoryAsksFirst) {
    bool cleared = false;
    SqlHistoryActions actions;
    actions.onClear = [&cleared]() -> QCoro::Task<void> {
        cleared = true;
        co_return;
    };
    auto *panel = new SqlHistoryPanel({{QStringLiteral("SELECT 1"), clock.nowUtc().millisecondsSinceEpoch() - 120'000}},
                                      actions, &clock);
    show(panel);
    EXPECT_TRUE(test::hasLabel(host.get(), QStringLiteral("2 min ago")));
    test::byText(host.get(), QStringLiteral("Clear history"))->click();
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = test::openDialog()) != nullptr; }));
    test::byText(dialog, QStringLiteral("Cancel"))->click();
    spin();
    EXPECT_FALSE(cleared);
    test::byText(host.get(), QStringLiteral("Clear history"))->click();
    ASSERT_TRUE(waitUntil([&] { return (dialog = test::openDialog()) != nullptr; }));
    test::byText(dialog, QStringLiteral("Clear history"))->click();
    ASSERT_TRUE(waitUntil([&] { return cleared; }));

    auto *empty = new SqlHistoryPanel({}, actions, &clock);
    show(empty);
    EXPECT_TRUE(test::hasLabel(host.get(), QStringLiteral("No queries run yet.")));
    EXPECT_EQ(test::byText(host.get(), QStringLiteral("Clear history")), nullptr);
}

}  // namespace
}  // namespace qo
