// The agent panel against a scripted tool: loading, the list order and badge, the bands, polling,
// workspaces, the agent sheet and its dialogs, and the journal.

#include "screens/agents/kelpo_panel_screen.h"

#include "kelpo_test_util.h"
#include "screens/screen_test_util.h"

#include "screens/agents/kelpo_agent_list.h"
#include "support/launch_task.h"
#include "widgets/kit/confirm_dialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using test::agentJson;
using test::agentListReply;
using test::byText;
using test::hasLabel;
using test::snapshotReply;
using test::spin;
using test::waitUntil;

const QString kWorkspaces = QStringLiteral(
    R"({"workspace_id":"w1","label":"api <b>x</b>","number":1,"focused":true},{"workspace_id":"w3","label":"","number":3})");

class KelpoPanelTest : public test::ScreenTest {
protected:
    void SetUp() override {
        test::ScreenTest::SetUp();
        tool.replies[KelpoCommands::snapshot()] =
            snapshotReply(21, kWorkspaces,
                          {agentJson("idle", "p1", "alpha"), agentJson("blocked", "p2", "beta"),
                           agentJson("working", "p3", "gamma"), agentJson("blocked", "p4", "")});
        tool.replies[KelpoCommands::listAgents()] = agentListReply({agentJson("idle", "p1", "alpha")});
        baseline = journal().size();
    }

    // This test's journal entries of a kind, oldest first (the storage outlives a test).
    QList<JournalEntry> journalled(JournalKind kind) const {
        QList<JournalEntry> out;
        const QList<JournalEntry> all = journal();  // newest first
        for (qsizetype i = 0; i < all.size() - baseline; ++i) {
            if (all[i].kind == kind) out.prepend(all[i]);
        }
        return out;
    }

    KelpoPanelScreen *open() {
        control = std::make_shared<KelpoControl>(tool.run(), KelpoControl::kTimeout, tool.clock);
        panel = new KelpoPanelScreen(
            control, QStringLiteral("srv"), [this](const KelpoAgent &a) { opened << a; }, app.get(), tool.clock);
        show(panel);
        return panel;
    }

    // Each row as "target STATUS".
    QStringList rows() const {
        QStringList out;
        for (QPushButton *row : panel->findChildren<QPushButton *>(QStringLiteral("kelpo-agent-row"))) {
            if (!row->isVisibleTo(panel)) continue;
            out << row->accessibleName() + QLatin1Char(' ') +
                       row->findChild<QLabel *>(QStringLiteral("kelpo-status-chip"))->text();
        }
        return out;
    }
    QPushButton *row(const QString &target) const {
        for (QPushButton *r : panel->findChildren<QPushButton *>(QStringLiteral("kelpo-agent-row"))) {
            if (r->accessibleName() == target && r->isVisibleTo(panel)) return r;
        }
        return nullptr;
    }
    bool shown(const char *name) const {
        auto *w = panel->findChild<QWidget *>(QString::fromLatin1(name));
        return w && w->isVisibleTo(panel);
    }
    bool spinning() const {
        auto *busy = panel->findChild<QWidget *>(QStringLiteral("busy"));
        return busy && busy->isVisibleTo(panel);
    }
    QStringList chips() const {
        QStringList out;
        for (QWidget *chip : panel->findChildren<QWidget *>(QStringLiteral("kelpo-workspace-chip"))) {
            if (!chip->isVisibleTo(panel)) continue;
            QString text = chip->findChild<QLabel *>(QStringLiteral("kelpo-workspace-label"))->text();
            if (chip->findChild<QLabel *>(QStringLiteral("kelpo-workspace-focused")))
                text.prepend(QStringLiteral("• "));
            out << text;
        }
        return out;
    }
    QDialog *waitDialog(const char *name) {
        QDialog *found = nullptr;
        waitUntil([&] {
            found = test::openDialog();
            return found && found->objectName() == QString::fromLatin1(name);
        });
        return found && found->objectName() == QString::fromLatin1(name) ? found : nullptr;
    }
    // The confirmation shown now, or none.
    static kit::ConfirmDialog *confirmation() {
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *d = qobject_cast<kit::ConfirmDialog *>(w); d && d->isVisible()) return d;
        }
        return nullptr;
    }
    // The sheet of a row, opened by clicking it.
    QDialog *openSheet(const QString &target) {
        QPushButton *r = row(target);
        EXPECT_TRUE(r) << target.toStdString();
        if (!r) return nullptr;
        r->click();
        return waitDialog("kelpo-agent-sheet");
    }
    void tick() {
        tool.clock.advance(KelpoPanelScreen::kPollInterval);
        spin();
    }

    test::ScriptedKelpo tool;
    std::shared_ptr<KelpoControl> control;
    KelpoPanelScreen *panel = nullptr;
    QList<KelpoAgent> opened;
    qsizetype baseline = 0;
};

