// The terminal's context-menu actions: the preview port's parsing, the entries offered, jumping to a
// recent folder under the rule for typed lines, inserting an image over the real sshd and the
// browser preview through its port dialog.

#include "screens/terminal/terminal_actions.h"

#include "screens/screen_test_util.h"

#include "platform/terminal/terminal_emulator.h"
#include "services/session/ssh_service.h"
#include "services/tunnels/tunnel_service.h"
#include "support/sshd_fixture.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

namespace qo {
namespace {

using test::runTask;
using test::spin;

TEST(ParsePreviewPortTest, AcceptsPortsInRangeOnly) {
    const struct {
        const char *text;
        std::optional<int> port;
    } cases[] = {{" 8080 ", 8080}, {"0x1F90", 8080}, {"0", std::nullopt}, {"65536", std::nullopt},
                 {"65535", 65535}, {"abc", std::nullopt}, {"", std::nullopt}, {"+3000", 3000}, {"-1", std::nullopt}};
    for (const auto &c : cases) EXPECT_EQ(parsePreviewPort(QString::fromLatin1(c.text)), c.port) << c.text;
}

class TerminalActionsTest : public test::ScreenTest {
protected:
    void SetUp() override {
        test::ScreenTest::SetUp();
        screen = show(new QWidget);
        osCache = std::make_unique<RemoteOsCache>([this](std::shared_ptr<SSHSession> s) -> QCoro::Task<RemoteOs> {
            co_return co_await app->sshService().resolveRemoteOs(s);
        });
        TerminalActionHooks hooks;
        hooks.insertIntoCommandBar = [this](const QString &text) { commandBar += text; };
        hooks.pickImage = [this](QWidget *) { return picked; };
        hooks.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        hooks.clock = [] { return qint64(1'700'000'000'000); };
        actions = new TerminalActions(*app, &tunnels, *osCache, hooks, screen);
    }
    QStringList menuEntries(const std::shared_ptr<SSHSession> &session) {
        QMenu menu;
        actions->appendTo(&menu, session);
        QStringList out;
        for (QAction *a : menu.actions()) {
            if (a->isSeparator()) continue;
            out << a->data().toString() + (a->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        }
        return out;
    }
    // Clicks the dialog's button once it is shown; the action waits on it meanwhile.
    template <typename T>
    void answer(QCoro::Task<T> &&task, const std::function<void(QDialog *)> &click) {
        bool done = false;
        // The closure outlives its coroutine: it is a named object, not a temporary.
        const auto body = [&]() -> QCoro::Task<void> {
            co_await std::move(task);
            done = true;
        };
        auto run = body();
        ASSERT_TRUE(test::waitUntil([] { return test::openDialog() != nullptr; }));
        click(test::openDialog());
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }

    TunnelService tunnels;
    std::unique_ptr<RemoteOsCache> osCache;
    QWidget *screen = nullptr;
    TerminalActions *actions = nullptr;
    QString commandBar;
    QString picked;
    QList<QUrl> opened;
};

TEST_F(TerminalActionsTest, JumpsToARecentFolderWithItsPathQuoted) {
    auto session = connectedTab(QStringLiteral("web"));
    EXPECT_EQ(menuEntries(session), QStringList({"jumpDir (disabled)", "browserPreview"}))
        << "no recent folders, and the OS is not known yet";
    runTask(recentDirs.record(app->recentDirsKey(session->connection), QStringLiteral("/var/log")));
    runTask(recentDirs.record(app->recentDirsKey(session->connection), QStringLiteral("/srv/it's")));
    EXPECT_EQ(menuEntries(session).first(), QStringLiteral("jumpDir"));

    answer(actions->jumpToRecentDir(session), [](QDialog *dialog) {
        const auto rows = dialog->findChildren<QPushButton *>(QStringLiteral("jump-dir-row"));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows.at(0)->accessibleName(), QStringLiteral("/srv/it's")) << "most recent first";
        rows.at(0)->click();
    });
    EXPECT_EQ(sent.value(QStringLiteral("web")), QStringLiteral(" cd '/srv/it'\\''s'\r"));
}

TEST_F(TerminalActionsTest, NoFolderIsTypedIntoAFullScreenProgram) {
    auto session = connectedTab(QStringLiteral("web"));
    runTask(recentDirs.record(app->recentDirsKey(session->connection), QStringLiteral("/srv")));
    session->terminal->write(QByteArray("\x1b[?1049h"));
    answer(actions->jumpToRecentDir(session),
           [](QDialog *dialog) { dialog->findChild<QPushButton *>(QStringLiteral("jump-dir-row"))->click(); });
    EXPECT_EQ(sent.value(QStringLiteral("web")), QString());
    EXPECT_EQ(toastText(), QStringLiteral("Finish or clear the line you are typing first, or leave the full-screen program."));
}

TEST_F(TerminalActionsTest, InsertsAnUploadedImagesPathIntoTheCommandBar) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning());
    const SSHConnection c = saveServer(sshd);
    auto session = runTask(app->openSession(c));
    ASSERT_TRUE(test::waitUntil([&] { return session->state == SessionState::connected; }));
    osCache->ensure(session);
    ASSERT_TRUE(test::waitUntil([&] { return osCache->known(session->id).has_value(); }));
    EXPECT_EQ(menuEntries(session), QStringList({"jumpDir (disabled)", "insertImage", "browserPreview"}));

