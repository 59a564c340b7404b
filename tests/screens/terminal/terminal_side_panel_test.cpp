// The side panels of the terminal screen: the buttons per tab, the panel beside the terminal and
// its frame, the remote editor widening the files panel, the notes dot, and the context menu's
// actions reaching the command bar. Plus screenshots of the files panel, the editor inside it and
// the notes panel on Xvfb.

#include "terminal_screen_test_util.h"

#include "screens/notes/notes_screen.h"
#include "screens/files/qsci_includes.h"
#include "screens/files/sftp_browser_screen.h"
#include "screens/files/sftp_editor_screen.h"
#include "screens/terminal/side_panel.h"
#include "screens/terminal/terminal_actions.h"
#include "screens/screen_parts.h"
#include "support/screenshot.h"
#include "support/sshd_fixture.h"
#include "widgets/kit/app_palette.h"
#include "widgets/terminal/terminal_view.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

class TerminalSidePanelTest : public test::TerminalScreenTest {
protected:
    // Panels that only say which one they are.
    TerminalScreenOptions labelPanels() {
        TerminalScreenOptions o;
        o.sidePanelScreen = [](SidePanel panel, const std::shared_ptr<SSHSession> &session) -> QWidget * {
            auto *label = new QLabel(sidePanelName(panel) + QLatin1Char('@') + session->connection.name);
            label->setObjectName(QStringLiteral("panel-content"));
            return label;
        };
        return o;
    }
    // The real screens, as the window builds them.
    TerminalScreenOptions realPanels() {
        TerminalScreenOptions o;
        o.sidePanelScreen = [this](SidePanel panel, const std::shared_ptr<SSHSession> &session) -> QWidget * {
            switch (panel) {
            case SidePanel::sftp: {
                SftpBrowserOptions options;
                options.embedded = true;
                return new SftpBrowserScreen(*app, session->id, options);
            }
            case SidePanel::notes: return new NotesPanel(*app, session->connection.id, session->connection.name);
            default: return new QWidget;
            }
        };
        return o;
    }
    QString panelText() const {
        SidePanelHost *host = screen->sidePanelRow()->panel();
        if (!host || !host->isVisibleTo(screen)) return QStringLiteral("<none>");
        auto *label = host->findChild<QLabel *>(QStringLiteral("panel-content"));
        return label ? label->text() : QStringLiteral("<other>");
    }
    QStringList shownButtons() const {
        QStringList out;
        for (SidePanel p : {SidePanel::sftp, SidePanel::tunnels, SidePanel::notes}) {
            QToolButton *b = screen->panelButton(p);
            if (b->isVisibleTo(screen)) out << sidePanelName(p) + (b->isEnabled() ? QString() : QStringLiteral("(off)"));
        }
        return out;
    }
};

TEST_F(TerminalSidePanelTest, ButtonsFollowTheActiveTabAndTheFilesPanelComesBackOnSsh) {
    open(labelPanels());
    EXPECT_EQ(shownButtons(), QStringList({"sftp(off)", "tunnels(off)", "notes(off)"})) << "no session: all disabled";
    tab(QStringLiteral("c"), SessionState::connecting);
    EXPECT_EQ(shownButtons(), QStringList({"sftp(off)", "tunnels(off)", "notes(off)"})) << "connecting: disabled";
    auto ssh = tab(QStringLiteral("web"), SessionState::connected, ConnectionProtocol::ssh, QStringLiteral("web"));
    EXPECT_EQ(shownButtons(), QStringList({"sftp", "tunnels", "notes"}));
    auto local = tab(QStringLiteral("sh"), SessionState::connected, ConnectionProtocol::local, QStringLiteral("sh"));
    EXPECT_EQ(shownButtons(), QStringList({"tunnels", "notes"})) << "no files panel for a local shell";

    app->setActiveTab(1);
    spin();
    click(screen->panelButton(SidePanel::sftp));
    EXPECT_EQ(panelText(), QStringLiteral("sftp@web"));
    EXPECT_TRUE(screen->panelButton(SidePanel::sftp)->isChecked());
    app->setActiveTab(2);
    spin();
    EXPECT_EQ(panelText(), QStringLiteral("<none>")) << "the local tab shows the terminal alone";
    app->setActiveTab(1);
    spin();
    EXPECT_EQ(panelText(), QStringLiteral("sftp@web")) << "and the files panel is back on the SSH tab";

    click(screen->panelButton(SidePanel::notes));
    EXPECT_EQ(panelText(), QStringLiteral("notes@web"));
    click(screen->panelButton(SidePanel::notes));
    EXPECT_EQ(panelText(), QStringLiteral("<none>")) << "the shown panel's button closes it";

    click(screen->panelButton(SidePanel::tunnels));
    SidePanelHost *host = screen->sidePanelRow()->panel();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->titleLabel()->text(), QStringLiteral("SSH tunnels"));
    click(host->closeButton());
    EXPECT_EQ(panelText(), QStringLiteral("<none>"));
    EXPECT_EQ(screen->sidePanelState().chosen(), SidePanel::none);
}

