// The tunnels screen and the tunnel editor as a user meets them: the empty list, the editor's
// starting values, labels and refusals, saving each type, the editor inside the main window's work
// area, and, against a real sshd with forwarding allowed, switching a local forward on and off
// (bytes really flow), opening it in the browser, a busy local port's error, and deleting a running
// tunnel after a confirmation.

#include "screens/tunnels/tunnel_editor_screen.h"
#include "screens/tunnels/tunnels_screen.h"

#include "screens/screen_test_util.h"

#include "support/net_util.h"
#include "support/sshd_fixture.h"
#include "widgets/desktop_panel.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/page_stack.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

class TunnelsScreenTest : public test::ScreenTest {
protected:
    void TearDown() override {
        TunnelsScreen::setUrlOpener({});
        for (const Tunnel &t : app->tunnels()) runTask(tunnels.stop(t.id));
        test::ScreenTest::TearDown();
    }
    TunnelsScreen *open() {
        screen = new TunnelsScreen(*app, tunnels, true);
        show(screen);
        return screen;
    }
    TunnelEditorScreen *openEditor(std::optional<Tunnel> editing = std::nullopt) {
        editor = new TunnelEditorScreen(*app, std::move(editing), true, [this] { ++closed; });
        show(editor);
        return editor;
    }
    static void choose(QComboBox *box, int index) {
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
        spin();
    }
    void seedConnections() {
        runTask(app->saveConnection(test::makeConnection(QStringLiteral("c1"), QStringLiteral("db box"))));
        runTask(app->saveConnection(test::makeConnection(QStringLiteral("c2"), QStringLiteral("web"))));
    }
    Tunnel saveTunnel(const QString &id, const QString &name, TunnelType type, qint64 localPort,
                      std::optional<QString> host = std::nullopt, std::optional<qint64> port = std::nullopt,
                      const QString &connectionId = QStringLiteral("srv")) {
        Tunnel t{id, name, type, localPort, host, port, connectionId};
        runTask(app->saveTunnel(t));
        return t;
    }
    QToolButton *toggleOf(const QString &id) const {
        return screen->findChild<QToolButton *>(TunnelsScreen::toggleKey(id));
    }
    // The subtitles of the rows, in order.
    QStringList endpoints() const {
        QStringList out;
        for (QLabel *l : screen->findChildren<QLabel *>(QStringLiteral("tunnel-endpoint"))) out << l->text();
        return out;
    }
    void runEntry(const QString &entry, int row = 0) const {
        const QList<QAction *> actions = screen->findChildren<QAction *>(entry);
        ASSERT_GT(actions.size(), row);
        actions.at(row)->trigger();
        spin();
    }
    // Answers the delete confirmation shown now; gives its text.
    QString answerDelete(bool yes) {
        auto *dialog = qobject_cast<kit::ConfirmDialog *>(test::shownDialog(host.get(), "kit-confirm"));
        if (!dialog) {
            ADD_FAILURE() << "no confirmation";
            return {};
        }
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete"));
        const QString text = dialog->textLabel()->text();
        QTest::mouseClick(yes ? dialog->primaryButton() : dialog->cancelButton(), Qt::LeftButton);
        spin(20);
        return text;
    }

    TunnelService tunnels;
    TunnelsScreen *screen = nullptr;
    TunnelEditorScreen *editor = nullptr;
    int closed = 0;
};

TEST_F(TunnelsScreenTest, AnEmptyListShowsTheEmptyStateAndTheAddButtonOnly) {
    open();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("No tunnels configured")));
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Tap + to create a LOCAL (-L) or SOCKS5 (-D) tunnel")));
    EXPECT_TRUE(screen->addButton()->isVisible());
    EXPECT_TRUE(screen->findChildren<QFrame *>(QStringLiteral("tunnel-row")).isEmpty());
}

