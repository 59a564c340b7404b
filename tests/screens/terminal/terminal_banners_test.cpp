// The banners above the terminal: which of the three show for which session, their texts and
// actions, per-session dismissal and per-host mutes that outlive the program (a real box, reopened).

#include "screens/terminal/terminal_banners.h"

#include "screens/screen_test_util.h"

#include "boxstore/ledra_impl.h"
#include "screens/keys/ssh_keygen_screen.h"
#include "services/host_notices/host_notice_store.h"
#include "services/keys/ssh_keygen.h"
#include "support/net_util.h"
#include "support/sshd_fixture.h"
#include "widgets/kit/confirm_dialog.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace qo {
namespace {

using test::byName;
using test::byText;
using test::hasLabel;
using test::runTask;
using test::spin;
using test::waitUntil;

class TerminalBannersTest : public test::ScreenTest {
protected:
    void SetUp() override {
        test::ScreenTest::SetUp();
        store = std::make_unique<HostNoticeStore>();
        runTask(store->init());
    }
    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<SshKeygenScreen *>(w)) delete w;
        }
        test::ScreenTest::TearDown();
    }

    // A tab that stands for an SSH session to host:port in the given state, signed in with `auth`.
    std::shared_ptr<SSHSession> sshTab(const QString &id, SessionState state, AuthMethod auth,
                                       const QString &host = QStringLiteral("web.example.com"), qint64 port = 22) {
        auto s = openTab(id);
        s->connection.protocol = ConnectionProtocol::ssh;
        s->connection.host = host;
        s->connection.port = port;
        s->state = state;
        s->authMethod = auth;
        app->notifyListeners();
        return s;
    }
    TerminalBannerStrip *strip(const QString &sessionId = {}) {
        auto *w = new TerminalBannerStrip(*app, store.get(), sessionId);
        show(w);
        return w;
    }

    std::unique_ptr<HostNoticeStore> store;
};

TEST_F(TerminalBannersTest, TheKeyOfferShowsOnlyForAConnectedPasswordLoginToARemoteHost) {
    const struct {
        const char *what;
        SessionState state;
        AuthMethod auth;
        bool local;
        bool offered;
    } cases[] = {
        {"password login", SessionState::connected, AuthMethod::password, false, true},
        {"key login", SessionState::connected, AuthMethod::publicKey, false, false},
        {"still signing in", SessionState::connected, AuthMethod::none, false, false},
        {"not connected", SessionState::connecting, AuthMethod::password, false, false},
        {"local machine", SessionState::connected, AuthMethod::password, true, false},
    };
    TerminalBannerStrip *banners = strip();
    int n = 0;
    for (const auto &c : cases) {
        auto s = sshTab(QStringLiteral("t%1").arg(n++), c.state, c.auth);
        if (c.local) {
            s->connection.protocol = ConnectionProtocol::local;
            app->notifyListeners();
        }
        EXPECT_EQ(banners->showsInstallKeyOffer(), c.offered) << c.what;
        EXPECT_EQ(banners->isVisible(), c.offered) << c.what << ": an empty strip hides itself";
    }
}

TEST_F(TerminalBannersTest, TheOfferCreatesAKeyWhenThereIsNoneAndGoesAwayForThatSession) {
    sshTab(QStringLiteral("a"), SessionState::connected, AuthMethod::password);
    TerminalBannerStrip *banners = strip();
    ASSERT_TRUE(banners->showsInstallKeyOffer());
    EXPECT_TRUE(hasLabel(banners, QStringLiteral("You signed in with a password. Install your public key here to "
                                                 "sign in without one?")));
    QPushButton *create = byText<QPushButton>(banners, QStringLiteral("Create key"));
    ASSERT_NE(create, nullptr);
    create->click();
    spin();
    EXPECT_FALSE(banners->showsInstallKeyOffer());
    SshKeygenScreen *keygen = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *k = qobject_cast<SshKeygenScreen *>(w); k && k->isVisible()) keygen = k;
        }
        return keygen != nullptr;
    }));
    // The page that fills its own window has the way back too, and leaves on Escape.
    QWidget *back = keygen->findChild<QWidget *>(QStringLiteral("page-back"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());
    QPointer<SshKeygenScreen> page(keygen);
    QTest::keyClick(keygen->focusWidget() ? keygen->focusWidget() : keygen, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !page || !page->isVisible(); }));
    spin();
    app->notifyListeners();
    EXPECT_FALSE(banners->showsInstallKeyOffer()) << "taken once per screen, whatever the outcome";
}

