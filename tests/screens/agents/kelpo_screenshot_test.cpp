// The agent panel, the agent sheet, the start dialog and the live pane with realistic data,
// rendered on Xvfb for people to look at.

#include "screens/agents/kelpo_live_pane.h"
#include "screens/agents/kelpo_panel_screen.h"

#include "kelpo_test_util.h"
#include "screens/screen_test_util.h"
#include "screens/screenshot_fixture.h"

#include "support/screenshot.h"

#include "screens/screen_parts.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace qo {
namespace {

using test::agentJson;
using test::agentListReply;
using test::byText;
using test::snapshotReply;
using test::spin;
using test::waitUntil;

class KelpoScreenshotTest : public test::ScreenshotFixture<test::ScreenTest> {
protected:
    KelpoPanelScreen *openPanel() {
        const QStringList agents{agentJson("working", "%1", "api-refactor"), agentJson("blocked", "%2", "db-migration"),
                                 agentJson("idle", "%3", "docs-writer"), agentJson("done", "%4", "test-fixer"),
                                 agentJson("blocked", "%5", "")};
        tool.replies[KelpoCommands::snapshot()] = snapshotReply(
            20,
            QStringLiteral(
                R"({"workspace_id":"w1","label":"backend","number":1,"focused":true},)"
                R"({"workspace_id":"w2","label":"frontend","number":2},{"workspace_id":"w3","label":"","number":3})"),
            agents);
        tool.replies[KelpoCommands::listAgents()] = agentListReply(agents);
        tool.replies[KelpoCommands::prompt(QStringLiteral("docs-writer"), QStringLiteral("x"))] =
            QStringLiteral(R"({"error":{"message":"pane %3 is not accepting input"}})");
        control = std::make_shared<KelpoControl>(tool.run(), KelpoControl::kTimeout, tool.clock);
        auto *panel = new KelpoPanelScreen(control, QStringLiteral("srv"), {}, app.get(), tool.clock);
        show(panel);
        host->resize(760, 620);
        EXPECT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
        return panel;
    }

    // The visible dialog of that name anywhere in the application.
    static QDialog *dialogNamed(const char *name) {
        for (QWidget *w : QApplication::allWidgets()) {
            auto *d = qobject_cast<QDialog *>(w);
            if (d && d->isVisible() && d->objectName() == QString::fromLatin1(name)) return d;
        }
        return nullptr;
    }
    QDialog *openSheet(KelpoPanelScreen *panel, const QString &target) {
        for (QPushButton *row : panel->findChildren<QPushButton *>(QStringLiteral("kelpo-agent-row"))) {
            if (row->accessibleName() == target) row->click();
        }
        QDialog *sheet = nullptr;
        waitUntil([&] { return (sheet = dialogNamed("kelpo-agent-sheet")); });
        return sheet;
    }

    test::ScriptedKelpo tool;
    std::shared_ptr<KelpoControl> control;
};

TEST_F(KelpoScreenshotTest, PanelWithWorkspacesBandsAndBlockedAgentsFirst) {
    QO_RUN_UNDER_XVFB();
    KelpoPanelScreen *panel = openPanel();
    // A failed answer fills the error band with the tool's message.
    QDialog *sheet = openSheet(panel, QStringLiteral("docs-writer"));
    ASSERT_TRUE(sheet);
    sheet->findChild<QPlainTextEdit *>(QStringLiteral("kelpo-answer"))->setPlainText(QStringLiteral("x"));
    byText(sheet, QStringLiteral("Respond"))->click();
    ASSERT_TRUE(waitUntil([&] { return panel->error().has_value(); }));
    spin(20);
    EXPECT_TRUE(test::showsTexts(
        host.get(), {QStringLiteral("Agents"), QStringLiteral("backend"), QStringLiteral("frontend"),
                     QStringLiteral("#3"), QStringLiteral("New workspace"), QStringLiteral("An agent needs you"),
                     QStringLiteral("pane %3 is not accepting input"), QStringLiteral("db-migration"),
                     QStringLiteral("BLOCKED"), QStringLiteral("WORKING"), QStringLiteral("DONE")}));
    EXPECT_TRUE(test::showsTexts(
        host.get(), {QStringLiteral("the kelpo server uses a different protocol version; some things may not work")}));
    // Blocked agents come first.
    const auto rows = panel->findChildren<QPushButton *>(QStringLiteral("kelpo-agent-row"));
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("db-migration"));
    EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("%5"));
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("kelpo_panel")).isEmpty());
}