TEST_F(TunnelsScreenTest, ANewTunnelStartsAsADynamicForwardOn1080AndTheFieldsFollowTheType) {
    seedConnections();
    openEditor();
    EXPECT_EQ(editor->title(), QStringLiteral("New tunnel"));
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("Save"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->nameField()->accessibleName(), QStringLiteral("Name"));
    EXPECT_EQ(editor->nameField()->text(), QString());
    EXPECT_EQ(editor->typeBox()->accessibleName(), QStringLiteral("Type"));
    QStringList types;
    for (int i = 0; i < editor->typeBox()->count(); ++i) types << editor->typeBox()->itemText(i);
    EXPECT_EQ(types, (QStringList{QStringLiteral("Dynamic / SOCKS5  (-D)"), QStringLiteral("Local  (-L)"),
                                  QStringLiteral("Remote  (-R)")}));
    EXPECT_EQ(editor->typeBox()->currentIndex(), 0);
    EXPECT_EQ(editor->connectionBox()->accessibleName(), QStringLiteral("SSH connection"));
    EXPECT_EQ(editor->connectionBox()->currentIndex(), -1);
    QStringList connections;
    for (int i = 0; i < editor->connectionBox()->count(); ++i) connections << editor->connectionBox()->itemText(i);
    EXPECT_EQ(connections, (QStringList{QStringLiteral("db box  (host-c1)"), QStringLiteral("web  (host-c2)")}));
    EXPECT_EQ(editor->localPortField()->text(), QStringLiteral("1080"));
    EXPECT_EQ(editor->localPortField()->accessibleName(), QStringLiteral("Local port"));
    EXPECT_FALSE(editor->remoteHostField()->isVisibleTo(editor));
    EXPECT_FALSE(editor->remotePortField()->isVisibleTo(editor));

    // Local: the host the server connects to (empty, hint localhost), then its port, 80.
    choose(editor->typeBox(), 1);
    EXPECT_TRUE(editor->remoteHostField()->isVisibleTo(editor));
    EXPECT_EQ(editor->remoteHostField()->text(), QString());
    EXPECT_EQ(editor->remoteHostField()->placeholderText(), QStringLiteral("localhost"));
    EXPECT_EQ(editor->remoteHostField()->accessibleName(), QStringLiteral("Remote host (as seen from the server)"));
    EXPECT_EQ(editor->remotePortField()->text(), QStringLiteral("80"));
    EXPECT_EQ(editor->remotePortField()->accessibleName(), QStringLiteral("Remote port"));
    EXPECT_EQ(editor->localPortField()->accessibleName(), QStringLiteral("Local port"));
    EXPECT_LT(editor->remoteHostField()->mapTo(editor, QPoint()).y(), editor->remotePortField()->mapTo(editor, QPoint()).y());

    // Remote: the port the server opens comes first, then the host on this side.
    editor->remoteHostField()->setText(QStringLiteral("db.internal"));
    choose(editor->typeBox(), 2);
    EXPECT_EQ(editor->localPortField()->accessibleName(), QStringLiteral("Local destination port"));
    EXPECT_EQ(editor->remotePortField()->accessibleName(), QStringLiteral("Remote port opened by the server"));
    EXPECT_EQ(editor->remoteHostField()->accessibleName(), QStringLiteral("Local destination host"));
    EXPECT_EQ(editor->remoteHostField()->text(), QStringLiteral("db.internal"));
    spin();
    EXPECT_GT(editor->remoteHostField()->mapTo(editor, QPoint()).y(), editor->remotePortField()->mapTo(editor, QPoint()).y());
}