TEST_F(TerminalBannersTest, WithOneKeyTheOfferInstallsItOnThatServerAndWithTwoItAsksWhichFirst) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    saveServer(sshd);
    // Two connected sessions: the offer still installs on its own one without asking which server.
    std::shared_ptr<SSHSession> sessions[2];
    for (auto &s : sessions) {
        s = runTask(app->openSession(app->connections().at(0)));
        ASSERT_EQ(s->state, SessionState::connected) << s->terminal->bufferText().toStdString();
        ASSERT_EQ(s->authMethod, AuthMethod::password);
    }
    const GeneratedSshKeyPair first = runTask(SshKeygen::generateEd25519(QStringLiteral("first")));
    SSHKeyPair key;
    key.id = QStringLiteral("k1");
    key.name = QStringLiteral("laptop");
    key.type = QStringLiteral("ed25519");
    key.publicKey = first.publicKeyLine;
    key.privateKey = first.privateKeyPem;
    key.fingerprint = first.fingerprint;
    runTask(app->saveKey(key));

    TerminalBannerStrip *banners = strip(sessions[1]->id);
    ASSERT_TRUE(banners->showsInstallKeyOffer());
    QPushButton *install = byText<QPushButton>(banners, QStringLiteral("Install key"));
    ASSERT_NE(install, nullptr);
    install->click();
    spin();
    EXPECT_FALSE(banners->showsInstallKeyOffer()) << "gone at once";
    ASSERT_TRUE(waitUntil([] { return qobject_cast<kit::ConfirmDialog *>(test::openDialog()) != nullptr; }));
    auto *confirm = qobject_cast<kit::ConfirmDialog *>(test::openDialog());
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("Install key?"));
    confirm->primaryButton()->click();
    const QString label = sshd.user() + QStringLiteral("@127.0.0.1");
    EXPECT_TRUE(
        waitUntil([&] { return toastText() == QStringLiteral("Key installed on ") + label; }, std::chrono::seconds(20)))
        << toastText().toStdString();
    const auto listed = sshd.runAsUser(QStringLiteral("cat ~/.ssh/authorized_keys"));
    EXPECT_TRUE(QString::fromUtf8(listed.out).contains(first.publicKeyLine.section(QLatin1Char(' '), 0, 1)));

    // Two keys: the sheet lists them in order, the second without a fingerprint shows its type.
    SSHKeyPair second = key;
    second.id = QStringLiteral("k2");
    second.name = QStringLiteral("old rsa");
    second.type = QStringLiteral("rsa");
    second.fingerprint.reset();
    runTask(app->saveKey(second));
    banners->setSessionId(sessions[0]->id);
    spin();
    install = byText<QPushButton>(banners, QStringLiteral("Install key"));
    ASSERT_NE(install, nullptr);
    install->click();
    QDialog *chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chooser = test::openDialog()) != nullptr; }));
    EXPECT_EQ(chooser->objectName(), QStringLiteral("install-key-choose-key"));
    EXPECT_TRUE(hasLabel(chooser, QStringLiteral("Choose a key to install")));
    const QList<QPushButton *> rows = chooser->findChildren<QPushButton *>(QStringLiteral("install-key-choice"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(hasLabel(rows[0], first.fingerprint));
    EXPECT_TRUE(hasLabel(rows[1], QStringLiteral("rsa")));
    // Dismissing the sheet installs nothing.
    chooser->reject();
    spin(20);
    EXPECT_EQ(qobject_cast<kit::ConfirmDialog *>(test::openDialog()), nullptr);
    EXPECT_FALSE(banners->showsInstallKeyOffer());
}

TEST_F(TerminalBannersTest, TheTmuxBannerNeedsAutoAttachAndAMissingTmuxAndGivesTheFamilysHint) {
    auto s = sshTab(QStringLiteral("a"), SessionState::connected, AuthMethod::publicKey);
    TerminalBannerStrip *banners = strip();
    const struct {
        const char *what;
        bool autoAttach;
        std::optional<TmuxProbeResult> probe;
        bool shown;
        const char *hint;
    } cases[] = {
        {"no probe yet", true, std::nullopt, false, nullptr},
        {"tmux there", true, TmuxProbeResult{true, TmuxInstallFamily::debian}, false, nullptr},
        {"no auto-attach", false, TmuxProbeResult{false, TmuxInstallFamily::debian}, false, nullptr},
        {"debian", true, TmuxProbeResult{false, TmuxInstallFamily::debian}, true, "sudo apt install tmux"},
        {"alpine", true, TmuxProbeResult{false, TmuxInstallFamily::alpine}, true, "sudo apk add tmux"},
        {"unknown", true, TmuxProbeResult{false, TmuxInstallFamily::unknown}, true, nullptr},
    };
    for (const auto &c : cases) {
        s->connection.tmuxAutoAttach = c.autoAttach;
        s->tmuxProbe.set(std::nullopt);
        s->tmuxProbe.set(c.probe);
        spin();  // the probe alone, no AppState change, rebuilds the strip
        EXPECT_EQ(banners->showsTmuxMissing(), c.shown) << c.what;
        if (!c.shown) continue;
        EXPECT_TRUE(hasLabel(banners, QStringLiteral("tmux isn't installed on this server"))) << c.what;
        QLabel *hint = banners->findChild<QLabel *>(QStringLiteral("tmux-missing-hint"));
        if (c.hint) {
            ASSERT_NE(hint, nullptr) << c.what;
            EXPECT_EQ(hint->text(), QStringLiteral("Install it with: ") + QString::fromLatin1(c.hint));
        } else {
            EXPECT_EQ(hint, nullptr) << c.what << ": no \"Install it with:\" line";
        }
    }

    // Dismiss closes it for this session only.
    QToolButton *dismiss = byName<QToolButton>(banners, QStringLiteral("Dismiss"));
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    spin();
    EXPECT_FALSE(banners->showsTmuxMissing());
    auto other = sshTab(QStringLiteral("b"), SessionState::connected, AuthMethod::publicKey);
    other->connection.tmuxAutoAttach = true;
    other->tmuxProbe.set(TmuxProbeResult{false, TmuxInstallFamily::debian});
    banners->setSessionId(other->id);
    EXPECT_TRUE(banners->showsTmuxMissing());
    EXPECT_FALSE(store->isMuted(HostNoticeStore::kTmuxMissing, QStringLiteral("web.example.com:22")));
}

TEST_F(TerminalBannersTest, AMutedHostStaysMutedAfterARestartForThatNoticeAndPortOnly) {
    auto s = sshTab(QStringLiteral("a"), SessionState::connected, AuthMethod::password);
    s->connection.tmuxAutoAttach = true;
    s->tmuxProbe.set(TmuxProbeResult{false, TmuxInstallFamily::debian});
    TerminalBannerStrip *banners = strip();
    ASSERT_TRUE(banners->showsTmuxMissing());
    ASSERT_TRUE(banners->showsInstallKeyOffer());
    QPushButton *mute = byText<QPushButton>(banners, QStringLiteral("Don't warn here again"));
    ASSERT_NE(mute, nullptr);
    mute->click();
    spin();
    EXPECT_FALSE(banners->showsTmuxMissing());
    EXPECT_TRUE(banners->showsInstallKeyOffer()) << "the other notice of the host is not muted";
    ASSERT_TRUE(waitUntil([] {
        return Ledra().isBoxOpen(HostNoticeStore::kBoxName) &&
               runTask(Ledra().openBox(HostNoticeStore::kBoxName))
                   ->get(QStringLiteral("tmux_missing|web.example.com:22"))
                   .toBool();
    }));

    // The next run: the box closed and opened again by a new store, a new screen.
    host.reset();
    runTask(runTask(Ledra().openBox(HostNoticeStore::kBoxName))->close());
    store = std::make_unique<HostNoticeStore>();
    runTask(store->init());
    banners = strip(s->id);
    EXPECT_FALSE(banners->showsTmuxMissing());
    EXPECT_TRUE(banners->showsInstallKeyOffer());

    // The same host on another port is not muted.
    auto otherPort = sshTab(QStringLiteral("b"), SessionState::connected, AuthMethod::password,
                            QStringLiteral("web.example.com"), 2222);
    otherPort->connection.tmuxAutoAttach = true;
    otherPort->tmuxProbe.set(TmuxProbeResult{false, TmuxInstallFamily::debian});
    banners->setSessionId(otherPort->id);
    EXPECT_TRUE(banners->showsTmuxMissing());

    // Muting the offer does not mute the tmux notice either.
    byText<QPushButton>(banners, QStringLiteral("Don't offer here again"))->click();
    spin();
    EXPECT_FALSE(banners->showsInstallKeyOffer());
    EXPECT_TRUE(banners->showsTmuxMissing());
    EXPECT_TRUE(store->isMuted(HostNoticeStore::kInstallKeyOffer, QStringLiteral("web.example.com:2222")));
}

TEST_F(TerminalBannersTest, WithoutAStoreTheMuteButtonsOnlyCloseTheBannerForTheSession) {
    auto s = sshTab(QStringLiteral("a"), SessionState::connected, AuthMethod::password);
    auto *banners = new TerminalBannerStrip(*app, nullptr, s->id);
    show(banners);
    ASSERT_TRUE(banners->showsInstallKeyOffer());
    byText<QPushButton>(banners, QStringLiteral("Don't offer here again"))->click();
    spin();
    EXPECT_FALSE(banners->showsInstallKeyOffer());
    EXPECT_FALSE(store->isMuted(HostNoticeStore::kInstallKeyOffer, QStringLiteral("web.example.com:22")));
}

TEST_F(TerminalBannersTest, TheReconnectBannerNamesTheExitOfALocalShellAndReconnectsADroppedSshSession) {
    // A local shell that exited with code 1.
    auto local = openTab(QStringLiteral("local"));
    local->state = SessionState::disconnected;
    local->exitCode = 1;
    app->notifyListeners();
    TerminalBannerStrip *banners = strip(local->id);
    ASSERT_TRUE(banners->showsReconnect());
    EXPECT_TRUE(hasLabel(banners, QStringLiteral("Process exited (code 1)")));
    EXPECT_NE(byText<QPushButton>(banners, QStringLiteral("Reopen")), nullptr);
    EXPECT_EQ(byText<QPushButton>(banners, QStringLiteral("Reconnect")), nullptr);

    // A dropped SSH session to a port where nothing listens: Reconnect tries again at once.
    const quint16 port = test::freeTcpPort();
    auto ssh =
        sshTab(QStringLiteral("ssh"), SessionState::error, AuthMethod::password, QStringLiteral("127.0.0.1"), port);
    ssh->connection.keepAliveInterval = 0;
    ssh->connectedAt = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000);
    banners->setSessionId(ssh->id);
    spin();
    ASSERT_TRUE(banners->showsReconnect());
    EXPECT_FALSE(banners->showsInstallKeyOffer()) << "not connected";
    EXPECT_TRUE(hasLabel(banners, QStringLiteral("Connection lost")));
    QPushButton *reconnect = byText<QPushButton>(banners, QStringLiteral("Reconnect"));
    ASSERT_NE(reconnect, nullptr);
    const QString before = ssh->terminal->bufferText();
    reconnect->click();
    EXPECT_TRUE(waitUntil([&] {
        return ssh->terminal->bufferText().count(QStringLiteral("Connecting to 127.0.0.1")) >
               before.count(QStringLiteral("Connecting to 127.0.0.1"));
    })) << ssh->terminal->bufferText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return ssh->state == SessionState::error; }));
    EXPECT_TRUE(banners->showsReconnect());

    // A connected session shows no reconnect banner.
    ssh->state = SessionState::connected;
    ssh->authMethod = AuthMethod::publicKey;
    app->notifyListeners();
    EXPECT_FALSE(banners->showsReconnect());
    EXPECT_FALSE(banners->isVisible());
}

