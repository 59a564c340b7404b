#include "platform/ssh/ssh_client.h"

#include "support/net_util.h"
#include "support/process_util.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sys/socket.h>

#include <gtest/gtest.h>

using namespace qo;
using namespace qo::test;
using namespace std::chrono_literals;

namespace {

// Reads a channel until `needle` shows up in its output (or it ends).
QByteArray readUntil(SshChannel &channel, const QByteArray &needle, std::chrono::milliseconds timeout = 20s) {
    QByteArray seen;
    waitUntil(
        [&] {
            seen += channel.readAll();
            return seen.contains(needle) || channel.isFinished();
        },
        timeout);
    return seen;
}

SshErrorKind errorKindOf(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const SshError &e) {
        return e.kind();
    }
    ADD_FAILURE() << "no SshError thrown";
    return SshErrorKind::transport;
}

class SshClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString(); }
    SshdFixture sshd;
};

}  // namespace

TEST_F(SshClientTest, PasswordLogin) {
    if (sshd.password().isEmpty()) GTEST_SKIP() << "needs root to make a user with a password";
    SshClient client;
    runTask(client.connect(sshOptionsFor(sshd), acceptAnyHostKey()));
    runTask(client.authenticatePassword(sshd.password()));
    EXPECT_TRUE(client.isAuthenticated());
    const SshExecResult r = runTask(client.exec(QStringLiteral("whoami")));
    EXPECT_EQ(r.out.trimmed(), sshd.user().toUtf8());
}

TEST_F(SshClientTest, WrongPasswordIsDeniedAndAnotherTryWorks) {
    if (sshd.password().isEmpty()) GTEST_SKIP() << "needs root to make a user with a password";
    SshClient client;
    runTask(client.connect(sshOptionsFor(sshd), acceptAnyHostKey()));
    EXPECT_EQ(errorKindOf([&] { runTask(client.authenticatePassword(QStringLiteral("wrong"))); }),
              SshErrorKind::authDenied);
    EXPECT_FALSE(client.isAuthenticated());
    runTask(client.authenticatePassword(sshd.password()));
    EXPECT_TRUE(client.isAuthenticated());
}

TEST_F(SshClientTest, Ed25519KeyLogin) {
    auto client = loginWithKey(sshd);
    EXPECT_TRUE(client->isAuthenticated());
    // sshd logs the login from another process, possibly after our side saw it succeed.
    EXPECT_TRUE(waitUntil([&] { return sshd.log().contains(QStringLiteral("Accepted publickey")); }));
}

