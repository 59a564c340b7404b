// SSH sessions against the real sshd: logins, host keys, the shell and its end, keep-alive loss and
// closing a tab while it connects.

#include "ssh_service_harness.h"

#include "support/frozen_link_relay.h"
#include "support/launch_task.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QPromise>
#include <QTcpServer>
#include <QTimer>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::launchTask;
using test::runTask;
using test::SessionWatch;
using test::waitUntil;
using State = SessionState;

class SshServiceTest : public test::SshServiceTest {
protected:
    void SetUp() override {
        test::SshServiceTest::SetUp();
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    }
    bool hasPassword() const { return !sshd.password().isEmpty(); }

    test::SshdFixture sshd;
};

TEST_F(SshServiceTest, LogsInWithAPasswordOrAnEd25519KeyAndOpensAShellThatEchoes) {
    struct Case {
        const char *name;
        bool useKey;
        AuthMethod method;
    };
    for (const Case &c : {Case{"password", false, AuthMethod::password}, Case{"key", true, AuthMethod::publicKey}}) {
        if (!c.useKey && !hasPassword()) continue;
        SSHConnection conn = connectionTo(sshd);
        conn.useKey = c.useKey;
        conn.privateKeyId = QStringLiteral("k1");
        auto session = newSession(conn);
        SessionWatch &watch = newWatch();
        connect(session, optionsFor(watch), c.useKey ? std::optional(keyPair(sshd.clientPrivateKey())) : std::nullopt);
        EXPECT_EQ(session->state, State::connected) << c.name << ": " << screen(session).toStdString();
        EXPECT_EQ(watch.states, (std::vector{State::connecting, State::connected})) << c.name;
        EXPECT_EQ(session->authMethod, c.method) << c.name;
        EXPECT_TRUE(session->connectedAt) << c.name;
        EXPECT_TRUE(startsShown(session, QStringLiteral("Connecting to 127.0.0.1:%1...\r\nConnected!\r\n")
                                                   .arg(sshd.port())))
            << c.name << ": " << screen(session).toStdString();

        QStringList output;
        const Subscription listening = session->output().listen([&output](const QString &t) { output << t; });
        type(session, QStringLiteral("echo shell-$((40+2))"));
        EXPECT_TRUE(waitForScreen(session, QStringLiteral("shell-42"))) << c.name;
        EXPECT_TRUE(output.join(QString()).contains(QStringLiteral("shell-42"))) << "the output stream carries it too";
        service->disconnect(*session);
        // Its channel's end comes in before the next round watches anew.
        ASSERT_TRUE(waitForScreen(session, QStringLiteral("[Connection closed]")));
        EXPECT_EQ(watch.count(State::disconnected), 1) << c.name;
    }
}

TEST_F(SshServiceTest, AnEncryptedKeyAsksForItsPassphraseOnceAndACancelFails) {
    const QByteArray encrypted = test::readFileBytes(sshd.encryptedClientKeyPath(QStringLiteral("s3cret pass")));
    struct Case {
        const char *name;
        std::optional<QString> answer;
        State state;
        QString line;
    };
    const Case cases[] = {
        {"right passphrase", QStringLiteral("s3cret pass"), State::connected, QStringLiteral("Connected!")},
        {"cancelled", std::nullopt, State::error,
         QStringLiteral("\r\n[Connection failed: Key auth cancelled: a passphrase is required to unlock this key.]\r\n")},
        {"wrong passphrase", QStringLiteral("nope"), State::error,
         QStringLiteral("\r\n[Connection failed: The passphrase did not unlock the private key]\r\n")},
    };
    for (const Case &c : cases) {
        SSHConnection conn = connectionTo(sshd);
        conn.useKey = true;
        auto session = newSession(conn);
        SessionWatch &watch = newWatch();
        auto options = optionsFor(watch);
        options.passphrasePrompt = [&watch, answer = c.answer]() -> QCoro::Task<std::optional<QString>> {
            ++watch.passphrasePrompts;
            co_return answer;
        };
        connect(session, options, keyPair(encrypted));
        EXPECT_EQ(session->state, c.state) << c.name;
        EXPECT_EQ(watch.passphrasePrompts, 1) << c.name;
        EXPECT_TRUE(containsShown(session, c.line)) << c.name << ": " << screen(session).toStdString();
        EXPECT_EQ(watch.unexpectedDisconnects, 0) << c.name;
    }
}

