// The real window as start-up brings it up: the home screen under the lock overlay, the prompts of a
// connecting session, the keyboard shortcuts, ssh:// links and the Wi-Fi trigger messages.
#include "app/app_startup_fixture.h"

#include "app/screen_factories.h"
#include "screens/home/quick_connect_screen.h"
#include "screens/screen_parts.h"
#include "screens/keys/ssh_keygen_screen.h"
#include "screens/tools/selection_tools.h"
#include "screens/tools/tool_catalogue.h"
#include "screens/settings/theme_editor_screen.h"
#include "widgets/kit/page_stack.h"
#include "services/links/ssh_link.h"
#include "widgets/kit/toast.h"
#include "widgets/lock/lock_screen.h"
#include "widgets/shortcuts/keyboard_shortcuts_host.h"

#include "support/connection_fixtures.h"
#include "support/sshd_fixture.h"
#include "support/widget_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include "screens/settings/settings_screen.h"
#include "screens/database/sqlite_browser_screen.h"
#include "screens/terminal/terminal_screen.h"
#include "widgets/terminal/terminal_view.h"
#include "widgets/connection_list.h"

#include <QPushButton>
#include <QToolButton>
#include <QTest>

namespace qo::test {
namespace {

class MainWindowTest : public AppStartupTest {
protected:
    MainWindow &open(const std::function<void(AppSettings &)> &settings = {}) {
        // English texts whatever the system's language.
        saveSettings([&](AppSettings &s) {
            s.localeCode = QStringLiteral("en");
            s.appLockEnabled = false;
            if (settings) settings(s);
        });
        start();
        MainWindow &window = startup->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return window;
    }
    AppState &app() const { return startup->appState(); }
    QString toastText(MainWindow &window) const {
        kit::Toast *toast = kit::Toast::current(&window);
        return toast ? toast->text() : QString();
    }
};

// Stands in for a terminal: every key typed into it goes to the active session, as the terminal
// view sends it.
class KeysToSession : public QWidget {
public:
    explicit KeysToSession(AppState &app) : m_app(app) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (auto session = m_app.activeSession()) session->writeStdin(event->text());
    }

private:
    AppState &m_app;
};

class MainWindowSshdTest : public MainWindowTest {
protected:
    // A saved connection to the test server that logs in with its client key.
    SSHConnection serverConnection() {
        SSHKeyPair key;
        key.id = QStringLiteral("client-key");
        key.name = QStringLiteral("client key");
        key.type = QStringLiteral("ed25519");
        key.privateKey = QString::fromUtf8(sshd.clientPrivateKey());
        runTask(app().saveKey(key));
        SSHConnection server = connection(QStringLiteral("server"), sshd.host(), sshd.user());
        server.port = sshd.port();
        server.useKey = true;
        server.privateKeyId = key.id;
        server.keepAliveInterval = 0;
        return server;
    }

    SshdFixture sshd;
};

TEST_F(MainWindowSshdTest, AHostKeySeenForTheFirstTimeIsAskedAboutInTheWindow) {
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    MainWindow &window = open();
    const SSHConnection server = serverConnection();

    struct Case {
        const char *name;
        std::function<void(QDialog *)> answer;
        SessionState state;
        bool stored;
    };
    const Case cases[] = {
        {"closing the dialog refuses the key", [](QDialog *d) { d->close(); }, SessionState::error, false},
        {"Trust connects and keeps the key",
         [](QDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("trust")), Qt::LeftButton); },
         SessionState::connected, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<SSHSession> session;
        auto opening = [&]() -> QCoro::Task<void> { session = co_await app().openSession(server); };
        auto task = opening();
        QDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(window.currentScreen(), "hostKeyDialog")); },
                              std::chrono::seconds(20)));
        EXPECT_TRUE(dialog->isModal());
        const auto *hostPort = dialog->findChild<QLabel *>(QStringLiteral("hostPort"));
        ASSERT_NE(hostPort, nullptr);
        EXPECT_EQ(hostPort->text(), QStringLiteral("127.0.0.1:%1").arg(sshd.port()));
        c.answer(dialog);
        ASSERT_TRUE(waitUntil([&] { return session != nullptr; }, std::chrono::seconds(20)));
        EXPECT_EQ(session->state, c.state);
        EXPECT_EQ(app().knownHosts().size(), c.stored ? 1 : 0);
    }
}