TEST_F(KelpoPanelTest, ShowsASpinnerThenWorkspacesAndBlockedAgentsFirst) {
    tool.delays[KelpoCommands::snapshot()] = std::chrono::seconds(1);
    open();
    EXPECT_TRUE(spinning());
    tool.clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    spin();
    EXPECT_FALSE(spinning());
    EXPECT_EQ(rows(), QStringList({QStringLiteral("beta BLOCKED"), QStringLiteral("p4 BLOCKED"),
                                   QStringLiteral("alpha IDLE"), QStringLiteral("gamma WORKING")}));
    EXPECT_TRUE(shown("kelpo-needs-you"));
    EXPECT_TRUE(hasLabel(panel, QStringLiteral("An agent needs you")));
    EXPECT_FALSE(shown("kelpo-protocol-band"));
    // Labels from the tool are plain text; an empty label shows its number.
    EXPECT_EQ(chips(), QStringList({QStringLiteral("• api <b>x</b>"), QStringLiteral("#3")}));
    for (QLabel *l : panel->findChildren<QLabel *>(QStringLiteral("kelpo-workspace-label"))) {
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
    }

    // The next poll has nobody blocked: the badge goes.
    tick();
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{QStringLiteral("alpha IDLE")}; }));
    EXPECT_FALSE(shown("kelpo-needs-you"));
    EXPECT_EQ(tool.count(KelpoCommands::listAgents()), 1);
}

TEST_F(KelpoPanelTest, AnUnreachableToolOffersRetryAndPollingShowsAgentsWhenItAnswers) {
    tool.replies[KelpoCommands::snapshot()] = std::nullopt;
    tool.replies[KelpoCommands::listAgents()] = std::nullopt;
    open();
    ASSERT_TRUE(waitUntil([&] { return hasLabel(panel, QStringLiteral("Could not reach the agents")); }));
    EXPECT_TRUE(chips().isEmpty());
    tool.replies[KelpoCommands::snapshot()] = snapshotReply(20, kWorkspaces, {agentJson("done", "p9", "zeta")});
    tool.delays[KelpoCommands::snapshot()] = std::chrono::seconds(2);
    QAbstractButton *retry = byText(panel, QStringLiteral("Retry"));
    ASSERT_TRUE(retry);
    retry->click();
    spin();
    EXPECT_TRUE(spinning());
    tool.clock.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{QStringLiteral("zeta DONE")}; }));
    // Protocol 20: the band, nothing disabled.
    EXPECT_TRUE(shown("kelpo-protocol-band"));
    EXPECT_TRUE(hasLabel(
        panel, QStringLiteral("the kelpo server uses a different protocol version; some things may not work")));
    EXPECT_TRUE(row(QStringLiteral("zeta"))->isEnabled());
    // A failed poll shows the unreachable view; a failed snapshot leaves the band as it was.
    tick();
    ASSERT_TRUE(waitUntil([&] { return hasLabel(panel, QStringLiteral("Could not reach the agents")); }));
    tool.replies[KelpoCommands::snapshot()] = std::nullopt;
    tool.delays.clear();
    byText(panel, QStringLiteral("Retry"))->click();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    spin();
    EXPECT_TRUE(shown("kelpo-protocol-band"));
}