TEST_F(SshServiceTest, AConnectionWithoutAPasswordAsksForOneForThisConnectOnly) {
    if (!hasPassword()) GTEST_SKIP() << "no test user of our own, so no password to log in with";
    struct Case {
        const char *name;
        std::optional<QString> answer;
        State state;
        QString line;
    };
    const Case cases[] = {
        {"typed", sshd.password(), State::connected, QStringLiteral("Connected!")},
        {"cancelled", std::nullopt, State::error,
         QStringLiteral("\r\n[Connection failed: Password entry cancelled: a password is required to log in.]\r\n")},
    };
    for (const Case &c : cases) {
        SSHConnection conn = connectionTo(sshd);
        conn.useKey = false;
        conn.password.reset();  // as an ssh_config import leaves it
        auto session = newSession(conn);
        SessionWatch &watch = newWatch();
        auto options = optionsFor(watch);
        int asked = 0;
        bool hostKeyDecided = false;
        options.passwordPrompt = [&, answer = c.answer]() -> QCoro::Task<std::optional<QString>> {
            ++asked;
            hostKeyDecided = storage->getKnownHost(sshd.host(), sshd.port()).has_value();
            co_return answer;
        };
        connect(session, options);
        EXPECT_EQ(session->state, c.state) << c.name << ": " << screen(session).toStdString();
        EXPECT_EQ(asked, 1) << c.name;
        EXPECT_TRUE(hostKeyDecided) << c.name << ": the host key is settled before the password is asked";
        EXPECT_TRUE(containsShown(session, c.line)) << c.name << ": " << screen(session).toStdString();
        EXPECT_FALSE(session->connection.password) << c.name << ": kept for this connect only";
        EXPECT_FALSE(session->loginFailed) << c.name;
    }
}

TEST_F(SshServiceTest, AServerThatHangsUpOnTheLoginIsALoginFailureWithItsReason) {
    if (!hasPassword()) GTEST_SKIP() << "no test user of our own";
    test::SshdFixture::Options strict;
    strict.maxAuthTries = 1;
    test::SshdFixture server(strict);
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    SSHConnection conn = connectionTo(server);
    conn.password = QStringLiteral("not-the-password");
    auto session = newSession(conn);
    SessionWatch &watch = newWatch();
    connect(session, optionsFor(watch));
    EXPECT_EQ(session->state, State::error);
    EXPECT_TRUE(session->loginFailed);
    EXPECT_EQ(session->error, QStringLiteral("Login failed: Too many authentication failures"))
        << screen(session).toStdString();
    EXPECT_EQ(watch.unexpectedDisconnects, 0);
}

TEST_F(SshServiceTest, AFailedNegotiationNamesWhatTheServerOffers) {
    const struct {
        const char *config;
        const char *text;
    } cases[] = {
        {"KexAlgorithms sntrup761x25519-sha512@openssh.com\n",
         "The server offers only key exchange sntrup761x25519-sha512@openssh.com, which this client does not support"},
        {"Ciphers aes128-ctr\nMACs umac-128-etm@openssh.com,umac-64-etm@openssh.com\n",
         "The server offers only MACs umac-128-etm@openssh.com, umac-64-etm@openssh.com, which this client does not "
         "support"},
    };
    for (const auto &c : cases) {
        test::SshdFixture::Options options;
        options.extraConfig = QString::fromLatin1(c.config);
        test::SshdFixture server(options);
        ASSERT_TRUE(server.isRunning()) << c.config << server.error().toStdString();
        auto session = newSession(connectionTo(server));
        SessionWatch &watch = newWatch();
        connect(session, optionsFor(watch));
        EXPECT_EQ(session->state, State::error) << c.config;
        EXPECT_EQ(session->error, QString::fromUtf8(c.text)) << c.config;
        EXPECT_TRUE(watch.prompts.empty()) << c.config;
    }
}