TEST_F(MainWindowSshdTest, AHostKeyQuestionRaisedWhileLockedWaitsForTheUnlock) {
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    MainWindow &window = open([](AppSettings &s) { s.appLockEnabled = true; });
    const SSHConnection server = serverConnection();
    std::shared_ptr<SSHSession> session;
    auto opening = [&]() -> QCoro::Task<void> { session = co_await app().openSession(server); };
    auto task = opening();

    // Nobody can answer it under the lock screen: it is not there, and the connect waits.
    waitUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(shownDialog(&window, "hostKeyDialog"), nullptr);
    EXPECT_EQ(session, nullptr);

    startup->lock().clearLock();
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog(&window, "hostKeyDialog")); }, std::chrono::seconds(20)));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("trust")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return session != nullptr; }, std::chrono::seconds(20)));
    EXPECT_EQ(session->state, SessionState::connected);
}

TEST_F(MainWindowTest, StartingWithTheLockOnCoversTheWindowAndKeysNeverReachASession) {
    MainWindow &window = open([](AppSettings &s) { s.appLockEnabled = true; });
    LockScreen *lockScreen = window.lockOverlay()->lockScreen();
    ASSERT_TRUE(startup->lock().locked());
    EXPECT_TRUE(lockScreen->isVisible()) << "the first frame already shows the lock screen";
    EXPECT_EQ(lockScreen->geometry(), window.lockOverlay()->rect());

    auto session = tabIn(app(), SessionState::connected);
    QString received;
    session->stdinWriter = [&](const QString &text) { received += text; };
    auto *terminal = new KeysToSession(app());
    window.pages()->push(terminal);
    spin();

    // Keys sent straight at the terminal, and Ctrl+W meant for the home route, are swallowed.
    QTest::keyClicks(terminal, QStringLiteral("rm -rf /"));
    QTest::keyClick(terminal, Qt::Key_Return);
    QTest::keyClick(window.home(), Qt::Key_W, Qt::ControlModifier);
    spin();
    EXPECT_EQ(received, QString());
    EXPECT_EQ(app().sessions().size(), 1);
    EXPECT_TRUE(lockScreen->passwordField()->hasFocus() || !QApplication::focusWidget()
                || lockScreen->isAncestorOf(QApplication::focusWidget()));

    // The user unlocks on the lock screen; from then on the terminal has the keys again.
    QTest::keyClicks(lockScreen->passwordField(), QStringLiteral("open sesame"));
    QTest::keyClick(lockScreen->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !startup->lock().locked(); }));
    EXPECT_FALSE(lockScreen->isVisible());
    terminal->setFocus();
    QTest::keyClicks(terminal, QStringLiteral("ls"));
    EXPECT_EQ(received, QStringLiteral("ls"));
}

TEST_F(MainWindowTest, DisablingTheAppLockOnTheLockScreenKeepsTheNextStartUnlocked) {
    // The system no longer has a credential: the lock screen offers switching the lock off.
    osAuthentication->status = CredentialStatus::none;
    MainWindow &window = open([](AppSettings &s) { s.appLockEnabled = true; });
    LockScreen *lockScreen = window.lockOverlay()->lockScreen();
    ASSERT_TRUE(startup->lock().locked());
    auto *disable = lockScreen->findChild<QPushButton *>(QStringLiteral("disable"));
    ASSERT_NE(disable, nullptr);
    ASSERT_TRUE(waitUntil([&] { return disable->isVisible(); }));
    EXPECT_EQ(disable->text(), QStringLiteral("Disable app lock"));
    disable->click();
    QDialog *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = shownDialog(&window, "lockDisableConfirm")) != nullptr; }));
    auto *yes = confirm->findChild<QPushButton *>(QStringLiteral("confirm"));
    ASSERT_NE(yes, nullptr);
    yes->click();
    ASSERT_TRUE(waitUntil([&] { return !startup->lock().locked(); }));
    EXPECT_FALSE(lockScreen->isVisible());
    EXPECT_FALSE(app().settings().appLockEnabled);

    // The next start opens without the lock.
    start();
    EXPECT_FALSE(startup->lock().locked());
    EXPECT_FALSE(app().settings().appLockEnabled);
}