TEST_F(TerminalSidePanelTest, TheSnippetsAndMacrosPanelsHaveButtonsWhenAsked) {
    open(labelPanels());
    EXPECT_FALSE(screen->panelButton(SidePanel::snippets)->isVisibleTo(screen));
    TerminalScreenOptions options = labelPanels();
    options.commandPanels = true;
    tab(QStringLiteral("a"));
    open(options);
    for (const auto &[panel, title] :
         {std::pair{SidePanel::snippets, "Snippets"}, std::pair{SidePanel::macros, "Macros"}}) {
        QToolButton *button = screen->panelButton(panel);
        ASSERT_TRUE(button->isVisibleTo(screen));
        EXPECT_TRUE(button->isEnabled());
        button->click();
        spin();
        EXPECT_EQ(panelText(), sidePanelName(panel) + QStringLiteral("@tab a"));
        EXPECT_TRUE(test::hasLabel(screen, QString::fromLatin1(title)));
    }
}

TEST_F(TerminalSidePanelTest, TheMonitorButtonOpensTheMonitorPanelOnSshTabsOnly) {
    open(labelPanels());
    QToolButton *monitor = screen->panelButton(SidePanel::monitor);
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisibleTo(screen));
    EXPECT_FALSE(monitor->isEnabled()) << "no session";
    tab(QStringLiteral("web"), SessionState::connected, ConnectionProtocol::ssh, QStringLiteral("web"));
    EXPECT_TRUE(monitor->isEnabled());
    click(monitor);
    EXPECT_EQ(panelText(), QStringLiteral("monitor@web"));
    EXPECT_TRUE(monitor->isChecked());
    SidePanelHost *host = screen->sidePanelRow()->panel();
    ASSERT_NE(host, nullptr);
    const QString title = host->titleLabel()->text();
    EXPECT_TRUE(title.startsWith(QStringLiteral("Monitor · "))) << title.toStdString();
    tab(QStringLiteral("sh"), SessionState::connected, ConnectionProtocol::local, QStringLiteral("sh"));
    EXPECT_FALSE(monitor->isVisibleTo(screen)) << "no monitor for a local shell";
    EXPECT_EQ(panelText(), QStringLiteral("<none>"));
    app->setActiveTab(0);
    spin();
    EXPECT_EQ(panelText(), QStringLiteral("monitor@web")) << "back on the SSH tab";
    click(monitor);
    EXPECT_EQ(panelText(), QStringLiteral("<none>"));
}

TEST_F(TerminalSidePanelTest, ThePanelTakesItsShareOfTheWidth) {
    open(labelPanels());
    tab(QStringLiteral("web"));
    host->resize(1000, 700);
    spin();
    click(screen->panelButton(SidePanel::tunnels));
    SidePanelRow *row = screen->sidePanelRow();
    EXPECT_EQ(row->panel()->width(), screen->sidePanelState().panelWidth(row->width()));
    EXPECT_EQ(row->panel()->width(), int(0.25 * row->width()));
    EXPECT_EQ(row->divider()->width(), 6);
}

TEST_F(TerminalSidePanelTest, TheNotesButtonCarriesADotWhileTheConnectionHasOpenChecklistItems) {
    open(labelPanels());
    auto web = tab(QStringLiteral("web"));
    auto *dot = screen->findChild<QLabel *>(QStringLiteral("panel-notes-dot"));
    ASSERT_NE(dot, nullptr);
    EXPECT_FALSE(dot->isVisibleTo(screen));
    Note note = runTask(app->createNote(web->connection.id, QStringLiteral("deploy"), QStringLiteral("- [ ] restart\n- [x] build")));
    spin();
    EXPECT_TRUE(dot->isVisibleTo(screen));
    runTask(app->toggleNoteCheckbox(note.id, 0));
    spin();
    EXPECT_FALSE(dot->isVisibleTo(screen));
}

class TerminalSidePanelLiveTest : public TerminalSidePanelTest {
protected:
    std::shared_ptr<SSHSession> connect(test::SshdFixture &sshd) {
        auto s = runTask(app->openSession(serverConnection(sshd, QStringLiteral("web01"), QStringLiteral("web01"))));
        EXPECT_EQ(s->state, SessionState::connected) << s->terminal->bufferText().toStdString();
        return s;
    }
};

