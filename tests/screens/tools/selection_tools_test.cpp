// The tools on a terminal selection, end to end: a shell on the test sshd prints an address, a
// host name, a MAC, a JWT, an epoch, two lines and 257 characters; each is selected in the terminal
// view, and the context menu offers the tools that fit (at most six). Picking one with a session
// shows it in the tools side panel with the selected text; the tools button brings the shelf back,
// and closing the panel ends the tool's work. Without a session the tool opens as a page.
#include "screens/terminal/terminal_screen_test_util.h"

#include "screens/terminal/side_panel.h"
#include "screens/tools/selection_tools.h"
#include "screens/tools/tool_catalogue.h"
#include "screens/tools/tool_shelf.h"
#include "screens/tools/tools_screen.h"
#include "support/sshd_fixture.h"
#include "utils/tools/tool_errors.h"
#include "widgets/terminal/terminal_view.h"

#include <QLineEdit>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

const QString kJwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln");

// Each tool opens a field holding its start text; its name says whether it starts by itself.
std::shared_ptr<ToolScreens> standInScreens() {
    auto screens = std::make_shared<ToolScreens>();
    for (int i = 0; i < 27; ++i) {
        const auto id = static_cast<ToolId>(i);
        screens->add(id, [id](const ToolScreenArgs &args) {
            auto *field = new QLineEdit(args.initialText.value_or(QString()));
            field->setObjectName(QStringLiteral("stand-in-") + enumName(id) + (args.autoStart ? "-auto" : ""));
            return field;
        });
    }
    return screens;
}

class SelectionToolsTest : public test::TerminalScreenTest {
protected:
    void SetUp() override {
        test::TerminalScreenTest::SetUp();
        ToolScreens::install(standInScreens());
    }
    void TearDown() override {
        test::TerminalScreenTest::TearDown();
        ToolScreens::install(nullptr);
    }
    TerminalScreenOptions panels() {
        TerminalScreenOptions o;
        o.sidePanelScreen = [](SidePanel, const std::shared_ptr<SSHSession> &) -> QWidget * { return new QWidget; };
        return o;
    }
    TerminalView *view() const {
        for (TerminalView *v : screen->findChildren<TerminalView *>()) {
            if (v->isVisibleTo(screen)) return v;
        }
        return nullptr;
    }
    // Selects the output lines from the one that reads `first` through `lines` lines, whole.
    QString selectOutput(const std::shared_ptr<SSHSession> &s, const QString &first, int lines = 1) {
        TerminalEmulator &t = *s->terminal;
        for (int i = t.lineCount() - 1; i >= 0; --i) {
            if (t.lineText(i).trimmed() != first) continue;
            view()->setSelection({{0, i}, {t.columns(), i + lines - 1}, false});
            return view()->selectedText();
        }
        return {};
    }
    // The "Open in …" entries of the menu, in order, after checking they come last, after a divider.
    QStringList toolEntries(QMenu *menu) {
        QStringList out;
        const QList<QAction *> actions = menu->actions();
        qsizetype first = actions.size();
        while (first > 0 && selectionToolOf(actions.at(first - 1))) --first;
        for (qsizetype i = first; i < actions.size(); ++i) out << actions.at(i)->text();
        if (!out.isEmpty()) EXPECT_TRUE(actions.at(first - 1)->isSeparator());
        return out;
    }
    QString panelTitle() const {
        SidePanelHost *host = screen->sidePanelRow()->panel();
        return host && host->isVisibleTo(screen) ? host->titleLabel()->text() : QStringLiteral("<none>");
    }
};

QStringList openIn(const QStringList &names) {
    QStringList out;
    for (const QString &n : names) out << QStringLiteral("Open in ") + n;
    return out;
}