TEST_F(KelpoPanelTest, ASlowPollSkipsTicksAndALateResultAfterClosingChangesNothing) {
    open();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    tool.delays[KelpoCommands::listAgents()] = std::chrono::seconds(10);
    tick();  // 4 s: the poll starts and takes 10 s
    EXPECT_TRUE(panel->pollBusy());
    tick();  // 8 s: skipped
    EXPECT_EQ(tool.count(KelpoCommands::listAgents()), 1);
    tool.clock.advance(4000);  // 12 s: skipped; the poll itself times out at 12 s
    ASSERT_TRUE(waitUntil([&] { return !panel->pollBusy(); }));
    EXPECT_EQ(tool.count(KelpoCommands::listAgents()), 1);
    tool.delays.clear();
    tick();
    EXPECT_EQ(tool.count(KelpoCommands::listAgents()), 2);

    // Closing while a poll runs: the timer stops, the late result lands nowhere.
    tool.delays[KelpoCommands::listAgents()] = std::chrono::seconds(3);
    tick();
    const int polls = tool.count(KelpoCommands::listAgents());
    host.reset();
    spin();
    tool.clock.advance(20000);
    spin();
    EXPECT_EQ(tool.count(KelpoCommands::listAgents()), polls);
}

TEST_F(KelpoPanelTest, KeysKeepTheSheetOpenAndAFailedKeyIsATransientMessage) {
    open();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));

    QDialog *sheet = openSheet(QStringLiteral("beta"));
    ASSERT_TRUE(sheet);
    byText(sheet, QStringLiteral("Ctrl-C"))->click();
    ASSERT_TRUE(waitUntil([&] { return tool.count(QStringLiteral("kelpo agent send-keys 'beta' 'C-c'")) == 1; }));
    spin();
    EXPECT_TRUE(sheet->isVisible());
    tool.replies[QStringLiteral("kelpo agent send-keys 'beta' 'Escape'")] =
        QStringLiteral(R"({"error":{"message":"pane is gone"}})");
    byText(sheet, QStringLiteral("Esc"))->click();
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("pane is gone"); }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(panel->error());
    EXPECT_EQ(journal().size(), baseline);
    sheet->reject();
}

TEST_F(KelpoPanelTest, StopThenCancelSendsNothingAndStopThenConfirmJournals) {
    open();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    QDialog *sheet = openSheet(QStringLiteral("gamma"));
    ASSERT_TRUE(sheet);
    byText(sheet, QStringLiteral("Stop"))->click();
    QDialog *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = confirmation()); }));
    byText(confirm, QStringLiteral("Cancel"))->click();
    spin();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(tool.commands.contains(KelpoCommands::paneClose(QStringLiteral("p3"))));

    byText(sheet, QStringLiteral("Stop"))->click();
    ASSERT_TRUE(waitUntil([&] { return (confirm = confirmation()); }));
    EXPECT_TRUE(
        hasLabel(confirm, QStringLiteral("Stop this agent? Its pane will be closed and its work interrupted.")));
    byText(confirm, QStringLiteral("Confirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return journalled(JournalKind::kelpoAgentStop).size() == 1; }));
    const JournalEntry e = journalled(JournalKind::kelpoAgentStop).at(0);
    EXPECT_EQ(e.text, QStringLiteral("gamma"));
    EXPECT_EQ(e.connectionId, QStringLiteral("srv"));
    EXPECT_EQ(metaValue(e, QStringLiteral("paneId")), QStringLiteral("p3"));
    EXPECT_TRUE(tool.commands.contains(QStringLiteral("kelpo pane close 'p3'")));
}

TEST_F(KelpoPanelTest, RespondJournalsOnlyOnSuccessAndFailuresShowInTheBand) {
    open();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    const QString prompt = QStringLiteral("kelpo agent prompt 'beta' 'yes, go on'");
    tool.replies[prompt] = QStringLiteral(R"({"error":{"code":9}})");
    QDialog *sheet = openSheet(QStringLiteral("beta"));
    ASSERT_TRUE(sheet);
    auto *field = sheet->findChild<QPlainTextEdit *>(QStringLiteral("kelpo-answer"));
    // An empty answer does nothing.
    byText(sheet, QStringLiteral("Respond"))->click();
    spin();
    EXPECT_TRUE(sheet->isVisible());
    field->setPlainText(QStringLiteral("  yes, go on \n"));
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return panel->error().has_value(); }));
    spin();
    EXPECT_EQ(*panel->error(), QStringLiteral("action failed"));
    EXPECT_TRUE(shown("kelpo-error-band"));
    EXPECT_EQ(journalled(JournalKind::kelpoPrompt).size(), 0);

    tool.replies[prompt] = QStringLiteral(R"({"result":{}})");
    sheet = openSheet(QStringLiteral("beta"));
    sheet->findChild<QPlainTextEdit *>(QStringLiteral("kelpo-answer"))->setPlainText(QStringLiteral("yes, go on"));
    sheet->findChild<QToolButton *>(QStringLiteral("kelpo-answer-send"))->click();
    ASSERT_TRUE(waitUntil([&] { return journalled(JournalKind::kelpoPrompt).size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !panel->error(); }));
    const JournalEntry e = journalled(JournalKind::kelpoPrompt).at(0);
    EXPECT_EQ(e.text, QStringLiteral("yes, go on"));
    EXPECT_EQ(metaValue(e, QStringLiteral("agent")), QStringLiteral("beta"));
}