TEST_F(TerminalSidePanelLiveTest, TheRemoteEditorWidensTheFilesPanelUntilItCloses) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    auto web = connect(sshd);
    sshd.runAsUser(QStringLiteral("printf 'listen 80;\\n' > ~/site.conf"));
    open(realPanels());
    host->resize(1200, 800);
    spin();
    click(screen->panelButton(SidePanel::sftp));
    auto *browser = screen->sidePanelRow()->panel()->findChild<SftpBrowserScreen *>();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !browser->isLoading() && !browser->cwd().isEmpty(); }, std::chrono::seconds(20)));
    const int before = screen->sidePanelRow()->panel()->width();
    runTask(browser->list(sshd.homeDir()));
    SftpEntry file;
    file.name = QStringLiteral("site.conf");
    runTask(browser->editInApp(file));
    spin();
    EXPECT_DOUBLE_EQ(screen->sidePanelState().fraction(), 0.75);
    EXPECT_GT(screen->sidePanelRow()->panel()->width(), before);
    EXPECT_EQ(screen->sidePanelRow()->panel()->titleLabel()->text(), QString()) << "the editor has its own title";
    auto *editor = screen->sidePanelRow()->panel()->findChild<SftpEditorScreen *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "nothing to save yet";
    editor->requestClose();
    spin();
    EXPECT_DOUBLE_EQ(screen->sidePanelState().fraction(), 0.25);
    EXPECT_EQ(screen->sidePanelRow()->panel()->width(), before);
    EXPECT_EQ(screen->sidePanelRow()->panel()->titleLabel()->text(), QStringLiteral("SFTP"));
}

TEST_F(TerminalSidePanelLiveTest, EveryWayOutOfTheEditorAsksWhileItHoldsEdits) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    auto web = connect(sshd);
    auto other = tab(QStringLiteral("db"), SessionState::connected, ConnectionProtocol::ssh, QStringLiteral("db"));
    sshd.runAsUser(QStringLiteral("printf 'listen 80;\\n' > ~/site.conf"));
    open(realPanels());
    host->resize(1200, 800);
    app->setActiveTab(0);
    spin();
    click(screen->panelButton(SidePanel::sftp));
    auto *browser = screen->sidePanelRow()->panel()->findChild<SftpBrowserScreen *>();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return !browser->isLoading() && !browser->cwd().isEmpty(); }, std::chrono::seconds(20)));
    runTask(browser->list(sshd.homeDir()));
    SftpEntry file;
    file.name = QStringLiteral("site.conf");
    runTask(browser->editInApp(file));
    spin();
    QPointer<SftpEditorScreen> editor = screen->sidePanelRow()->panel()->findChild<SftpEditorScreen *>();
    ASSERT_NE(editor, nullptr);
    editor->editor()->setFocus();
    QTest::keyClicks(editor->editor(), QStringLiteral("# edited "));
    spin();
    ASSERT_TRUE(editor->isDirty());

    // Answers the editor's question with the named button; false when no question was shown.
    auto answer = [&](const char *button) {
        QDialog *dialog = test::shownDialog(screen->window(), "kit-confirm");
        if (!dialog) return false;
        auto *title = dialog->findChild<QLabel *>(QStringLiteral("kit-confirm-title"));
        EXPECT_EQ(title ? title->text() : QString(), QStringLiteral("Discard changes?"));
        dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        spin();
        return true;
    };
    const struct {
        const char *way;
        std::function<void()> leave;
    } ways[] = {
        {"the panel's close button", [&] { click(screen->sidePanelRow()->panel()->closeButton()); }},
        {"the SFTP button that closes the panel", [&] { click(screen->panelButton(SidePanel::sftp)); }},
        {"another panel's button", [&] { click(screen->panelButton(SidePanel::notes)); }},
        {"closing the tab",
         [&] {
             launchGuarded(screen->closeTab(web->id), QStringLiteral("test"));
             spin();
         }},
        {"leaving the terminal page",
         [&] {
             stack->pop();
             spin();
         }},
        {"switching to another tab",
         [&] {
             app->setActiveTab(1);
             spin();
         }},
    };
    for (const auto &w : ways) {
        w.leave();
        // A connected tab asks its own question first.
        if (QString::fromLatin1(w.way) == QStringLiteral("closing the tab")) {
            QDialog *tabQuestion = test::shownDialog(screen->window(), "kit-confirm");
            ASSERT_NE(tabQuestion, nullptr);
            tabQuestion->findChild<QPushButton *>(QStringLiteral("kit-confirm-primary"))->click();
            spin();
        }
        ASSERT_TRUE(answer("kit-confirm-cancel")) << w.way << ": no question";
        EXPECT_TRUE(editor) << w.way;
        EXPECT_EQ(stack->top(), screen) << w.way;
        EXPECT_EQ(app->activeSession(), web) << w.way;
        EXPECT_EQ(screen->sidePanelState().chosen(), SidePanel::sftp) << w.way;
        EXPECT_EQ(screen->sidePanelRow()->panel()->findChild<SftpEditorScreen *>(), editor.data()) << w.way;
        ASSERT_TRUE(editor && editor->isDirty()) << w.way << ": the edits are still there";
    }
    EXPECT_EQ(tabNames(), QStringList({web->connection.id, other->connection.id}));

    // Discard lets the way out go on: the panel closes and the file keeps its text.
    click(screen->sidePanelRow()->panel()->closeButton());
    ASSERT_TRUE(answer("kit-confirm-primary"));
    EXPECT_EQ(screen->sidePanelRow()->panel(), nullptr) << "the panel and its editor are gone";
    EXPECT_EQ(screen->sidePanelState().chosen(), SidePanel::none);
    EXPECT_EQ(sshd.runAsUser(QStringLiteral("cat ~/site.conf")).out, QByteArray("listen 80;\n"));
}