TEST_F(SelectionToolsTest, TheMenuOffersTheToolsThatFitEachPrintedText) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    AppSettings settings = app->settings();
    settings.desktopCommandBar = true;
    runTask(app->updateSettings(settings));
    const auto s = runTask(app->openSession(serverConnection(sshd, QStringLiteral("web"), QStringLiteral("web"))));
    ASSERT_EQ(s->state, SessionState::connected) << s->terminal->bufferText().toStdString();
    open(panels());
    screen->commandBar()->field()->setText(
        QStringLiteral("printf '%s\\n' 10.0.0.1 build-01.example.org aa:bb:cc:DD:ee:ff ") + kJwt +
        QStringLiteral(" 1700000000 first-line second-line; printf 'x%.0s' $(seq 257); echo"));
    QTest::keyClick(screen->commandBar()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return s->terminal->bufferText().contains(QString(257, QLatin1Char('x'))); }))
        << s->terminal->bufferText().toStdString();

    const QStringList network{"Ping (TCP)",   "DNS lookup",        "Whois",
                              "Port scanner", "Subnet calculator", "TLS cert inspector"};
    const struct {
        QString first;
        int lines;
        QStringList tools;
    } cases[] = {
        {"10.0.0.1", 1, openIn(network)},
        {"build-01.example.org", 1, openIn(network)},
        {"aa:bb:cc:DD:ee:ff", 1, openIn({"MAC vendor lookup", "Hashes & checksums", "Encoders"})},
        {kJwt, 1, openIn({"JWT decoder", "Hashes & checksums", "Encoders"})},
        {"1700000000", 1, openIn({"Timestamp converter", "Hashes & checksums", "Encoders"})},
        {"first-line", 2, openIn({"Hashes & checksums", "Encoders"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        const QString selected = selectOutput(s, c.first, c.lines);
        ASSERT_FALSE(selected.isEmpty());
        std::unique_ptr<QMenu> menu(view()->buildContextMenu());
        EXPECT_EQ(toolEntries(menu.get()), c.tools);
    }
    // 257 characters, wrapped by the terminal over several rows: one selection, no tool.
    TerminalEmulator &t = *s->terminal;
    int start = -1;
    for (int i = 0; i < t.lineCount(); ++i) {
        if (t.lineText(i).startsWith(QLatin1String("xxxxxxxx"))) start = start < 0 ? i : start;
    }
    ASSERT_GE(start, 0);
    const int rows = (257 + t.columns() - 1) / t.columns();
    view()->setSelection({{0, start}, {t.columns(), start + rows - 1}, false});
    ASSERT_EQ(view()->selectedText().trimmed().size(), 257);
    std::unique_ptr<QMenu> menu(view()->buildContextMenu());
    EXPECT_TRUE(toolEntries(menu.get()).isEmpty());

    // Picking an entry with a session shows the tool in the side panel with the text, running.
    selectOutput(s, QStringLiteral("10.0.0.1"));
    std::unique_ptr<QMenu> pick(view()->buildContextMenu());
    QAction *ping = nullptr;
    for (QAction *a : pick->actions()) {
        if (selectionToolOf(a) == ToolId::ping) ping = a;
    }
    ASSERT_NE(ping, nullptr);
    ping->trigger();
    spin();
    EXPECT_EQ(panelTitle(), QStringLiteral("Ping (TCP)"));
    auto *field = screen->sidePanelRow()->panel()->findChild<QLineEdit *>(QStringLiteral("stand-in-ping-auto"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("10.0.0.1"));
    ASSERT_TRUE(waitUntil([&] { return app->recentTools().value(0) == ToolId::ping; }));
}

TEST_F(SelectionToolsTest, SqlAndMultitailOpenAsTabsOfTheActiveSshSessionAndCloseTheToolsPage) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    const auto s = runTask(app->openSession(serverConnection(sshd, QStringLiteral("db"), QStringLiteral("db"))));
    ASSERT_EQ(s->state, SessionState::connected) << s->terminal->bufferText().toStdString();
    stack = new kit::PageStack;
    stack->push(new QWidget);
    auto *tools = new ToolsScreen(*app, /*embedded=*/false);
    stack->push(tools);
    show(stack);
    handleToolTap(tools, *app, *findToolEntry(*AppLocalizations::of(), ToolId::sqlite));
    spin();
    EXPECT_TRUE(app->showSqlite());
    EXPECT_EQ(stack->depth(), 1) << "the tools page closed for the tab";
    stack->push(tools = new ToolsScreen(*app, false));
    handleToolTap(tools, *app, *findToolEntry(*AppLocalizations::of(), ToolId::multitail));
    spin();
    EXPECT_TRUE(app->showMultitail());
    EXPECT_EQ(stack->depth(), 1);
    ASSERT_TRUE(waitUntil([&] { return app->recentTools().mid(0, 2) == QList<ToolId>({ToolId::multitail, ToolId::sqlite}); }));
    app->closeSqlite();
    app->closeMultitail();
}

TEST_F(SelectionToolsTest, TheToolsButtonBringsBackTheShelfAndClosingThePanelEndsTheToolsWork) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    auto screens = standInScreens();
    QPointer<QTcpSocket> client;
    screens->add(ToolId::whois, [&](const ToolScreenArgs &) {
        auto *w = new QWidget;
        client = new QTcpSocket(w);
        client->connectToHost(QHostAddress::LocalHost, server.serverPort());
        return w;
    });
    ToolScreens::install(screens);
    tab(QStringLiteral("a"));
    open(panels());
    screen->openSelectionToolFor(ToolId::whois, QStringLiteral("example.org"));
    spin();
    EXPECT_EQ(panelTitle(), QStringLiteral("Whois"));
    EXPECT_TRUE(screen->panelButton(SidePanel::tools)->isChecked());
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket *peer = server.nextPendingConnection();

    // The tools button over a single tool: the shelf, and the panel stays.
    click(screen->panelButton(SidePanel::tools));
    EXPECT_EQ(panelTitle(), QStringLiteral("Tools"));
    EXPECT_NE(screen->sidePanelRow()->panel()->findChild<ToolsScreen *>(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(client.isNull()) << "the replaced tool went with its socket";
    EXPECT_TRUE(waitUntil([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
    click(screen->panelButton(SidePanel::tools));
    EXPECT_EQ(panelTitle(), QStringLiteral("<none>"));

    // Again, closed through the frame's close button.
    screen->openSelectionToolFor(ToolId::whois, QStringLiteral("example.net"));
    spin();
    ASSERT_TRUE(client);
    click(screen->sidePanelRow()->panel()->closeButton());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(client.isNull());
    EXPECT_EQ(panelTitle(), QStringLiteral("<none>"));
}

TEST_F(SelectionToolsTest, WithoutASessionTheToolOpensAsAPageAndIsRecorded) {
    auto *root = new QWidget;
    stack = new kit::PageStack;
    stack->push(root);
    show(stack);
    openSelectionTool(root, *app, ToolId::jwt, kJwt, {});
    spin();
    ASSERT_EQ(stack->depth(), 2);
    auto *field = stack->currentWidget()->findChild<QLineEdit *>(QStringLiteral("stand-in-jwt"));
    if (!field) field = qobject_cast<QLineEdit *>(stack->currentWidget());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), kJwt);
    ASSERT_TRUE(waitUntil([&] { return app->recentTools().value(0) == ToolId::jwt; }));
}

TEST_F(SelectionToolsTest, NamesIconsAndScreensOnlyForTheElevenSelectionTools) {
    const auto t = AppLocalizations::of();
    EXPECT_EQ(selectionToolName(*t, ToolId::whois), QStringLiteral("Whois"));
    EXPECT_EQ(selectionToolIcon(ToolId::jwt), QStringLiteral("token"));
    try {
        selectionToolName(*t, ToolId::chmod);
        ADD_FAILURE();
    } catch (const ToolArgumentError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("chmod no la ofrece la selección"));
    }
    EXPECT_THROW(selectionToolScreen(ToolId::vnc, QStringLiteral("x")), ToolArgumentError);
    std::unique_ptr<QWidget> encoders(selectionToolScreen(ToolId::encoders, QStringLiteral("abc")));
    EXPECT_EQ(encoders->objectName(), QStringLiteral("stand-in-encoders"))
        << "only the four lookups start by themselves";
}

}  // namespace
}  // namespace qo