TEST_F(SshServiceTest, TheServersPreLoginBannerShowsBeforeTheShell) {
    QTemporaryDir dir;
    const QString bannerPath = dir.filePath(QStringLiteral("banner"));
    {
        QFile f(bannerPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Authorized use only.\nActivity is logged.\x1b[2J\n");
    }
    test::SshdFixture::Options options;
    options.extraConfig = QStringLiteral("Banner %1\n").arg(bannerPath);
    test::SshdFixture server(options);
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    SSHConnection conn = connectionTo(server);
    conn.useKey = true;
    auto session = newSession(conn);
    SessionWatch &watch = newWatch();
    connect(session, optionsFor(watch), keyPair(server.clientPrivateKey()));
    ASSERT_EQ(session->state, State::connected) << screen(session).toStdString();
    type(session, QStringLiteral("echo shell-$((40+2))"));
    ASSERT_TRUE(waitForScreen(session, QStringLiteral("shell-42")));
    const QString text = screen(session);
    const qsizetype banner = text.indexOf(QStringLiteral("Authorized use only.\nActivity is logged.[2J\n"));
    EXPECT_GE(banner, 0) << "the escape sequence is shown, not run: " << text.toStdString();
    EXPECT_LT(banner, text.indexOf(QStringLiteral("Connected!"))) << text.toStdString();
}

TEST_F(SshServiceTest, KeySetupFailuresNameWhatIsMissing) {
    const QString noKey = QStringLiteral(
        "Key auth requested but no key was loaded. The key referenced by this connection may have been deleted. Edit "
        "the connection and pick an existing key.");
    const QString emptyKey = QStringLiteral(
        "Key auth requested but the private key contents are missing (empty Keychain entry). Re-import the key in "
        "Settings → Keys and reselect it on this connection.");
    SSHKeyPair empty = keyPair({});
    empty.privateKey = QString();
    struct Case {
        const char *name;
        std::optional<SSHKeyPair> key;
        bool localMac;
        QString text;
    };
    const Case cases[] = {
        {"no key", std::nullopt, false, noKey},
        {"empty key", empty, false, emptyKey},
        {"no key, local Mac", std::nullopt, true, service->messages.localMacKeyUnavailable},
        {"empty key, local Mac", empty, true, service->messages.localMacKeyUnavailable},
        {"unreadable key, local Mac", keyPair("not a key"), true, service->messages.localMacKeyUnavailable},
    };
    for (const Case &c : cases) {
        SSHConnection conn = connectionTo(sshd);
        conn.useKey = true;
        if (c.localMac) conn.id = kLocalMacId;
        auto session = newSession(conn);
        SessionWatch &watch = newWatch();
        connect(session, optionsFor(watch), c.key);
        EXPECT_EQ(session->state, State::error) << c.name;
        EXPECT_EQ(session->error, c.text) << c.name;
        EXPECT_TRUE(endsShown(session, QStringLiteral("\r\n[Connection failed: ") + c.text + QStringLiteral("]\r\n")))
            << c.name << ": " << screen(session).toStdString();
        EXPECT_EQ(watch.states, (std::vector{State::connecting, State::error})) << c.name;
    }
}

TEST_F(SshServiceTest, AFirstConnectionPromptsAndStoresTheHostKeyLaterOnesDoNot) {
    SSHConnection conn = connectionTo(sshd);
    conn.useKey = true;
    std::vector<std::pair<HostKeyVerdict, HostKeyEvaluation>> events;
    service->onHostKeyEvent = [&](SSHSession &, HostKeyVerdict v, const HostKeyEvaluation &e) { events.push_back({v, e}); };

    auto first = newSession(conn);
    SessionWatch &watch = newWatch();
    connect(first, optionsFor(watch), keyPair(sshd.clientPrivateKey()));
    ASSERT_EQ(first->state, State::connected) << screen(first).toStdString();
    ASSERT_EQ(watch.prompts.size(), 1u);
    EXPECT_EQ(watch.prompts[0].fingerprint, sshd.hostKeyMd5());
    EXPECT_EQ(watch.prompts[0].sha256Fingerprint, sshd.hostKeySha256());
    EXPECT_EQ(watch.prompts[0].keyType, QStringLiteral("ssh-ed25519"));
    const auto known = storage->getKnownHost(sshd.host(), sshd.port());
    ASSERT_TRUE(known);
    EXPECT_EQ(known->fingerprint, sshd.hostKeyMd5());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, HostKeyVerdict::unknown);

    auto second = newSession(conn);
    SessionWatch &again = newWatch();
    connect(second, optionsFor(again, false), keyPair(sshd.clientPrivateKey()));
    EXPECT_EQ(second->state, State::connected);
    EXPECT_TRUE(again.prompts.empty());
    EXPECT_EQ(events.size(), 1u);
}

// sshd logs every authentication request it receives at this level.
bool sawAuthentication(const test::SshdFixture &sshd) { return sshd.log().contains(QStringLiteral("userauth-request")); }

TEST_F(SshServiceTest, NothingSecretLeavesBeforeTheHostKeyIsAcceptedNorAfterARefusal) {
    SSHConnection conn = connectionTo(sshd);
    conn.password = QStringLiteral("secret-never-sent");
    auto session = newSession(conn);
    SessionWatch &watch = newWatch();
    auto options = optionsFor(watch);
    QPromise<bool> answer;
    answer.start();
    options.prompter = [&watch, future = answer.future()](HostKeyEvaluation e) -> QCoro::Task<bool> {
        watch.prompts.push_back(e);
        QFuture<bool> f = future;
        co_return co_await f;
    };
    auto connecting = launchConnect(session, options);
    ASSERT_TRUE(waitUntil([&] { return !watch.prompts.empty(); }));
    // The prompt is open: the server has seen the key exchange and nothing else.
    QThread::msleep(300);
    EXPECT_FALSE(sawAuthentication(sshd)) << sshd.log().toStdString();
    answer.addResult(false);
    answer.finish();
    ASSERT_TRUE(waitUntil([&] { return connecting->done; }));
    EXPECT_EQ(session->state, State::error);
    EXPECT_EQ(session->hostKeyRefusal, HostKeyVerdict::unknown);
    EXPECT_TRUE(containsShown(session, 
        QStringLiteral("\r\n[User declined the host key. Connection refused.]\r\n\r\n[Connection failed: ")));
    QThread::msleep(300);
    EXPECT_FALSE(sawAuthentication(sshd)) << sshd.log().toStdString();
    EXPECT_FALSE(storage->getKnownHost(sshd.host(), sshd.port()));
}

TEST_F(SshServiceTest, AReplacedServerKeyIsRefusedWithTheMismatchTextAndNeverPrompted) {
    SSHConnection conn = connectionTo(sshd);
    SessionWatch &watch = newWatch();
    auto first = openWithKey(sshd, conn, watch);
    ASSERT_EQ(first->state, State::connected);
    const QString stored = sshd.hostKeyMd5();
    service->disconnect(*first);

    sshd.replaceHostKey();
    ASSERT_TRUE(sshd.isRunning());
    const qsizetype logBefore = sshd.log().size();
    std::vector<HostKeyVerdict> events;
    service->onHostKeyEvent = [&](SSHSession &, HostKeyVerdict v, const HostKeyEvaluation &) { events.push_back(v); };
    auto second = newSession(conn);
    SessionWatch &refused = newWatch();
    connect(second, optionsFor(refused, true), keyPair(sshd.clientPrivateKey()));
    EXPECT_EQ(second->state, State::error);
    EXPECT_TRUE(refused.prompts.empty());
    EXPECT_EQ(second->hostKeyRefusal, HostKeyVerdict::mismatch);
    EXPECT_EQ(events, std::vector{HostKeyVerdict::mismatch});
    const QString expected = QStringLiteral("\r\n[!! Host key MISMATCH for 127.0.0.1:%1]\r\n[Stored:  %2]\r\n[Server:  %3]\r\n"
                                            "[Refusing to connect. If the server was rebuilt on purpose, remove the "
                                            "entry from Known Hosts and try again.]\r\n\r\n[Connection failed: ")
                                 .arg(sshd.port())
                                 .arg(stored, sshd.hostKeyMd5());
    EXPECT_TRUE(containsShown(second, expected)) << screen(second).toStdString();
    EXPECT_EQ(storage->getKnownHost(sshd.host(), sshd.port())->fingerprint, stored);
    QThread::msleep(300);
    EXPECT_FALSE(sshd.log().mid(logBefore).contains(QStringLiteral("userauth-request")));
}

// Background connections (the fleet's): no shell, no prompts.
TEST_F(SshServiceTest, ABackgroundConnectionOpensNoShellAndAsksNothing) {
    SSHConnection conn = connectionTo(sshd);
    SessionWatch &watch = newWatch();
    SSHService::ConnectOptions background;
    background.interactive = false;
    background.onStateChange = [&watch](SessionState s) { watch.states.push_back(s); };
    auto unknown = openWithKey(sshd, conn, watch, background);
    EXPECT_EQ(unknown->state, State::error);
    EXPECT_EQ(unknown->hostKeyRefusal, HostKeyVerdict::unknown);
    EXPECT_TRUE(containsShown(unknown, QStringLiteral("\r\n[Unknown host key. Connection refused (no prompter).]\r\n")));

    trustServerKey(sshd);
    auto known = openWithKey(sshd, conn, watch, background);
    EXPECT_EQ(known->state, State::connected);
    EXPECT_TRUE(endsShown(known, QStringLiteral("Connected!\r\n")));
    EXPECT_FALSE(known->stdinWriter);
    EXPECT_TRUE(known->keepAliveTimer);
    EXPECT_EQ(runTask(known->client->exec(QStringLiteral("echo fleet"))).out, "fleet\n");
    clock.advance(1000);
    spin();
    EXPECT_FALSE(known->cwdReporterInjected) << "no post-connect steps";
    EXPECT_FALSE(known->kelpoProbe.value());
}

TEST_F(SshServiceTest, AResizeReachesTheRemotePty) {
    SSHConnection conn = connectionTo(sshd);
    conn.useKey = true;
    auto session = newSession(conn);
    // The pty starts at the terminal's size.
    session->terminal->resize(97, 31);
    SessionWatch &watch = newWatch();
    connect(session, optionsFor(watch), keyPair(sshd.clientPrivateKey()));
    ASSERT_EQ(session->state, State::connected);
    type(session, QStringLiteral("echo size=$(stty size)"));
    EXPECT_TRUE(waitForScreen(session, QStringLiteral("size=31 97")));
    session->terminal->resize(120, 40);
    type(session, QStringLiteral("echo size=$(stty size)"));
    EXPECT_TRUE(waitForScreen(session, QStringLiteral("size=40 120")));
}

TEST_F(SshServiceTest, PastedLinesReachTheInputHandlerNormalisedAndTheirCommandsAreTracked) {
    SessionWatch &watch = newWatch();
    auto options = optionsFor(watch);
    options.onInput = [&watch](SSHSession &s, const QString &text) {
        watch.inputs << text;
        s.writeStdin(text);
    };
    options.onCommand = [&watch](SSHSession &, const QString &line) { watch.commands << line; };
    auto session = openWithKey(sshd, connectionTo(sshd), watch, options);
    session->terminal->textInput(QStringLiteral("echo a-$((1+1))\r\necho b-$((2+2))\n"));
    EXPECT_EQ(watch.inputs, QStringList{QStringLiteral("echo a-$((1+1))\recho b-$((2+2))\r")});
    EXPECT_EQ(watch.commands, (QStringList{QStringLiteral("echo a-$((1+1))"), QStringLiteral("echo b-$((2+2))")}));
    EXPECT_TRUE(waitForScreen(session, QStringLiteral("b-4")));
}

TEST_F(SshServiceTest, LeavingTheShellClosesWithoutAnUnexpectedDisconnect) {
    struct Case {
        const char *name;
        bool ownMachine;
        std::optional<int> exitCode;
        std::vector<State> states;
    };
    const Case cases[] = {
        {"a remote host", false, std::nullopt, {State::connecting, State::connected, State::disconnected}},
        // The own machine's shells keep their exit code, reported with a second disconnected state.
        {"the own machine", true, 3, {State::connecting, State::connected, State::disconnected, State::disconnected}},
    };
    for (const Case &c : cases) {
        SSHConnection conn = connectionTo(sshd);
        if (c.ownMachine) conn.id = kLocalMacId;
        SessionWatch &watch = newWatch();
        auto session = openWithKey(sshd, conn, watch);
        ASSERT_EQ(session->state, State::connected) << c.name;
        type(session, QStringLiteral("exit 3"));
        ASSERT_TRUE(waitUntil([&] { return watch.states.size() == c.states.size(); })) << c.name;
        EXPECT_TRUE(waitForScreen(session, QStringLiteral("\r\n[Connection closed]\r\n"))) << c.name;
        spin(std::chrono::milliseconds(200));
        EXPECT_EQ(session->state, State::disconnected) << c.name;
        EXPECT_EQ(watch.states, c.states) << c.name;
        EXPECT_EQ(watch.unexpectedDisconnects, 0) << c.name;
        EXPECT_EQ(session->exitCode, c.exitCode) << c.name;
        EXPECT_FALSE(session->keepAliveTimer) << c.name;
    }
}

TEST_F(SshServiceTest, AKilledServerGivesExactlyOneUnexpectedDisconnect) {
    SSHConnection conn = connectionTo(sshd);
    conn.keepAliveInterval = 5;
    SessionWatch &watch = newWatch();
    auto session = openWithKey(sshd, conn, watch);
    ASSERT_EQ(session->state, State::connected);
    sshd.kill();
    ASSERT_TRUE(waitUntil([&] { return watch.unexpectedDisconnects > 0; }));
    EXPECT_EQ(session->state, State::disconnected);
    EXPECT_TRUE(endsShown(session, QStringLiteral("\r\n[Connection closed]\r\n")));
    // Later keep-alive ticks find nothing to report.
    clock.advance(60'000);
    spin(std::chrono::milliseconds(200));
    EXPECT_EQ(watch.unexpectedDisconnects, 1);
    EXPECT_FALSE(session->keepAliveTimer);
}

TEST_F(SshServiceTest, AFrozenLinkIsDeclaredLostByTheKeepAliveWithinTheIntervalAndTenSeconds) {
    test::FrozenLinkRelay relay(sshd.port());
    SSHConnection conn = connectionTo(sshd, relay.port());
    conn.keepAliveInterval = 30;
    SessionWatch &watch = newWatch();
    auto session = openWithKey(sshd, conn, watch);
    ASSERT_EQ(session->state, State::connected);

    // A live link: the ping is answered and its round trip shown.
    clock.advance(30'000);
    ASSERT_TRUE(waitUntil([&] { return session->latencyMs.value().has_value(); }));
    clock.advance(10'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(session->state, State::connected);

    relay.freeze();
    clock.advance(20'000);  // the next tick, 30 s after the last one
    clock.advance(9'999);
    spin(std::chrono::milliseconds(100));
    EXPECT_EQ(session->state, State::connected) << "the ping still has time to answer";
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return session->state == State::disconnected; }));
    EXPECT_TRUE(containsShown(session, QStringLiteral("\r\n[Connection lost (keepalive timeout)]\r\n")));
    EXPECT_FALSE(session->latencyMs.value());
    EXPECT_EQ(watch.unexpectedDisconnects, 1);
    EXPECT_FALSE(session->keepAliveTimer);
    ASSERT_TRUE(waitForScreen(session, QStringLiteral("[Connection closed]")));
    EXPECT_EQ(watch.unexpectedDisconnects, 1);
}

TEST_F(SshServiceTest, WithoutAKeepAliveIntervalNoPingIsSent) {
    SSHConnection conn = connectionTo(sshd);
    conn.keepAliveInterval = 0;
    SessionWatch &watch = newWatch();
    auto session = openWithKey(sshd, conn, watch);
    ASSERT_EQ(session->state, State::connected);
    EXPECT_FALSE(session->keepAliveTimer);
    clock.advance(120'000);
    spin(std::chrono::milliseconds(100));
    EXPECT_FALSE(session->latencyMs.value());
}

// Closing a tab at each point of the connect: nothing changes afterwards, and the session reports
// the disconnected state exactly once.
TEST_F(SshServiceTest, ClosingTheTabDuringTheConnectChangesNothingAfterwards) {
    enum class When { bannerHeld, hostKeyPrompt, passphrasePrompt, connected };
    const std::pair<When, const char *> cases[] = {{When::bannerHeld, "while the server's banner is held"},
                                                   {When::hostKeyPrompt, "while the host-key prompt is open"},
                                                   {When::passphrasePrompt, "while the passphrase prompt is open"},
                                                   {When::connected, "once connected"}};
    const QByteArray encrypted = test::readFileBytes(sshd.encryptedClientKeyPath(QStringLiteral("pp")));
    for (const auto &[when, name] : cases) {
        runTask(storage->clearKnownHosts());
        test::FrozenLinkRelay relay(sshd.port());
        if (when == When::bannerHeld) relay.freeze();
        SSHConnection conn = connectionTo(sshd, relay.port());
        conn.useKey = true;
        auto session = newSession(conn);
        SessionWatch &watch = newWatch();
        auto options = optionsFor(watch);
        bool asked = false;
        QPromise<bool> hostKeyAnswer;
        hostKeyAnswer.start();
        options.prompter = [&asked, f = hostKeyAnswer.future()](HostKeyEvaluation) -> QCoro::Task<bool> {
            asked = true;
            QFuture<bool> future = f;
            co_return co_await future;
        };
        QPromise<std::optional<QString>> passphrase;
        passphrase.start();
        options.passphrasePrompt = [&asked, f = passphrase.future()]() -> QCoro::Task<std::optional<QString>> {
            asked = true;
            QFuture<std::optional<QString>> future = f;
            co_return co_await future;
        };
        // Known already, so only the passphrase (if any) is asked.
        if (when != When::hostKeyPrompt) trustServerKey(sshd, relay.port());
        auto connecting =
            launchConnect(session, options, keyPair(when == When::passphrasePrompt ? encrypted : sshd.clientPrivateKey()));
        switch (when) {
        case When::bannerHeld:
            ASSERT_TRUE(waitUntil([&] { return relay.accepted() == 1; })) << name;
            break;
        case When::hostKeyPrompt:
        case When::passphrasePrompt:
            ASSERT_TRUE(waitUntil([&] { return asked; })) << name;
            break;
        case When::connected:
            ASSERT_TRUE(waitUntil([&] { return connecting->done; })) << name;
            ASSERT_EQ(session->state, State::connected) << name;
            break;
        }
        const std::vector<State> before = watch.states;
        service->disconnect(*session);
        const QString screenAtClose = screen(session);
        EXPECT_TRUE(screenAtClose.endsWith(shown(QStringLiteral("\r\n[Disconnected]\r\n")))) << name;
        // What the prompts answer once the tab is gone must not matter.
        hostKeyAnswer.addResult(true);
        hostKeyAnswer.finish();
        passphrase.addResult(QStringLiteral("pp"));
        passphrase.finish();
        relay.thaw();
        ASSERT_TRUE(waitUntil([&] { return connecting->done; })) << name;
        clock.advance(60'000);
        spin(std::chrono::milliseconds(300));

        EXPECT_EQ(session->state, State::disconnected) << name;
        EXPECT_EQ(watch.count(State::disconnected), 1) << name;
        EXPECT_EQ(watch.count(State::error), 0) << name;
        EXPECT_EQ(watch.states.size(), before.size() + 1) << name;
        EXPECT_EQ(watch.unexpectedDisconnects, 0) << name;
        EXPECT_FALSE(session->error) << name;
        EXPECT_FALSE(session->hostKeyRefusal) << name;
        if (when != When::connected) {
            EXPECT_EQ(screen(session), screenAtClose) << name << ": " << screen(session).toStdString();
            EXPECT_FALSE(containsShown(session, QStringLiteral("Connected!"))) << name;
        }
        if (when == When::hostKeyPrompt) {
            EXPECT_FALSE(storage->getKnownHost(conn.host, conn.port)) << name;
        }
        session->writeStdin(QStringLiteral("echo never\r"));
    }
}

TEST(SshInputTest, PastedLineEndsBecomeCarriageReturns) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a\r\nb\n"), QStringLiteral("a\rb\r")},
        {QStringLiteral("\n"), QStringLiteral("\n")},
        {QStringLiteral("\x1b[A"), QStringLiteral("\x1b[A")},
        {QStringLiteral("\x1b[200~x\ny\x1b[201~"), QStringLiteral("\x1b[200~x\ny\x1b[201~")},
        {QStringLiteral("ls\r"), QStringLiteral("ls\r")},
        {QStringLiteral("a\n\nb"), QStringLiteral("a\r\rb")},
        {QStringLiteral("\r\n"), QStringLiteral("\r")},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(SSHService::normalizeTerminalInput(in), out) << in.toStdString();
}

TEST(SshKeyCacheTest, KeepsOnePairPerIdUntilForgottenOrCleared) {
    SSHService service;
    SSHKeyPair a;
    a.id = QStringLiteral("a");
    a.privateKey = QStringLiteral("one");
    EXPECT_EQ(service.cacheKey(a), a);
    a.privateKey = QStringLiteral("two");
    service.cacheKey(a);
    EXPECT_EQ(service.cachedKey(QStringLiteral("a"))->privateKey, QStringLiteral("two"));
    EXPECT_FALSE(service.cachedKey(QStringLiteral("b")));
    service.forgetKey(QStringLiteral("a"));
    EXPECT_FALSE(service.cachedKey(QStringLiteral("a")));
    service.cacheKey(a);
    service.clearKeyCache();
    EXPECT_FALSE(service.cachedKey(QStringLiteral("a")));
}

// A server on 127.0.0.1 that takes one connection and sends `preamble` bytes of short text lines
// (that a client must skip while it waits for the version line), then the version line, and then
// nothing more. A preamble of zero makes a server that says nothing at all.
class PreambleServer {
public:
    explicit PreambleServer(qint64 preamble) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, preamble] { serve(preamble); });
    }
    ~PreambleServer() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    qint64 sent() const { return m_sent; }

private:
    void serve(qint64 preamble) {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0) return;
        timeval wait{0, 100'000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        const QByteArray line = QByteArray("not yet, still warming up the ") + QByteArray(40, 'x') + "\r\n";
        QByteArray chunk;
        while (chunk.size() < 64 * 1024) chunk += line;
        const auto sendAll = [&](const QByteArray &bytes) {
            for (qsizetype done = 0; done < bytes.size() && !m_stop;) {
                const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
                if (n > 0) {
                    done += n;
                    m_sent += n;
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    return false;
                }
            }
            return !m_stop;
        };
        bool open = true;
        while (open && m_sent + chunk.size() <= preamble) open = sendAll(chunk);
        if (open && preamble > 0) open = sendAll("SSH-2.0-Preamble_1.0\r\n");
        while (!m_stop) ::usleep(20'000);
        ::close(fd);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

TEST_F(SshServiceTest, AServerThatNeverFinishesTheHandshakeTimesOutWithAClearText) {
    service->handshakeTimeout = std::chrono::milliseconds(1500);
    const QString timedOut = handshakeTimeoutText(std::chrono::milliseconds(1500));
    EXPECT_TRUE(timedOut.contains(QStringLiteral("within 2 s"))) << timedOut.toStdString();
    struct Case {
        const char *name;
        qint64 preamble;
    };
    for (const Case &c : {Case{"silent", 0}, Case{"100 MB of lines before its version", 100LL * 1024 * 1024}}) {
        SCOPED_TRACE(c.name);
        PreambleServer server(c.preamble);
        ASSERT_NE(server.port(), 0);
        auto session = newSession(connectionTo(sshd, server.port()));
        SessionWatch &watch = newWatch();
        auto connecting = launchConnect(session, optionsFor(watch));
        ASSERT_TRUE(waitUntil([&] { return connecting->done; }, std::chrono::seconds(30)))
            << "still connecting; the server sent " << server.sent() << " bytes";
        EXPECT_EQ(session->state, State::error);
        EXPECT_TRUE(containsShown(session, timedOut)) << screen(session).toStdString();
        EXPECT_TRUE(watch.prompts.empty());
        if (c.preamble > 0) EXPECT_GT(server.sent(), 0) << "the lines went out";
    }
}

// The user's own time at the host-key prompt does not count against the handshake's limit.
TEST_F(SshServiceTest, TimeAtTheHostKeyPromptIsNotPartOfTheHandshakeTimeOut) {
    service->handshakeTimeout = std::chrono::milliseconds(500);
    auto session = newSession(connectionTo(sshd));
    SessionWatch &watch = newWatch();
    auto options = optionsFor(watch);
    options.prompter = [&watch](HostKeyEvaluation e) -> QCoro::Task<bool> {
        watch.prompts.push_back(e);
        QTimer thinking;
        thinking.setSingleShot(true);
        thinking.start(1200);
        co_await thinking;
        co_return true;
    };
    connect(session, options);
    EXPECT_EQ(watch.prompts.size(), 1u);
    EXPECT_EQ(session->state, State::connected) << screen(session).toStdString();
}

}  // namespace
}  // namespace qo