TEST_F(KelpoPanelTest, AnActionThatEndsAfterThePageClosedIsStillJournalled) {
    open();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    tool.delays[QStringLiteral("kelpo agent prompt 'alpha' 'later'")] = std::chrono::seconds(2);
    QDialog *sheet = openSheet(QStringLiteral("alpha"));
    ASSERT_TRUE(sheet);
    sheet->findChild<QPlainTextEdit *>(QStringLiteral("kelpo-answer"))->setPlainText(QStringLiteral("later"));
    byText(sheet, QStringLiteral("Respond"))->click();
    ASSERT_TRUE(
        waitUntil([&] { return tool.commands.contains(QStringLiteral("kelpo agent prompt 'alpha' 'later'")); }));
    host.reset();
    control.reset();
    spin();
    tool.clock.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return journalled(JournalKind::kelpoPrompt).size() == 1; }));
}

TEST_F(KelpoPanelTest, StartDialogValidatesThenStartsWithKindNameAndPane) {
    open();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    QDialog *sheet = openSheet(QStringLiteral("alpha"));
    ASSERT_TRUE(sheet);
    byText(sheet, QStringLiteral("Start agent"))->click();
    QDialog *dialog = waitDialog("kelpo-start-dialog");
    ASSERT_TRUE(dialog);
    auto *pane = dialog->findChild<QLineEdit *>(QStringLiteral("kelpo-start-pane"));
    EXPECT_EQ(pane->text(), QStringLiteral("p1"));
    dialog->findChild<QLineEdit *>(QStringLiteral("kelpo-start-name"))->setText(QStringLiteral(" helper "));
    byText(dialog, QStringLiteral("Confirm"))->click();
    spin();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(hasLabel(dialog, QStringLiteral("Name, kind and pane are required")));
    dialog->findChild<QLineEdit *>(QStringLiteral("kelpo-start-kind"))->setText(QStringLiteral("claude"));
    byText(dialog, QStringLiteral("Confirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return journalled(JournalKind::kelpoAgentStart).size() == 1; }));
    EXPECT_TRUE(tool.commands.contains(
        QStringLiteral("kelpo agent start 'helper' --kind 'claude' --pane 'p1' --timeout 6000")));
    const JournalEntry e = journalled(JournalKind::kelpoAgentStart).at(0);
    EXPECT_EQ(e.text, QStringLiteral("helper"));
    EXPECT_EQ(metaValue(e, QStringLiteral("kind")), QStringLiteral("claude"));
    EXPECT_EQ(metaValue(e, QStringLiteral("paneId")), QStringLiteral("p1"));
}

TEST_F(KelpoPanelTest, OpenLiveClosesTheSheetAndHandsOverTheAgent) {
    open();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    QDialog *sheet = openSheet(QStringLiteral("p4"));
    ASSERT_TRUE(sheet);
    byText(sheet, QStringLiteral("Open live"))->click();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0].paneId, QStringLiteral("p4"));
}