TEST_F(TerminalSidePanelLiveTest, TheContextMenuEndsWithTheSessionActionsAndAnImageLandsInTheCommandBar) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    auto web = connect(sshd);
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("shot.png"));
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'p'));
    }
    TerminalScreenOptions options = labelPanels();
    options.pickImage = [image](QWidget *) { return image; };
    open(options);
    ASSERT_TRUE(waitUntil([&] { return screen->remoteOs()->known(web->id).has_value(); }, std::chrono::seconds(20)));
    TerminalView *view = screen->viewFor(web);
    std::unique_ptr<QMenu> menu(view->buildContextMenu());
    QStringList entries;
    for (QAction *a : menu->actions())
        if (!a->isSeparator()) entries << a->data().toString();
    EXPECT_EQ(entries, QStringList({"copy", "paste", "jumpDir", "insertImage", "browserPreview"}));

    runTask(screen->terminalActions()->insertRemoteImage(web));
    EXPECT_TRUE(screen->showCommandBar());
    EXPECT_TRUE(screen->commandBar()->field()->text().startsWith(QStringLiteral("'/tmp/qo-img-")));
    EXPECT_TRUE(screen->commandBar()->field()->text().endsWith(QStringLiteral(".png'")));
    EXPECT_TRUE(screen->commandBar()->field()->hasFocus()) << "the user completes the command";
    sshd.runAsUser(QStringLiteral("rm -f /tmp/qo-img-*.png"));
}

// For people to look at: the files panel beside a live terminal, the editor widened inside it, and
// the notes panel.
TEST_F(TerminalSidePanelLiveTest, Screenshots) {
    QO_RUN_UNDER_XVFB();
    kit::applyAppTheme(*builtInTheme(QStringLiteral("clean_dark")));
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    sshd.runAsUser(QStringLiteral("mkdir -p ~/app/logs ~/app/conf && printf 'server {\\n  listen 80;\\n}\\n' > "
                                  "~/app/conf/site.conf && seq 1 2000 > ~/app/logs/access.log && touch ~/app/README.md"));
    auto web = connect(sshd);
    runTask(app->createNote(web->connection.id, QStringLiteral("Release 2.4"),
                            QStringLiteral("- [x] build images\n- [ ] migrate database\n- [ ] restart workers")));
    open(realPanels());
    host->resize(1280, 760);
    web->writeStdin(QStringLiteral("cd ~/app && ls -la\r"));
    waitUntil([&] { return web->terminal->bufferText().contains(QStringLiteral("README.md")); }, std::chrono::seconds(10));
    click(screen->panelButton(SidePanel::sftp));
    auto *browser = screen->sidePanelRow()->panel()->findChild<SftpBrowserScreen *>();
    ASSERT_NE(browser, nullptr);
    runTask(browser->list(sshd.homeDir() + QStringLiteral("/app")));
    spin(30);
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("terminal_files_panel")).isEmpty());

    runTask(browser->list(sshd.homeDir() + QStringLiteral("/app/conf")));
    SftpEntry file;
    file.name = QStringLiteral("site.conf");
    runTask(browser->editInApp(file));
    spin(30);
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("terminal_files_panel_editor")).isEmpty());
    screen->sidePanelRow()->panel()->findChild<SftpEditorScreen *>()->requestClose();
    spin();

    click(screen->panelButton(SidePanel::notes));
    spin(30);
    EXPECT_FALSE(test::saveScreenshot(host.get(), QStringLiteral("terminal_notes_panel")).isEmpty());
}

}  // namespace
}  // namespace qo
