// Byte streams through the server (direct-tcpip, remote forwards), the keep-alive ping and the end
// of the connection, against the real sshd.
#include "platform/ssh/ssh_client.h"

#include "support/echo_server.h"
#include "support/frozen_link_relay.h"
#include "support/net_util.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"
#include "support/stalled_listener.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

using namespace qo;
using namespace qo::test;
using namespace std::chrono_literals;

namespace {

QByteArray readAtLeast(SshChannel &channel, qint64 size, std::chrono::milliseconds timeout = 20s) {
    QByteArray seen;
    waitUntil(
        [&] {
            seen += channel.readAll();
            return seen.size() >= size || channel.isFinished();
        },
        timeout);
    return seen;
}

class SshForwardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString(); }
    SshdFixture sshd;
};

}  // namespace

TEST_F(SshForwardTest, DirectTcpipCarriesBytesBothWays) {
    EchoServer echo;
    auto client = loginWithKey(sshd);
    auto stream = runTask(client->openDirectTcpip(QStringLiteral("127.0.0.1"), echo.port()));
    // More than a channel window, so both directions have to wait for window adjustments.
    QByteArray data(6 * 1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 4096);
    stream->write(data);
    const QByteArray back = readAtLeast(*stream, data.size(), 60s);
    EXPECT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data);
    EXPECT_EQ(stream->bytesToWrite(), 0);
    stream->sendEof();
    ASSERT_TRUE(waitUntil([&] { return stream->isFinished(); }));
    EXPECT_TRUE(stream->errorText().isEmpty());
}

TEST_F(SshForwardTest, DirectTcpipToAClosedPortFails) {
    EchoServer echo;
    const quint16 closedPort = freeTcpPort();
    auto client = loginWithKey(sshd);
    try {
        runTask(client->openDirectTcpip(QStringLiteral("127.0.0.1"), closedPort, 15s));
        ADD_FAILURE() << "the channel opened";
    } catch (const SshError &e) {
        EXPECT_EQ(e.kind(), SshErrorKind::channelFailed) << e.message().toStdString();
    }
    // The connection itself is still usable.
    auto stream = runTask(client->openDirectTcpip(QStringLiteral("127.0.0.1"), echo.port()));
    stream->write("again");
    EXPECT_EQ(readAtLeast(*stream, 5), QByteArray("again"));
}

TEST_F(SshForwardTest, AChannelGivenUpBeforeTheServerAnsweredIsClosedWhenTheAnswerComes) {
    // The target's accept queue is full, so the server's connect to it hangs and so does the open.
    StalledListener target;
    ASSERT_TRUE(target.isValid());
    auto client = loginWithKey(sshd);
    try {
        runTask(client->openDirectTcpip(QStringLiteral("127.0.0.1"), target.port(), 300ms));
        ADD_FAILURE() << "the channel opened";
    } catch (const SshError &e) {
        EXPECT_EQ(e.kind(), SshErrorKind::timeout) << e.message().toStdString();
    }
    // Now the target lets the server in: the server confirms the open we gave up. Our side must
    // close that channel, and the server then ends its connection to the target, while our
    // connection to the server stays up.
    const int conn = target.releaseAndAccept(15000);
    ASSERT_GE(conn, 0);
    pollfd p{conn, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 15000), 1) << "the server kept the given-up channel open";
    char byte;
    EXPECT_EQ(::read(conn, &byte, 1), 0);
    ::close(conn);
    EXPECT_EQ(runTask(client->exec(QStringLiteral("echo still"))).out, "still\n");
}