TEST_F(KelpoPanelTest, WorkspacesAreCreatedWithoutAnEmptyLabelAndClosedWithAJournalEntry) {
    open();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    const int snapshots = tool.count(KelpoCommands::snapshot());

    byText(panel, QStringLiteral("New workspace"))->click();
    QDialog *prompt = waitDialog("kelpo-text-prompt");
    ASSERT_TRUE(prompt);
    byText(prompt, QStringLiteral("Confirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return tool.count(KelpoCommands::snapshot()) == snapshots + 1; }));
    EXPECT_TRUE(tool.commands.contains(QStringLiteral("kelpo workspace create")));
    EXPECT_EQ(journal().size(), baseline);

    QToolButton *close = nullptr;
    for (QWidget *chip : panel->findChildren<QWidget *>(QStringLiteral("kelpo-workspace-chip"))) {
        if (chip->accessibleName() == QStringLiteral("#3") && chip->isVisibleTo(panel))
            close = chip->findChild<QToolButton *>(QStringLiteral("kelpo-workspace-close"));
    }
    ASSERT_TRUE(close);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
    close->click();
    QDialog *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = confirmation()); }));
    byText(confirm, QStringLiteral("Confirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return journalled(JournalKind::kelpoWorkspaceClose).size() == 1; }));
    EXPECT_EQ(journalled(JournalKind::kelpoWorkspaceClose).at(0).text, QStringLiteral("w3"));
    EXPECT_TRUE(tool.commands.contains(QStringLiteral("kelpo workspace close 'w3'")));
    ASSERT_TRUE(waitUntil([&] { return tool.count(KelpoCommands::snapshot()) == snapshots + 2; }));
}

TEST_F(KelpoPanelTest, NamesAndMessagesFromTheToolAreShownAsPlainText) {
    const QString name = QStringLiteral("<b>bold</b> <a href='x'>link</a>");
    tool.replies[KelpoCommands::snapshot()] =
        snapshotReply(21, kWorkspaces, {agentJson("blocked", "p1", "<b>bold</b> <a href='x'>link</a>")});
    tool.replies[KelpoCommands::prompt(name, QStringLiteral("hi"))] =
        QStringLiteral(R"({"error":{"message":"<img src='x'><u>no</u>"}})");
    open();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    spin();
    QDialog *sheet = openSheet(name);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(hasLabel(sheet, name));
    sheet->findChild<QPlainTextEdit *>(QStringLiteral("kelpo-answer"))->setPlainText(QStringLiteral("hi"));
    byText(sheet, QStringLiteral("Respond"))->click();
    ASSERT_TRUE(
        waitUntil([&] { return panel->error() == std::optional<QString>(QStringLiteral("<img src='x'><u>no</u>")); }));
    spin();
    EXPECT_TRUE(hasLabel(panel, QStringLiteral("<img src='x'><u>no</u>")));
    EXPECT_TRUE(hasLabel(panel, name));
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        if (label->text().contains(QLatin1Char('<')))
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

TEST_F(KelpoPanelTest, AnActionThatTimesOutFetchesAFreshSnapshot) {
    open();
    ASSERT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
    const int snapshots = tool.count(KelpoCommands::snapshot());
    tool.delays[KelpoCommands::prompt(QStringLiteral("alpha"), QStringLiteral("x"))] = std::chrono::seconds(30);
    test::launchTask(control->prompt(QStringLiteral("alpha"), QStringLiteral("x")));
    tool.clock.advance(KelpoControl::kTimeout);
    ASSERT_TRUE(waitUntil([&] { return tool.count(KelpoCommands::snapshot()) == snapshots + 1; }));
    tool.clock.advance(30000);
    spin();
}

}  // namespace
}  // namespace qo