TEST_F(MainWindowTest, CtrlTShowsQuickConnectInTheWindowUnlessLocked) {
    MainWindow &window = open();
    DesktopHomeScreen *home = window.home();
    ASSERT_EQ(home->shownSection(), DesktopSection::connections);
    ASSERT_TRUE(KeyboardShortcutsHost::newConnectionOverride) << "the window takes Ctrl+T over";
    // The key goes where the window's keyboard focus is, without a click anywhere first.
    const auto pressCtrlT = [&] {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        ASSERT_TRUE(window.isAncestorOf(focus)) << focus->metaObject()->className();
        QTest::keyClick(focus, Qt::Key_T, Qt::ControlModifier);
    };

    pressCtrlT();
    EXPECT_EQ(home->shownSection(), DesktopSection::quickConnect) << "straight after the start";
    EXPECT_NE(qobject_cast<QuickConnectScreen *>(home->sectionScreen()), nullptr);
    EXPECT_EQ(window.pages()->depth(), 1) << "in its section, not on a page";

    home->go(DesktopSection::connections);
    startup->lock().lockNow();
    QTest::keyClick(window.lockOverlay()->lockScreen()->passwordField(), Qt::Key_T, Qt::ControlModifier);
    QTest::keyClick(home, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(home->shownSection(), DesktopSection::connections) << "nothing while locked";

    startup->lock().clearLock();
    pressCtrlT();
    EXPECT_EQ(home->shownSection(), DesktopSection::quickConnect) << "after the unlock, without a click";
}

TEST_F(MainWindowTest, TheSidebarHoldsTheSectionsWhoseScreensArePartOfTheProgram) {
    MainWindow &window = open();
    DesktopHomeScreen *home = window.home();
    using S = DesktopSection;
    for (S section : {S::connections, S::quickConnect, S::newConnection, S::tunnels, S::sshConfigImport, S::keys,
                      S::knownHosts, S::wireguard, S::tools, S::fleet, S::settings, S::snippets, S::macros}) {
        SCOPED_TRACE(static_cast<int>(section));
        EXPECT_TRUE(home->hasSection(section));
        EXPECT_NE(home->sidebar()->itemFor(section), nullptr);
    }

    // Each section shows its real screen, with the toolbar actions of that screen.
    for (const auto &[section, screen, tip] :
         {std::tuple{S::snippets, "snippets-screen", "New"}, std::tuple{S::macros, "macros-screen", "Add macro"}}) {
        home->go(section);
        EXPECT_NE(home->findChild<QWidget *>(QString::fromLatin1(screen)), nullptr) << screen;
        ASSERT_EQ(home->toolbar()->actionButtons().size(), 1);
        EXPECT_EQ(home->toolbar()->actionButtons().at(0)->toolTip(), QString::fromLatin1(tip));
    }
    // Ctrl+K and Ctrl+/ open the command search and the snippets as pages of their own.
    for (const auto &[key, page] :
         {std::pair{Qt::Key_K, "command-search"}, std::pair{Qt::Key_Slash, "snippets-screen"}}) {
        QTest::keyClick(window.home(), key, Qt::ControlModifier);
        ASSERT_EQ(window.pages()->depth(), 2) << page;
        EXPECT_EQ(window.pages()->top()->objectName(), QString::fromLatin1(page));
        window.pages()->popToRoot();
    }
    home->go(S::keys);
    ASSERT_EQ(home->toolbar()->actionButtons().size(), 1);
    EXPECT_EQ(home->toolbar()->actionButtons().at(0)->toolTip(), QStringLiteral("New"));
    runTask(app().clearAllKnownHosts());
    home->go(S::knownHosts);
    EXPECT_TRUE(home->toolbar()->actionButtons().isEmpty()) << "nothing to clear yet";
    KnownHost known;
    known.host = QStringLiteral("db.example.org");
    known.port = 22;
    known.hostKeyType = QStringLiteral("ssh-ed25519");
    known.fingerprint = QStringLiteral("MD5:00:11");
    known.firstSeen = clock.nowUtc();
    runTask(startup->storage().saveKnownHost(known));
    app().reloadFromStorage();
    ASSERT_EQ(home->toolbar()->actionButtons().size(), 1);
    EXPECT_EQ(home->toolbar()->actionButtons().at(0)->toolTip(), QStringLiteral("Clear all"));

    // The recently used tools open through the whole catalogue: the chmod calculator as a page.
    const QList<ToolCatalogueEntry> tools = toolCatalogueEntries(app());
    QList<ToolId> ids;
    for (const ToolCatalogueEntry &tool : tools) ids << tool.id;
    ASSERT_EQ(ids.size(), 27);
    EXPECT_EQ(ids.first(), ToolId::chmod);
    EXPECT_TRUE(ids.contains(ToolId::vnc));
    tools.at(0).open(home->sectionScreen());
    EXPECT_EQ(window.pages()->depth(), 2);
    window.pages()->popToRoot();
    // The window installed the tool screens: a selection reaches the real decoder with its text.
    std::unique_ptr<QWidget> jwt(selectionToolScreen(ToolId::jwt, QStringLiteral("eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0.")));
    EXPECT_STREQ(jwt->metaObject()->className(), "qo::JwtDecoderScreen");
    std::unique_ptr<QWidget> cron(ToolScreens::installed().build(ToolId::crontab));
    EXPECT_STREQ(cron->metaObject()->className(), "qo::CrontabScreen");
    std::unique_ptr<QWidget> ping(ToolScreens::installed().build(ToolId::ping));
    EXPECT_STREQ(ping->metaObject()->className(), "qo::PingScreen");

    // The other sections show their screens with their own toolbar actions.
    const struct {
        S section;
        const char *screen;
        const char *action;
    } screens[] = {{S::tunnels, "qo::TunnelsScreen", "New tunnel"},
                   {S::wireguard, "qo::WireGuardManagerScreen", "Import VPN profile"},
                   {S::tools, "qo::ToolsScreen", nullptr},
                   {S::settings, "qo::SettingsScreen", nullptr}};
    for (const auto &c : screens) {
        SCOPED_TRACE(c.screen);
        home->go(c.section);
        ASSERT_NE(home->sectionScreen(), nullptr);
        EXPECT_STREQ(home->sectionScreen()->metaObject()->className(), c.screen);
        if (c.action) {
            ASSERT_EQ(home->toolbar()->actionButtons().size(), 1);
            EXPECT_EQ(home->toolbar()->actionButtons().at(0)->toolTip(), QString::fromLatin1(c.action));
        }
    }
}

TEST_F(MainWindowTest, OpeningAConnectionAddsATabAndShowsTheTerminalAlsoWhenTheConnectFails) {
    MainWindow &window = open();
    // Nothing listens on this port: the connect fails at once.
    SSHConnection c = connection(QStringLiteral("unreachable"), QStringLiteral("127.0.0.1"), QStringLiteral("nobody"));
    c.port = 1;
    runTask(app().saveConnection(c));
    auto *list = window.findChild<ConnectionListView *>();
    ASSERT_NE(list, nullptr);
    Q_EMIT list->openRequested(c);
    ASSERT_TRUE(waitUntil([&] { return window.pages()->depth() == 2; }, std::chrono::seconds(20)));
    auto *terminal = qobject_cast<TerminalScreen *>(window.pages()->top());
    ASSERT_NE(terminal, nullptr);
    ASSERT_EQ(app().sessions().size(), 1);
    EXPECT_EQ(app().sessions().at(0)->state, SessionState::error);
}

TEST_F(MainWindowTest, TheSqlTabShowsTheSqlBrowserWhileItsControllerLives) {
    MainWindow &window = open();
    SSHConnection c = connection(QStringLiteral("unreachable"), QStringLiteral("127.0.0.1"), QStringLiteral("nobody"));
    c.port = 1;
    runTask(app().saveConnection(c));
    Q_EMIT window.findChild<ConnectionListView *>()->openRequested(c);
    ASSERT_TRUE(waitUntil([&] { return window.pages()->depth() == 2; }, std::chrono::seconds(20)));
    auto *terminal = qobject_cast<TerminalScreen *>(window.pages()->top());
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->findChild<SqliteBrowserScreen *>(), nullptr);
    app().openSqlite(nullptr);
    SqliteBrowserScreen *browser = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (browser = terminal->findChild<SqliteBrowserScreen *>()) && browser->isVisible(); }));
    EXPECT_TRUE(browser->pathField()->isVisible()) << "the browser of the tab's controller, not the no-session text";
    const QPointer<SqliteBrowserScreen> gone(browser);
    app().closeSqlite();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.isNull();
    }));
    // The browser's probe and folder scan (which fail at once without a client) finish on the loop.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
}