TEST_F(KelpoScreenshotTest, AgentSheet) {
    QO_RUN_UNDER_XVFB();
    KelpoPanelScreen *panel = openPanel();
    QDialog *sheet = openSheet(panel, QStringLiteral("db-migration"));
    ASSERT_TRUE(sheet);
    sheet->findChild<QPlainTextEdit *>(QStringLiteral("kelpo-answer"))
        ->setPlainText(QStringLiteral("Yes, run the migration on staging first."));
    spin(20);
    EXPECT_TRUE(test::showsTexts(
        sheet, {QStringLiteral("db-migration"), QStringLiteral("Respond"), QStringLiteral("Send keys"),
                QStringLiteral("Enter"), QStringLiteral("Ctrl-C"), QStringLiteral("Esc"), QStringLiteral("Tab"),
                QStringLiteral("Start agent"), QStringLiteral("Open live"), QStringLiteral("Stop")}));
    EXPECT_TRUE(test::buttonEnabled(sheet, QStringLiteral("Stop")));
    EXPECT_FALSE(test::saveScreenshotWithDialogs(host.get(), QStringLiteral("kelpo_agent_sheet")).isEmpty());
    sheet->reject();
}

TEST_F(KelpoScreenshotTest, StartAgentDialog) {
    QO_RUN_UNDER_XVFB();
    KelpoPanelScreen *panel = openPanel();
    launchGuarded(
        panel->startAgentFlow(KelpoAgent{KelpoAgentStatus::idle, QStringLiteral("%3"), QStringLiteral("docs-writer")}),
        QStringLiteral("test"));
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = dialogNamed("kelpo-start-dialog")); }));
    dialog->findChild<QLineEdit *>(QStringLiteral("kelpo-start-name"))->setText(QStringLiteral("changelog-bot"));
    byText(dialog, QStringLiteral("Confirm"))->click();
    spin(20);
    EXPECT_TRUE(test::showsTexts(
        dialog, {QStringLiteral("Start agent"), QStringLiteral("Name"), QStringLiteral("Kind"), QStringLiteral("Pane"),
                 QStringLiteral("%3"), QStringLiteral("Name, kind and pane are required")}));
    EXPECT_FALSE(test::saveScreenshotWithDialogs(host.get(), QStringLiteral("kelpo_start_dialog")).isEmpty());
    dialog->reject();
}

TEST_F(KelpoScreenshotTest, LivePaneShowingFrames) {
    QO_RUN_UNDER_XVFB();
    QStringList lines;
    auto *pane = new KelpoLivePane([&](const QString &line) { lines << line; }, [] {});
    show(pane);
    host->resize(900, 560);
    spin(10);
    pane->showFrame(
        "\x1b[2J\x1b[H\x1b[1;36m\xe2\x97\x8f api-refactor\x1b[0m  \x1b[2m(claude \xc2\xb7 pane %1)\x1b[0m\r\n\r\n"
        "\x1b[1m> Refactor the session handlers to share one retry policy\x1b[0m\r\n\r\n"
        "  \x1b[32m\xe2\x9c\x93\x1b[0m Read src/session/handlers.rs\r\n"
        "  \x1b[32m\xe2\x9c\x93\x1b[0m Edited src/session/retry.rs \x1b[32m+48\x1b[0m \x1b[31m-112\x1b[0m\r\n"
        "  \x1b[33m\xe2\x97\x8b\x1b[0m Running cargo test -p session\r\n\r\n"
        "    \x1b[32mtest retry::backs_off_exponentially ... ok\x1b[0m\r\n"
        "    \x1b[32mtest retry::gives_up_after_five ... ok\x1b[0m\r\n"
        "    \x1b[31mtest handlers::reconnects_once ... FAILED\x1b[0m\r\n\r\n"
        "\x1b[7m esc to interrupt \x1b[0m");
    spin(20);
    EXPECT_TRUE(pane->terminal()->bufferText().contains(QStringLiteral("Refactor the session handlers")));
    EXPECT_TRUE(pane->terminal()->bufferText().contains(QStringLiteral("reconnects_once ... FAILED")));
    EXPECT_FALSE(lines.filter(QStringLiteral("terminal.resize")).isEmpty());
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("kelpo_live_pane")).isEmpty());
}

}  // namespace
}  // namespace qo