TEST_F(TerminalBannersTest, TheReconnectBannerSaysWhyTheConnectionEnded) {
    const struct {
        const char *name;
        bool wasConnected;
        std::optional<HostKeyVerdict> refusal;
        bool loginFailed;
        const char *text;
    } cases[] = {
        {"dropped", true, std::nullopt, false, "Connection lost"},
        {"never opened", false, std::nullopt, false, "Couldn't connect"},
        {"host key refused", false, HostKeyVerdict::unknown, false, "Host key refused — the connection was not opened"},
        {"changed host key on reconnect", true, HostKeyVerdict::mismatch, false,
         "Host key refused — the connection was not opened"},
        {"login refused", true, std::nullopt, true, "Login failed"},
    };
    for (const auto &c : cases) {
        auto s = sshTab(QString::fromLatin1(c.name), SessionState::error, AuthMethod::none);
        if (c.wasConnected) s->connectedAt = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000);
        s->hostKeyRefusal = c.refusal;
        s->loginFailed = c.loginFailed;
        app->notifyListeners();
        TerminalBannerStrip *banners = strip(s->id);
        ASSERT_TRUE(banners->showsReconnect()) << c.name;
        auto *label = banners->findChild<QWidget *>(QStringLiteral("reconnect-banner-text"));
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_TRUE(hasLabel(banners, QString::fromUtf8(c.text))) << c.name;
        delete banners;
    }
}

TEST_F(TerminalBannersTest, NoBannerShowsWhileTheMultitailToolTabIsShown) {
    auto s = sshTab(QStringLiteral("a"), SessionState::error, AuthMethod::password);
    TerminalBannerStrip *banners = strip();
    ASSERT_TRUE(banners->showsReconnect());
    app->openMultitail(nullptr);
    EXPECT_FALSE(banners->showsReconnect());
    EXPECT_FALSE(banners->isVisible());
    app->closeMultitail();
    EXPECT_TRUE(banners->showsReconnect());
}

}  // namespace
}  // namespace qo