TEST_F(MainWindowTest, CtrlCommaOpensTheSettingsFromHomeAndFromAFocusedTerminal) {
    MainWindow &window = open();
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_EQ(window.pages()->depth(), 2);
    EXPECT_NE(qobject_cast<SettingsScreen *>(window.pages()->top()), nullptr);
    window.pages()->pop();

    // A terminal page (the connect fails at once: nothing listens on port 1).
    SSHConnection c = connection(QStringLiteral("unreachable"), QStringLiteral("127.0.0.1"), QStringLiteral("nobody"));
    c.port = 1;
    runTask(app().saveConnection(c));
    Q_EMIT window.findChild<ConnectionListView *>()->openRequested(c);
    ASSERT_TRUE(waitUntil([&] { return window.pages()->depth() == 2; }, std::chrono::seconds(20)));
    auto *terminal = qobject_cast<TerminalScreen *>(window.pages()->top());
    ASSERT_NE(terminal, nullptr);
    auto *view = terminal->findChild<TerminalView *>();
    ASSERT_NE(view, nullptr);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_EQ(window.pages()->depth(), 3);
    EXPECT_NE(qobject_cast<SettingsScreen *>(window.pages()->top()), nullptr);
    window.pages()->pop();
    ASSERT_EQ(window.pages()->top(), terminal);

    // Nothing while locked.
    startup->lock().lockNow();
    QTest::keyClick(view, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(window.pages()->top(), terminal);
    startup->lock().clearLock();

    // Ctrl+Shift+T from the terminal: quick connect in the window, as Ctrl+T shows it at home.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window.pages()->depth(), 1);
    EXPECT_EQ(window.home()->shownSection(), DesktopSection::quickConnect);
}

TEST_F(MainWindowTest, AnSshLinkOpensQuickConnectFilledFromIt) {
    MainWindow &window = open();
    const auto target = parseSshUri(QStringLiteral("ssh://alice:secret@db.example.org:2222/var"));
    ASSERT_TRUE(target.has_value());
    ASSERT_TRUE(window.openQuickConnect(quickConnectInputsFor(*target)));
    ASSERT_EQ(window.pages()->depth(), 2);
    auto *page = window.pages()->top()->findChild<QuickConnectScreen *>();
    if (!page) page = qobject_cast<QuickConnectScreen *>(window.pages()->top());
    ASSERT_NE(page, nullptr);
    QStringList texts;
    for (const QLineEdit *field : page->findChildren<QLineEdit *>()) texts << field->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("db.example.org"))) << texts.join(u',').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("2222")));
    EXPECT_TRUE(texts.contains(QStringLiteral("alice")));
    EXPECT_FALSE(texts.contains(QStringLiteral("secret"))) << "the link's password is never used";
    EXPECT_TRUE(app().sessions().isEmpty()) << "connecting stays the user's choice";

    // A closed window has nowhere to show the form.
    window.hide();
    EXPECT_FALSE(window.openQuickConnect(quickConnectInputsFor(*target)));
}