TEST_F(SshClientTest, EncryptedKeyAsksForThePassphraseOnce) {
    const QByteArray key = readFileBytes(sshd.encryptedClientKeyPath(QStringLiteral("correct horse")));
    int asked = 0;
    SshClient client;
    runTask(client.connect(sshOptionsFor(sshd), acceptAnyHostKey()));
    runTask(client.authenticateKey(key, [&]() -> QCoro::Task<std::optional<QString>> {
        ++asked;
        co_return QStringLiteral("correct horse");
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(client.isAuthenticated());
}

TEST_F(SshClientTest, EncryptedKeyFailures) {
    const QByteArray key = readFileBytes(sshd.encryptedClientKeyPath(QStringLiteral("correct horse")));
    struct Case {
        const char *name;
        std::optional<QString> answer;
        SshErrorKind expected;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, SshErrorKind::authCancelled},
        {"wrong passphrase", QStringLiteral("battery staple"), SshErrorKind::keyDecryptFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        SshClient client;
        runTask(client.connect(sshOptionsFor(sshd), acceptAnyHostKey()));
        EXPECT_EQ(errorKindOf([&] {
                      runTask(client.authenticateKey(key, [&]() -> QCoro::Task<std::optional<QString>> {
                          ++asked;
                          co_return c.answer;
                      }));
                  }),
                  c.expected);
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(client.isAuthenticated());
    }
    // Neither failure sent the key to the server.
    EXPECT_FALSE(sshd.log().contains(QStringLiteral("Accepted publickey")));
}

TEST_F(SshClientTest, GarbageKeyIsInvalid) {
    SshClient client;
    runTask(client.connect(sshOptionsFor(sshd), acceptAnyHostKey()));
    EXPECT_EQ(errorKindOf([&] { runTask(client.authenticateKey("-----BEGIN NONSENSE-----\nabc\n", {})); }),
              SshErrorKind::keyInvalid);
}

TEST_F(SshClientTest, HostKeyVerifierSeesTheServerKeyBeforeAnyAuthentication) {
    const QStringList publicLine = sshd.hostKeyPublicLine().split(QLatin1Char(' '));
    ASSERT_GE(publicLine.size(), 2);
    std::optional<SshHostKey> seen;
    bool authSeenDuringPrompt = true;
    SshClient client;
    EXPECT_EQ(errorKindOf([&] {
                  runTask(client.connect(sshOptionsFor(sshd), [&](const SshHostKey &key) -> QCoro::Task<bool> {
                      seen = key;
                      authSeenDuringPrompt = sshd.log().contains(QStringLiteral("userauth"));
                      co_return false;
                  }));
              }),
              SshErrorKind::hostKeyRefused);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->sha256Fingerprint, sshd.hostKeySha256());
    EXPECT_EQ(seen->md5Fingerprint, sshd.hostKeyMd5());
    EXPECT_EQ(seen->type, publicLine[0]);
    EXPECT_EQ(seen->blob, QByteArray::fromBase64(publicLine[1].toLatin1()));
    EXPECT_EQ(seen->md5.size(), 16);
    EXPECT_FALSE(authSeenDuringPrompt);
    // The server saw the connection end without a single authentication request.
    ASSERT_TRUE(waitUntil([&] { return sshd.log().contains(QStringLiteral("Connection closed by")) ||
                                       sshd.log().contains(QStringLiteral("Disconnected from")); }));
    EXPECT_FALSE(sshd.log().contains(QStringLiteral("userauth")));
    EXPECT_FALSE(client.isConnected());
    EXPECT_THROW(runTask(client.authenticatePassword(QStringLiteral("secret"))), SshError);
}

TEST_F(SshClientTest, FailingVerifierRefuses) {
    SshClient client;
    EXPECT_EQ(errorKindOf([&] {
                  runTask(client.connect(sshOptionsFor(sshd), [](const SshHostKey &) -> QCoro::Task<bool> {
                      throw std::runtime_error("storage broke");
                      co_return true;
                  }));
              }),
              SshErrorKind::hostKeyRefused);
}

TEST_F(SshClientTest, ConnectFailures) {
    struct Case {
        const char *name;
        QString host;
        quint16 port;
    };
    const Case cases[] = {
        {"refused", QStringLiteral("127.0.0.1"), freeTcpPort()},
        {"unresolvable", QStringLiteral("no-such-host.invalid"), 22},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SshClient client;
        SshConnectOptions options = sshOptionsFor(sshd);
        options.host = c.host;
        options.port = c.port;
        EXPECT_EQ(errorKindOf([&] { runTask(client.connect(options, acceptAnyHostKey())); }), SshErrorKind::transport);
    }
}

TEST_F(SshClientTest, ExecOutputStderrAndExitCodes) {
    auto client = loginWithKey(sshd);
    struct Case {
        QString command;
        QByteArray out;
        QByteArray err;
        int status;
    };
    const Case cases[] = {
        {QStringLiteral("echo hello"), "hello\n", "", 0},
        {QStringLiteral("echo oops >&2; exit 3"), "", "oops\n", 3},
        {QStringLiteral("printf a; printf b >&2; printf c; exit 42"), "ac", "b", 42},
        {QStringLiteral("true"), "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const SshExecResult r = runTask(client->exec(c.command));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitStatus, c.status);
    }
}

TEST_F(SshClientTest, ExecDrainsLargeOutputOnBothStreams) {
    auto client = loginWithKey(sshd);
    // 3 MiB on each stream, more than a window: nothing may stall or get lost.
    const SshExecResult r = runTask(client->exec(
        QStringLiteral("head -c 3145728 /dev/zero | tr '\\0' a; head -c 3145728 /dev/zero | tr '\\0' b >&2")));
    EXPECT_EQ(r.out.size(), 3145728);
    EXPECT_EQ(r.err.size(), 3145728);
    EXPECT_EQ(r.out.count('a'), 3145728);
    EXPECT_EQ(r.err.count('b'), 3145728);
    EXPECT_EQ(r.exitStatus, 0);
}

TEST_F(SshClientTest, ExecSignalHasNoStatus) {
    auto client = loginWithKey(sshd);
    const SshExecResult r = runTask(client->exec(QStringLiteral("kill -TERM $$")));
    EXPECT_FALSE(r.exitStatus);
    EXPECT_EQ(r.exitSignal, QStringLiteral("TERM"));
}

TEST_F(SshClientTest, StreamingExecTakesInputAndEof) {
    auto client = loginWithKey(sshd);
    auto channel = runTask(client->openExec(QStringLiteral("wc -c")));
    const QByteArray data(1 << 20, 'x');
    channel->write(data);
    channel->sendEof();
    const QByteArray out = readUntil(*channel, "\n");
    EXPECT_EQ(out.trimmed(), QByteArray::number(data.size()));
    ASSERT_TRUE(waitUntil([&] { return channel->isFinished(); }));
    EXPECT_EQ(channel->exitStatus(), 0);
}

TEST_F(SshClientTest, ShellEchoesAndSeesResize) {
    auto client = loginWithKey(sshd);
    auto shell = runTask(client->openShell(SshPtyOptions{QStringLiteral("xterm-256color"), 100, 30}));
    shell->write("echo qo-$((6*7))\n");
    EXPECT_TRUE(readUntil(*shell, "qo-42").contains("qo-42"));
    shell->write("stty size; echo TERM=$TERM\n");
    const QByteArray first = readUntil(*shell, "TERM=xterm-256color");
    EXPECT_TRUE(first.contains("30 100")) << first.constData();
    shell->resizePty(132, 43);
    shell->write("stty size\n");
    const QByteArray second = readUntil(*shell, "43 132");
    EXPECT_TRUE(second.contains("43 132")) << second.constData();
    shell->write("exit 7\n");
    ASSERT_TRUE(waitUntil([&] { shell->readAll(); return shell->isFinished(); }));
    EXPECT_EQ(shell->exitStatus(), 7);
    EXPECT_TRUE(shell->errorText().isEmpty());
    EXPECT_TRUE(client->isConnected());
}

TEST_F(SshClientTest, UnreadDataPausesTheChannelAndReadingResumesIt) {
    auto client = loginWithKey(sshd);
    const qint64 total = 64ll * 1024 * 1024;
    auto channel = runTask(client->openExec(QStringLiteral("head -c %1 /dev/zero").arg(total)));
    // Without reading, the client buffers no more than its limit: the server must wait.
    waitUntil([&] { return channel->bytesAvailable() >= SshChannel::kReceiveBuffer; }, 10s);
    QCoreApplication::processEvents();
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_LE(channel->bytesAvailable(), SshChannel::kReceiveBuffer);
    EXPECT_FALSE(channel->isFinished());
    qint64 received = 0;
    ASSERT_TRUE(waitUntil([&] {
        received += channel->readAll().size();
        return channel->isFinished();
    }, 60s));
    received += channel->readAll().size();
    EXPECT_EQ(received, total);
}

namespace {
// Numbers 1..count, one a line, as seq prints them: every byte tells its place.
QByteArray numberLines(int count) {
    QByteArray lines;
    for (int i = 1; i <= count; ++i) lines += QByteArray::number(i) + '\n';
    return lines;
}
}  // namespace

TEST_F(SshClientTest, DataHeldBackByTheReceiveLimitArrivesWholeAndInOrder) {
    auto client = loginWithKey(sshd);
    // About 21 MB on standard output and 1.3 MB on standard error, while the reader first holds the
    // channel at its limit and then takes odd-sized pieces: packets get split where the limit falls,
    // and what waits is read after what came before it.
    auto channel = runTask(client->openExec(QStringLiteral("seq 1 3000000; seq 1 200000 >&2")));
    waitUntil([&] { return channel->bytesAvailable() >= SshChannel::kReceiveBuffer; }, 20s);
    QByteArray out;
    QByteArray err;
    qint64 piece = 777;
    ASSERT_TRUE(waitUntil([&] {
        out += channel->read(piece);
        piece = piece * 3 % 1000003 + 1;
        err += channel->readAllStderr();
        return channel->isFinished() && channel->bytesAvailable() == 0;
    }, 120s));
    err += channel->readAllStderr();
    EXPECT_TRUE(out == numberLines(3000000)) << "stdout: " << out.size() << " bytes";
    EXPECT_TRUE(err == numberLines(200000)) << "stderr: " << err.size() << " bytes";
    EXPECT_EQ(channel->exitStatus(), 0);
}

TEST_F(SshClientTest, DataWaitingInTheClientWhenTheStreamEndsArrivesBeforeTheEnd) {
    auto client = loginWithKey(sshd);
    // A little more than the channel's own limit: once the reader holds it at the limit, the rest
    // and the stream's end wait inside the SSH library. The reader then takes small pieces, each
    // less than what waits there: every piece must come, and the end only after the last.
    const QString marker = QStringLiteral("held-%1").arg(QCoreApplication::applicationPid());
    auto channel = runTask(client->openExec(QStringLiteral("rm -f %1; seq 1 1250000; touch %1").arg(marker)));
    ASSERT_TRUE(waitUntil([&] { return runTask(client->exec(QStringLiteral("test -f ") + marker)).exitStatus == 0; }, 20s))
        << "the command could not write all it had";
    // The stream's last packets reach the client a moment after the file is there.
    waitUntil([] { return false; }, 500ms);
    ASSERT_EQ(channel->bytesAvailable(), SshChannel::kReceiveBuffer);
    QByteArray out;
    ASSERT_TRUE(waitUntil([&] {
        out += channel->read(64 * 1024);
        return channel->isFinished() && channel->bytesAvailable() == 0;
    }, 20s)) << out.size() << " bytes arrived";
    EXPECT_TRUE(out == numberLines(1250000)) << "stdout: " << out.size() << " bytes";
    runTask(client->exec(QStringLiteral("rm -f ") + marker));
}

TEST_F(SshClientTest, OperationsBeforeLoginAreRefused) {
    SshClient client;
    EXPECT_THROW(runTask(client.openShell()), SshError);
    runTask(client.connect(sshOptionsFor(sshd), acceptAnyHostKey()));
    EXPECT_THROW(runTask(client.exec(QStringLiteral("true"))), SshError);
}

TEST(SshClientKeyboardInteractiveTest, PasswordAnswersTheKeyboardInteractivePrompt) {
    SshdFixture::Options options;
    options.keyboardInteractiveOnly = true;
    SshdFixture sshd(options);
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    if (sshd.password().isEmpty()) GTEST_SKIP() << "needs root to make a user with a password";
    {
        SshClient client;
        runTask(client.connect(sshOptionsFor(sshd), acceptAnyHostKey()));
        EXPECT_EQ(errorKindOf([&] { runTask(client.authenticatePassword(QStringLiteral("wrong"))); }),
                  SshErrorKind::authDenied);
    }
    SshClient client;
    runTask(client.connect(sshOptionsFor(sshd), acceptAnyHostKey()));
    runTask(client.authenticatePassword(sshd.password()));
    EXPECT_TRUE(client.isAuthenticated());
    // sshd logs the login from another process, possibly after our side saw it succeed.
    EXPECT_TRUE(waitUntil([&] { return sshd.log().contains(QStringLiteral("Accepted keyboard-interactive")); }));
}

TEST_F(SshClientTest, ConnectsOverAHandedOverSocketPairWithEarlyBytesFirst) {
    // A transport of our own: it reads the server's first bytes itself (as a proxy handshake
    // would), then hands the client one end of a socket pair and pumps the rest.
    QTcpSocket upstream;
    upstream.connectToHost(QHostAddress::LocalHost, sshd.port());
    ASSERT_TRUE(waitUntil([&] { return upstream.bytesAvailable() > 0; }));
    const QByteArray early = upstream.readAll();
    ASSERT_TRUE(early.startsWith("SSH-2.0-"));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    QLocalSocket ours;
    ASSERT_TRUE(ours.setSocketDescriptor(pair[0]));
    ours.write(early);  // what arrived before the handoff goes first
    QObject::connect(&upstream, &QTcpSocket::readyRead, [&] { ours.write(upstream.readAll()); });
    QObject::connect(&ours, &QLocalSocket::readyRead, [&] { upstream.write(ours.readAll()); });

    SshClient client;
    SshConnectOptions options = sshOptionsFor(sshd);
    options.fd = pair[1];
    const SshHostKey key = runTask(client.connect(options, acceptAnyHostKey()));
    EXPECT_EQ(key.sha256Fingerprint, sshd.hostKeySha256());
    runTask(client.authenticateKey(sshd.clientPrivateKey(), {}));
    EXPECT_EQ(runTask(client.exec(QStringLiteral("echo through-the-pair"))).out, QByteArray("through-the-pair\n"));
}

TEST_F(SshClientTest, ASilentServerTimesOut) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    SshClient client;
    SshConnectOptions options = sshOptionsFor(sshd);
    options.port = silent.serverPort();
    options.connectTimeout = 500ms;
    EXPECT_EQ(errorKindOf([&] { runTask(client.connect(options, acceptAnyHostKey())); }), SshErrorKind::timeout);
}

TEST_F(SshClientTest, DestroyingTheClientDuringTheHostKeyPromptIsSafe) {
    auto client = std::make_unique<SshClient>();
    auto connecting = client->connect(sshOptionsFor(sshd), [&](const SshHostKey &) -> QCoro::Task<bool> {
        client.reset();  // the tab closed while the prompt was open
        co_return true;
    });
    EXPECT_EQ(errorKindOf([&] { runTask(std::move(connecting)); }), SshErrorKind::disconnected);
    waitUntil([] { return false; }, 200ms);
    EXPECT_FALSE(sshd.log().contains(QStringLiteral("userauth")));
}