TEST_F(SshForwardTest, RemoteForwardHandsOverIncomingConnections) {
    auto client = loginWithKey(sshd);
    auto forward = runTask(client->listenRemote(QStringLiteral("127.0.0.1"), 0));
    ASSERT_NE(forward->boundPort(), 0);
    int served = 0;
    std::vector<std::unique_ptr<SshChannel>> channels;
    QObject::connect(forward.get(), &SshRemoteForward::newChannel, [&] {
        while (auto channel = forward->nextPendingChannel()) {
            SshChannel *c = channel.get();
            QObject::connect(c, &SshChannel::readyRead, c, [c, &served] {
                const QByteArray got = c->readAll();
                if (got.isEmpty()) return;
                ++served;
                c->write("pong:" + got);
                c->sendEof();
            });
            channels.push_back(std::move(channel));
        }
    });
    // A program on the server connects to the forwarded port twice.
    const QString command =
        QStringLiteral(
            "for i in 1 2; do exec 3<>/dev/tcp/127.0.0.1/%1; printf ping$i >&3; cat <&3; echo; exec 3<&-; done")
            .arg(forward->boundPort());
    const SshExecResult r = runTask(client->exec(command));
    EXPECT_EQ(r.out, QByteArray("pong:ping1\npong:ping2\n")) << r.err.constData();
    EXPECT_EQ(served, 2);
    runTask(forward->close());
    // After the cancel the server no longer listens there.
    const SshExecResult after =
        runTask(client->exec(QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1").arg(forward->boundPort())));
    EXPECT_NE(after.exitStatus, 0);
}

TEST_F(SshForwardTest, RemoteForwardOnAPrivilegedPortIsDenied) {
    auto client = loginWithKey(sshd);
    try {
        runTask(client->listenRemote(QStringLiteral("127.0.0.1"), 22));
        ADD_FAILURE() << "the forward was granted";
    } catch (const SshError &e) {
        EXPECT_EQ(e.kind(), SshErrorKind::forwardDenied);
        EXPECT_EQ(e.message(), QStringLiteral("Server denied remote forward of port 22"));
    }
    // A ping right after still gets its own answer, and a later forward its own reply.
    EXPECT_TRUE(runTask(client->ping(10s)));
    auto forward = runTask(client->listenRemote(QStringLiteral("127.0.0.1"), 0));
    EXPECT_NE(forward->boundPort(), 0);
}

TEST_F(SshForwardTest, PingsAndForwardsInterleavedKeepTheirOwnReplies) {
    auto client = loginWithKey(sshd);
    // Start them together: every reply must reach the request it belongs to.
    auto run = [&]() -> QCoro::Task<bool> {
        auto ping1 = client->ping(10s);
        auto denied = client->listenRemote(QStringLiteral("127.0.0.1"), 22);
        auto ping2 = client->ping(10s);
        auto granted = client->listenRemote(QStringLiteral("127.0.0.1"), 0);
        const bool p1 = (co_await std::move(ping1)).has_value();
        bool deniedOk = false;
        try {
            co_await std::move(denied);
        } catch (const SshError &e) {
            deniedOk = e.kind() == SshErrorKind::forwardDenied;
        }
        const bool p2 = (co_await std::move(ping2)).has_value();
        auto forward = co_await std::move(granted);
        co_return p1 &&deniedOk &&p2 && forward->boundPort() != 0;
    };
    EXPECT_TRUE(runTask(run()));
}

TEST_F(SshForwardTest, PingAnswersWithTheRoundTrip) {
    auto client = loginWithKey(sshd);
    const std::optional<qint64> rtt = runTask(client->ping(10s));
    ASSERT_TRUE(rtt);
    EXPECT_GE(*rtt, 0);
    EXPECT_LT(*rtt, 10000);
}

TEST_F(SshForwardTest, PingTimesOutOnASilentLink) {
    FrozenLinkRelay relay(sshd.port());
    auto client = loginWithKey(sshd, relay.port());
    ASSERT_TRUE(runTask(client->ping(10s)));
    relay.freeze();
    EXPECT_FALSE(runTask(client->ping(500ms)));
    // A second ping behind the unanswered one times out too, without mixing up replies.
    EXPECT_FALSE(runTask(client->ping(300ms)));
}

TEST_F(SshForwardTest, KilledServerGivesExactlyOneDisconnect) {
    auto client = loginWithKey(sshd);
    auto shell = runTask(client->openShell());
    int disconnects = 0;
    QString reason;
    int ends = 0;
    QObject::connect(client.get(), &SshClient::disconnected, [&](const QString &why) {
        ++disconnects;
        reason = why;
        EXPECT_EQ(ends, 0) << "ended() came before disconnected()";
    });
    QObject::connect(client.get(), &SshClient::ended, [&] { ++ends; });
    sshd.kill();
    ASSERT_TRUE(waitUntil([&] { return disconnects > 0; }));
    ASSERT_TRUE(waitUntil([&] { return shell->isFinished(); }));
    EXPECT_FALSE(shell->errorText().isEmpty());
    // Later calls and events add no second report.
    EXPECT_THROW(runTask(client->ping(1s)), SshError);
    shell->write("ignored\n");
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(client->isConnected());
    // A close after the drop tells nothing new.
    client->close();
    EXPECT_EQ(ends, 1);
}

TEST_F(SshForwardTest, ClosingEndsChannelsWithoutADisconnectReport) {
    auto client = loginWithKey(sshd);
    auto shell = runTask(client->openShell());
    int disconnects = 0;
    int ends = 0;
    QObject::connect(client.get(), &SshClient::disconnected, [&] { ++disconnects; });
    QObject::connect(client.get(), &SshClient::ended, [&] { ++ends; });
    client->close();
    client->close();
    ASSERT_TRUE(waitUntil([&] { return shell->isFinished(); }));
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(disconnects, 0);
    // What runs on the connection still learns that it is over, once.
    EXPECT_EQ(ends, 1);
    EXPECT_THROW(runTask(client->exec(QStringLiteral("true"))), SshError);
}

TEST_F(SshForwardTest, ExitingTheShellKeepsTheConnection) {
    auto client = loginWithKey(sshd);
    int disconnects = 0;
    QObject::connect(client.get(), &SshClient::disconnected, [&] { ++disconnects; });
    auto shell = runTask(client->openShell());
    shell->write("exit\n");
    ASSERT_TRUE(waitUntil([&] {
        shell->readAll();
        return shell->isFinished();
    }));
    EXPECT_EQ(shell->exitStatus(), 0);
    EXPECT_TRUE(runTask(client->ping(10s)));
    EXPECT_EQ(disconnects, 0);
}