TEST_F(TunnelsScreenTest, SavingIsRefusedWithoutConnectionNameOrAPositiveLocalPort) {
    seedConnections();
    openEditor();
    const struct {
        const char *what;
        bool connection;
        const char *name, *port;
    } refused[] = {{"no connection", false, "db", "1080"}, {"blank name", true, "   ", "1080"},
                   {"letters", true, "db", "abc"},         {"zero", true, "db", "0"},
                   {"negative", true, "db", "-5"},         {"empty port", true, "db", ""}};
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        if (c.connection) choose(editor->connectionBox(), 0);
        editor->nameField()->setText(QString::fromLatin1(c.name));
        editor->localPortField()->setText(QString::fromLatin1(c.port));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        spin(20);
        EXPECT_TRUE(storage->getTunnels().isEmpty());
        EXPECT_EQ(closed, 0);
        // The form keeps what was typed, and says nothing.
        EXPECT_EQ(editor->localPortField()->text(), QString::fromLatin1(c.port));
        EXPECT_EQ(toastText(), QString());
    }
    // A port above 65535 is the runner's to refuse, not the editor's.
    editor->nameField()->setText(QStringLiteral(" db "));
    editor->localPortField()->setText(QStringLiteral("70000"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    ASSERT_EQ(storage->getTunnels().size(), 1);
    const Tunnel saved = storage->getTunnels().first();
    EXPECT_EQ(saved.name, QStringLiteral("db"));
    EXPECT_EQ(saved.localPort, 70000);
    EXPECT_EQ(saved.connectionId, QStringLiteral("c1"));
}

TEST_F(TunnelsScreenTest, EachTypeSavesOnlyItsOwnFieldsAndAnEditKeepsTheId) {
    seedConnections();
    const struct {
        const char *what;
        int type;
        TunnelType saved;
        std::optional<QString> host;
        std::optional<qint64> port;
        QString typedHost = QStringLiteral(" db.internal ");
    } cases[] = {
        // Host and port typed while the type was local are not stored for a dynamic forward.
        {"dynamic", 0, TunnelType::dynamic, std::nullopt, std::nullopt},
        // An empty host field is no host: the runner's "localhost", as the field's hint says.
        {"local without host", 1, TunnelType::local, std::nullopt, 5432, QStringLiteral("  ")},
        {"remote without host", 2, TunnelType::remote, std::nullopt, 5432, QString()},
        {"local", 1, TunnelType::local, QStringLiteral("db.internal"), 5432},
        {"remote", 2, TunnelType::remote, QStringLiteral("db.internal"), 5432},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        closed = 0;
        runTask(app->deleteTunnel(storage->getTunnels().isEmpty() ? QString() : storage->getTunnels().first().id));
        openEditor();
        editor->nameField()->setText(QStringLiteral("t"));
        choose(editor->connectionBox(), 1);
        choose(editor->typeBox(), 1);
        editor->remoteHostField()->setText(c.typedHost);
        editor->remotePortField()->setText(QStringLiteral("5432"));
        editor->localPortField()->setText(QStringLiteral("15432"));
        choose(editor->typeBox(), c.type);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
        ASSERT_EQ(storage->getTunnels().size(), 1);
        const Tunnel t = storage->getTunnels().first();
        EXPECT_EQ(t.type, c.saved);
        EXPECT_EQ(t.localPort, 15432);
        EXPECT_EQ(t.remoteHost, c.host);
        EXPECT_EQ(t.remotePort, c.port);
        EXPECT_EQ(t.connectionId, QStringLiteral("c2"));
        EXPECT_EQ(QUuid::fromString(t.id).version(), QUuid::Random);
    }

    const Tunnel before = storage->getTunnels().first();
    closed = 0;
    openEditor(before);
    EXPECT_EQ(editor->title(), QStringLiteral("Edit tunnel"));
    EXPECT_EQ(editor->typeBox()->currentText(), QStringLiteral("Remote  (-R)"));
    EXPECT_EQ(editor->connectionBox()->currentText(), QStringLiteral("web  (host-c2)"));
    EXPECT_EQ(editor->remoteHostField()->text(), QStringLiteral("db.internal"));
    editor->nameField()->setText(QStringLiteral("renamed"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    ASSERT_EQ(storage->getTunnels().size(), 1);
    EXPECT_EQ(storage->getTunnels().first().id, before.id);
    EXPECT_EQ(storage->getTunnels().first().name, QStringLiteral("renamed"));
}

TEST_F(TunnelsScreenTest, InsideTheWorkAreaTheEditorOpensAsADetailViewAndSavingReturnsToTheList) {
    seedConnections();
    auto *panel = new DesktopPanelController;
    screen = new TunnelsScreen(*app, tunnels, true);
    panel->setMainContent(screen);
    show(panel);
    QTest::mouseClick(screen->addButton(), Qt::LeftButton);
    spin();
    auto *opened = qobject_cast<TunnelEditorScreen *>(panel->detail());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->title(), QStringLiteral("New tunnel"));
    opened->nameField()->setText(QStringLiteral("socks"));
    choose(opened->connectionBox(), 0);
    QTest::mouseClick(opened->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->detail() == nullptr; }));
    spin();
    EXPECT_EQ(endpoints(), QStringList{QStringLiteral("SOCKS5 dyn :1080")});
}

class TunnelsSshdTest : public TunnelsScreenTest {
protected:
    void SetUp() override {
        TunnelsScreenTest::SetUp();
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        saveServer(sshd);
    }
    // Reads the first bytes a forwarded connection to the port brings back.
    static QByteArray greetingThrough(quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        QByteArray got;
        waitUntil([&] {
            got += socket.readAll();
            return got.contains('\n');
        });
        return got;
    }

    test::SshdFixture sshd;
};