TEST_F(MainWindowTest, EveryPushedPageHasTheBackControlAndLeavesOnEscape) {
    MainWindow &window = open();
    const auto target = parseSshUri(QStringLiteral("ssh://alice@db.example.org"));
    ASSERT_TRUE(target.has_value());
    struct Case {
        const char *page;
        std::function<void()> push;
    };
    // Each page is pushed the way the program pushes it: over the page that opens it.
    const Case cases[] = {
        {"quick connect opened by an ssh:// link", [&] { window.openQuickConnect(quickConnectInputsFor(*target)); }},
        {"key generator opened from the terminal's key offer",
         [&] { pushPage(window.pages()->top(), new SshKeygenScreen(app())); }},
        {"theme editor opened from the settings",
         [&] {
             pushPage(window.pages()->top(),
                      new ThemeEditorScreen(app(), *builtInTheme(QStringLiteral("nord")), false, std::nullopt));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        c.push();
        spin();
        ASSERT_EQ(window.pages()->depth(), 2);
        QWidget *page = window.pages()->top();
        auto *back = page->findChild<QAbstractButton *>(QStringLiteral("page-back"));
        ASSERT_NE(back, nullptr) << "the page has the kit's back control";
        EXPECT_TRUE(back->isVisible());
        EXPECT_EQ(back->accessibleName(), kit::backText());
        QTest::mouseClick(back, Qt::LeftButton);
        spin();
        EXPECT_EQ(window.pages()->depth(), 1) << "the back control leaves the page";

        c.push();
        spin();
        ASSERT_EQ(window.pages()->depth(), 2);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(window.pages()->top()->isAncestorOf(focused) || window.pages()->top() == focused);
        QTest::keyClick(focused, Qt::Key_Escape);
        spin();
        EXPECT_EQ(window.pages()->depth(), 1) << "Escape leaves the page";
    }
    // The home page at the bottom has nowhere to go back to.
    for (const QAbstractButton *back : window.pages()->top()->findChildren<QAbstractButton *>(QStringLiteral("page-back"))) {
        EXPECT_FALSE(back->isVisible());
    }
}

TEST_F(MainWindowTest, JoiningATriggerNetworkOffersEachMatchingConnectionInTurn) {
    SSHConnection first = connection(QStringLiteral("nas"), QStringLiteral("127.0.0.1"), QStringLiteral("u"));
    first.port = freeTcpPort();
    first.protocol = ConnectionProtocol::telnet;
    first.triggerWifiSsid = QStringLiteral("home-net");
    SSHConnection second = first;
    second.id = QStringLiteral("printer-id");
    second.name = QStringLiteral("printer");
    SSHConnection other = first;
    other.id = QStringLiteral("other-id");
    other.name = QStringLiteral("other");
    other.triggerWifiSsid = QStringLiteral("Home-Net");
    MainWindow &window = open();
    for (const SSHConnection &c : {first, second, other}) runTask(app().saveConnection(c));

    network.join(QStringLiteral("home-net"));
    ASSERT_TRUE(waitUntil([&] { return !toastText(window).isEmpty(); }));
    const QString offer = QStringLiteral("On Wi-Fi \"home-net\" — open %1?");
    EXPECT_EQ(toastText(window), offer.arg(QStringLiteral("nas")));
    kit::Toast *toast = kit::Toast::current(&window);
    ASSERT_NE(toast->actionButton(), nullptr);
    EXPECT_EQ(toast->actionButton()->text(), QStringLiteral("Open"));
    toast->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return app().sessions().size() == 1; }));
    EXPECT_EQ(app().sessions().at(0)->connection.id, first.id);

    // The second offer follows the first; the trigger differing in case never comes.
    ASSERT_TRUE(waitUntil([&] { return toastText(window) == offer.arg(QStringLiteral("printer")); })) << toastText(window).toStdString();
    kit::Toast::current(&window)->dismiss();
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(toastText(window), QString());
    EXPECT_EQ(app().sessions().size(), 1);
}

TEST_F(MainWindowTest, AnOfferThatComesWhileLockedWaitsForTheUnlock) {
    SSHConnection nas = connection(QStringLiteral("nas"), QStringLiteral("127.0.0.1"), QStringLiteral("u"));
    nas.triggerWifiSsid = QStringLiteral("home-net");
    MainWindow &window = open([](AppSettings &s) { s.appLockEnabled = true; });
    runTask(app().saveConnection(nas));

    network.join(QStringLiteral("home-net"));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(toastText(window), QString()) << "nobody could act on it under the lock screen";

    startup->lock().clearLock();
    EXPECT_TRUE(waitUntil([&] { return toastText(window) == QStringLiteral("On Wi-Fi \"home-net\" — open nas?"); }));
}

}  // namespace
}  // namespace qo::test