    QTemporaryDir dir;
    const auto writeImage = [&](const QString &name, qint64 size) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'i'));
        return f.fileName();
    };
    picked = writeImage(QStringLiteral("Photo.JPEG"), 20LL * 1024 * 1024);
    runTask(actions->insertRemoteImage(session));
    EXPECT_EQ(commandBar, QStringLiteral("'/tmp/qo-img-1700000000000.jpeg'"));
    EXPECT_EQ(sshd.runAsUser(QStringLiteral("stat -c '%a %s' /tmp/qo-img-1700000000000.jpeg")).out.trimmed(),
              QByteArray("600 20971520"));
    sshd.runAsUser(QStringLiteral("rm -f /tmp/qo-img-1700000000000.jpeg"));

    commandBar.clear();
    picked = writeImage(QStringLiteral("big.png"), 20LL * 1024 * 1024 + 1);
    runTask(actions->insertRemoteImage(session));
    EXPECT_EQ(commandBar, QString());
    EXPECT_EQ(toastText(), QStringLiteral("Image too large (limit 20.0 MB)"));

    picked = writeImage(QStringLiteral("empty.png"), 0);
    runTask(actions->insertRemoteImage(session));
    EXPECT_EQ(commandBar, QString()) << "an empty file does nothing";
}

TEST_F(TerminalActionsTest, PreviewAsksForThePortAndOpensTheForwardInTheBrowser) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning());
    auto session = runTask(app->openSession(saveServer(sshd)));
    ASSERT_TRUE(test::waitUntil([&] { return session->state == SessionState::connected; }));
    // The "dev server" on the remote side: a listener on the server's loopback.
    QTcpServer devServer;
    ASSERT_TRUE(devServer.listen(QHostAddress::LocalHost));
    const int port = devServer.serverPort();

    const auto typePort = [](const QString &text) {
        return [text](QDialog *dialog) {
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("terminal-preview-port"));
            EXPECT_EQ(field->text(), QStringLiteral("3000")) << "the first preview of a connection asks 3000";
            field->setText(text);
            dialog->findChild<QPushButton *>(QStringLiteral("terminal-preview-open"))->click();
        };
    };
    answer(actions->openBrowserPreview(session), typePort(QStringLiteral(" %1 ").arg(port)));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).host(), QStringLiteral("127.0.0.1"));
    const int local = opened.at(0).port();
    // What the browser would open reaches the server's port through the forward.
    QTcpSocket browser;
    browser.connectToHost(QHostAddress::LocalHost, quint16(local));
    ASSERT_TRUE(test::waitUntil([&] { return devServer.hasPendingConnections(); }));

    // The next preview of the connection starts from the chosen port and reuses the running forward.
    answer(actions->openBrowserPreview(session), [port](QDialog *dialog) {
        EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("terminal-preview-port"))->text(), QString::number(port));
        dialog->findChild<QPushButton *>(QStringLiteral("terminal-preview-open"))->click();
    });
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(1).port(), local);

    // An invalid port closes the dialog without a preview.
    answer(actions->openBrowserPreview(session), [](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("terminal-preview-port"))->setText(QStringLiteral("65536"));
        dialog->findChild<QPushButton *>(QStringLiteral("terminal-preview-open"))->click();
    });
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(TerminalActionsTest, ALocalShellGetsThePortDialogThenTheFailure) {
    auto session = connectedTab(QStringLiteral("local"));
    answer(actions->openBrowserPreview(session), [](QDialog *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("terminal-preview-open"))->click();
    });
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(toastText(), QStringLiteral("Couldn't open the preview"));
}

}  // namespace
}  // namespace qo