TEST_F(TunnelsSshdTest, ALocalForwardIsSwitchedOnAndOffFromItsRowAndBytesFlowWhileItRuns) {
    const quint16 port = test::freeTcpPort();
    saveTunnel(QStringLiteral("t-ssh"), QStringLiteral("ssh again"), TunnelType::local, port,
               QStringLiteral("127.0.0.1"), sshd.port());
    saveTunnel(QStringLiteral("t-dyn"), QStringLiteral("browse"), TunnelType::dynamic, 1080);
    saveTunnel(QStringLiteral("t-rev"), QStringLiteral("reverse"), TunnelType::remote, 3000, std::nullopt, 9000);
    open();
    const QString saved = QStringLiteral("-L %1 → 127.0.0.1:%2").arg(port).arg(sshd.port());
    EXPECT_EQ(endpoints(), (QStringList{QStringLiteral("SOCKS5 dyn :1080"), QStringLiteral("-R :9000 (server) → :3000"),
                                        saved}));
    EXPECT_EQ(screen->findChild<QToolButton *>(QStringLiteral("tunnel-browser-t-ssh")), nullptr);

    QTest::mouseClick(toggleOf(QStringLiteral("t-ssh")), Qt::LeftButton);
    EXPECT_EQ(toastText(), QStringLiteral("Opening SSH connection if needed…"));
    ASSERT_TRUE(waitUntil([&] { return tunnels.isRunning(QStringLiteral("t-ssh")); }, std::chrono::seconds(30)))
        << toastText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Tunnel ssh again active"); }));
    const QString live = QStringLiteral("127.0.0.1:%1 → 127.0.0.1:%2").arg(port).arg(sshd.port());
    EXPECT_TRUE(waitUntil([&] { return endpoints().value(2) == live; })) << endpoints().join(" | ").toStdString();
    EXPECT_TRUE(greetingThrough(port).startsWith("SSH-2.0-"));
    ASSERT_EQ(journalOf(JournalKind::tunnelOpen).size(), 1);
    EXPECT_EQ(metaValue(journalOf(JournalKind::tunnelOpen).first(), QStringLiteral("endpoint")), live);

    // Only the running local forward offers the browser.
    auto *browser = screen->findChild<QToolButton *>(QStringLiteral("tunnel-browser-t-ssh"));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->toolTip(), QStringLiteral("Open in browser"));
    QList<QUrl> opened;
    TunnelsScreen::setUrlOpener([&](const QUrl &url) {
        opened << url;
        return opened.size() == 1;
    });
    QTest::mouseClick(browser, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port))});
    QTest::mouseClick(screen->findChild<QToolButton *>(QStringLiteral("tunnel-browser-t-ssh")), Qt::LeftButton);
    EXPECT_EQ(toastText(), QStringLiteral("Couldn't open the browser"));

    QTest::mouseClick(toggleOf(QStringLiteral("t-ssh")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !tunnels.isRunning(QStringLiteral("t-ssh")); }));
    EXPECT_TRUE(waitUntil([&] { return endpoints().value(2) == saved; }));
    EXPECT_FALSE(test::isListening(port));
    EXPECT_EQ(journalOf(JournalKind::tunnelClose).size(), 1);
    EXPECT_EQ(screen->findChild<QToolButton *>(QStringLiteral("tunnel-browser-t-ssh")), nullptr);
}

TEST_F(TunnelsSshdTest, ABusyLocalPortIsReportedAndTheTunnelStaysStopped) {
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost));
    saveTunnel(QStringLiteral("t1"), QStringLiteral("db"), TunnelType::local, squatter.serverPort(),
               QStringLiteral("127.0.0.1"), sshd.port());
    open();
    QTest::mouseClick(toggleOf(QStringLiteral("t1")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastText().startsWith(QStringLiteral("Error: ")); }, std::chrono::seconds(30)))
        << toastText().toStdString();
    // The platform's own words follow, e.g. "The bound address is already in use".
    EXPECT_GT(toastText().size(), QStringLiteral("Error: ").size());
    EXPECT_FALSE(tunnels.isRunning(QStringLiteral("t1")));
    EXPECT_TRUE(journalOf(JournalKind::tunnelOpen).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return toggleOf(QStringLiteral("t1")) && toggleOf(QStringLiteral("t1"))->isEnabled(); }));
}

TEST_F(TunnelsSshdTest, DeletingARunningTunnelAsksFirstThenStopsItAndRemovesTheRow) {
    const quint16 port = test::freeTcpPort();
    saveTunnel(QStringLiteral("t1"), QStringLiteral("db"), TunnelType::local, port, QStringLiteral("127.0.0.1"),
               sshd.port());
    open();
    QTest::mouseClick(toggleOf(QStringLiteral("t1")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tunnels.isRunning(QStringLiteral("t1")); }, std::chrono::seconds(30)));
    spin();

    runEntry(QStringLiteral("delete"));
    EXPECT_EQ(answerDelete(false), QStringLiteral("Delete \"db\"?"));
    EXPECT_TRUE(tunnels.isRunning(QStringLiteral("t1")));
    EXPECT_EQ(storage->getTunnels().size(), 1);

    runEntry(QStringLiteral("delete"));
    answerDelete(true);
    ASSERT_TRUE(waitUntil([&] { return storage->getTunnels().isEmpty(); }));
    EXPECT_FALSE(tunnels.isRunning(QStringLiteral("t1")));
    EXPECT_FALSE(test::isListening(port));
    EXPECT_TRUE(waitUntil([&] { return test::hasLabel(screen, QStringLiteral("No tunnels configured")); }));
}

}  // namespace
}  // namespace qo
