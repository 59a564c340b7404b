// The SOCKS5 forward as a SOCKS client sees it, through the real sshd: every address type, the
// replies to requests it does not serve, the handshake time-out, the connection cap and closing.
#include "platform/ssh/ssh_dynamic_forward.h"

#include "platform/net/net_error.h"
#include "platform/ssh/ssh_client.h"

#include "support/echo_server.h"
#include "support/fake_clock.h"
#include "support/net_util.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"

#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace qo;
using namespace qo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kGreeting("\x05\x01\x00", 3);
const QByteArray kAccepted("\x05\x00", 2);
const QByteArray kNoMethod("\x05\xFF", 2);

QByteArray reply(quint8 code) { return QByteArray("\x05", 1) + char(code) + QByteArray("\x00\x01\0\0\0\0\0\0", 8); }

QByteArray portBytes(quint16 port) {
    const quint16 big = qToBigEndian(port);
    return QByteArray(reinterpret_cast<const char *>(&big), 2);
}

// A CONNECT request for the address's own type: IPv4, IPv6, or a domain name for anything else.
QByteArray connectRequest(const QString &host, quint16 port) {
    QByteArray request("\x05\x01\x00", 3);
    const QHostAddress address(host);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = qToBigEndian(address.toIPv4Address());
        request += char(0x01) + QByteArray(reinterpret_cast<const char *>(&v4), 4);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        request += char(0x04) + QByteArray(reinterpret_cast<const char *>(v6.c), 16);
    } else {
        const QByteArray name = host.toUtf8();
        request += char(0x03) + QByteArray(1, char(name.size())) + name;
    }
    return request + portBytes(port);
}

// A SOCKS client on a plain socket, read and written from the test's event loop.
class SocksClient {
public:
    explicit SocksClient(quint16 port) {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        waitUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    // Ends the sending half; the answer can still come.
    void finishSending() {
        m_socket.flush();
        ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR);
    }
    // Reads until `size` bytes came, the forward closed or the time-out passed.
    QByteArray read(qsizetype size, std::chrono::milliseconds timeout = 20s) {
        waitUntil(
            [&] {
                m_seen += m_socket.readAll();
                return m_seen.size() >= size || !isConnected();
            },
            timeout);
        m_seen += m_socket.readAll();
        const QByteArray head = m_seen.left(size);
        m_seen.remove(0, head.size());
        return head;
    }
    bool waitClosed() {
        return waitUntil([&] {
            m_seen += m_socket.readAll();
            return !isConnected();
        });
    }
    // Everything received and not read yet.
    QByteArray unread() {
        const QByteArray all = m_seen + m_socket.readAll();
        m_seen.clear();
        return all;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_seen;
};

// Takes one connection on 127.0.0.1, reads until the peer stops sending, then answers "got " and
// what came, and closes: a destination that only replies to a whole request.
class AnswerAtEndServer {
public:
    AnswerAtEndServer() {
        m_listener = listenOnLoopback(1, &m_port);
        m_thread = std::thread([this] {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            if (peer < 0) return;
            std::string got = "got ";
            char buffer[4096];
            for (ssize_t n; (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, size_t(n));
            ::send(peer, got.data(), got.size(), MSG_NOSIGNAL);
            ::close(peer);
        });
    }
    ~AnswerAtEndServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

class SshDynamicForwardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        client = loginWithKey(sshd);
    }
    std::unique_ptr<SshDynamicForward> listen(Clock &clock = Clock::system()) {
        return SshDynamicForward::listen(*client, QStringLiteral("127.0.0.1"), 0, clock);
    }

    SshdFixture sshd;
    std::unique_ptr<SshClient> client;
};

}  // namespace

TEST_F(SshDynamicForwardTest, ConnectsThroughTheServerByEveryAddressType) {
    struct Case {
        const char *name;
        QHostAddress listenOn;
        QString host;
        bool inOnePacket;  // greeting, request and the first data sent together
    };
    const Case cases[] = {
        {"IPv4", QHostAddress::LocalHost, QStringLiteral("127.0.0.1"), false},
        {"domain name", QHostAddress::LocalHost, QStringLiteral("localhost"), false},
        {"IPv6", QHostAddress::LocalHostIPv6, QStringLiteral("::1"), false},
        {"IPv4, all at once", QHostAddress::LocalHost, QStringLiteral("127.0.0.1"), true},
    };
    auto forward = listen();
    ASSERT_NE(forward->boundPort(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EchoServer echo(c.listenOn);
        if (!echo.isListening()) continue;  // no IPv6 loopback on this machine
        SocksClient socks(forward->boundPort());
        const QByteArray request = connectRequest(c.host, echo.port());
        if (c.inOnePacket) {
            socks.send(kGreeting + request + "early bytes");
            EXPECT_EQ(socks.read(2), kAccepted);
        } else {
            socks.send(kGreeting);
            EXPECT_EQ(socks.read(2), kAccepted);
            socks.send(request);
        }
        // The reply comes before anything from the destination.
        EXPECT_EQ(socks.read(10), reply(SshDynamicForward::succeeded));
        if (c.inOnePacket) {
            EXPECT_EQ(socks.read(11), "early bytes");
        }
        socks.send("ping");
        EXPECT_EQ(socks.read(4), "ping");
        EXPECT_EQ(echo.accepted(), 1);
    }
}

TEST_F(SshDynamicForwardTest, AClientThatStopsSendingStillGetsTheWholeAnswer) {
    AnswerAtEndServer destination;
    auto forward = listen();
    SocksClient socks(forward->boundPort());
    socks.send(kGreeting + connectRequest(QStringLiteral("127.0.0.1"), destination.port()));
    EXPECT_EQ(socks.read(2), kAccepted);
    EXPECT_EQ(socks.read(10), reply(SshDynamicForward::succeeded));
    socks.send("question");
    socks.finishSending();
    EXPECT_EQ(socks.read(12), "got question");
    EXPECT_TRUE(socks.waitClosed());
    EXPECT_TRUE(waitUntil([&] { return forward->connectionCount() == 0; }));
}

TEST_F(SshDynamicForwardTest, RequestsItDoesNotServeGetTheirReplyAndAreClosed) {
    const QByteArray ipv4Target("\x01\x7f\x00\x00\x01\x00\x50", 7);
    struct Case {
        const char *name;
        QByteArray sent;
        QByteArray expected;
    };
    const Case cases[] = {
        {"username and password only", QByteArray("\x05\x01\x02", 3), kNoMethod},
        {"no methods", QByteArray("\x05\x00", 2), kNoMethod},
        {"SOCKS4", QByteArray("\x04\x01\x00\x50\x7f\x00\x00\x01\x00", 9), kNoMethod},
        {"request of version 4", kGreeting + QByteArray("\x04\x01\x00", 3) + ipv4Target,
         kAccepted + reply(SshDynamicForward::generalFailure)},
        {"BIND", kGreeting + QByteArray("\x05\x02\x00", 3) + ipv4Target,
         kAccepted + reply(SshDynamicForward::commandNotSupported)},
        {"UDP ASSOCIATE", kGreeting + QByteArray("\x05\x03\x00", 3) + ipv4Target,
         kAccepted + reply(SshDynamicForward::commandNotSupported)},
        {"unknown address type, answered after four bytes", kGreeting + QByteArray("\x05\x01\x00\x05", 4),
         kAccepted + reply(SshDynamicForward::addressTypeNotSupported)},
    };
    auto forward = listen();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SocksClient socks(forward->boundPort());
        socks.send(c.sent);
        EXPECT_TRUE(socks.waitClosed());
        EXPECT_EQ(socks.unread().toHex(' '), c.expected.toHex(' '));
    }
    EXPECT_TRUE(waitUntil([&] { return forward->connectionCount() == 0; }));
}

TEST_F(SshDynamicForwardTest, AnUnfinishedHandshakeEndsWithTtlExpiredAfterTenSeconds) {
    FakeClock clock;
    auto forward = listen(clock);
    SocksClient silent(forward->boundPort());
    SocksClient halfway(forward->boundPort());
    halfway.send(kGreeting + QByteArray("\x05\x01", 2));
    ASSERT_TRUE(waitUntil([&] { return forward->connectionCount() == 2; }));
    EXPECT_EQ(halfway.read(2), kAccepted);

    clock.advance(SshDynamicForward::kHandshakeTimeout - 1ms);
    EXPECT_TRUE(silent.isConnected());
    clock.advance(1ms);
    for (SocksClient *socks : {&silent, &halfway}) {
        EXPECT_TRUE(socks->waitClosed());
        EXPECT_EQ(socks->unread(), reply(SshDynamicForward::ttlExpired));
    }
    EXPECT_EQ(forward->connectionCount(), 0);
}

TEST_F(SshDynamicForwardTest, ADestinationTheServerCannotReachIsHostUnreachable) {
    auto forward = listen();
    SocksClient socks(forward->boundPort());
    socks.send(kGreeting + connectRequest(QStringLiteral("127.0.0.1"), freeTcpPort()));
    EXPECT_EQ(socks.read(2), kAccepted);
    EXPECT_TRUE(socks.waitClosed());
    EXPECT_EQ(socks.unread(), reply(SshDynamicForward::hostUnreachable));
}

TEST_F(SshDynamicForwardTest, NoMoreThan128ConnectionsAtOnce) {
    // The fake clock keeps the idle ones from timing out.
    FakeClock clock;
    auto forward = listen(clock);
    EchoServer echo;
    std::vector<std::unique_ptr<SocksClient>> idle;
    for (int i = 0; i < SshDynamicForward::kMaxConnections; ++i) {
        idle.push_back(std::make_unique<SocksClient>(forward->boundPort()));
    }
    ASSERT_TRUE(waitUntil([&] { return forward->connectionCount() == SshDynamicForward::kMaxConnections; }));
    const QByteArray request = kGreeting + connectRequest(QStringLiteral("127.0.0.1"), echo.port());

    SocksClient refused(forward->boundPort());
    refused.send(request);
    EXPECT_TRUE(refused.waitClosed());
    EXPECT_EQ(refused.unread(), kAccepted + reply(SshDynamicForward::connectionRefused));

    // One idle client goes, and the next request fits.
    idle.pop_back();
    ASSERT_TRUE(waitUntil([&] { return forward->connectionCount() == SshDynamicForward::kMaxConnections - 1; }));
    SocksClient admitted(forward->boundPort());
    admitted.send(request);
    EXPECT_EQ(admitted.read(12), kAccepted + reply(SshDynamicForward::succeeded));
    EXPECT_EQ(echo.accepted(), 1);
}

TEST_F(SshDynamicForwardTest, ClosingTheForwardEndsEveryConnectionAndTheListener) {
    EchoServer echo;
    auto forward = listen();
    const quint16 port = forward->boundPort();
    SocksClient streaming(port);
    streaming.send(kGreeting + connectRequest(QStringLiteral("127.0.0.1"), echo.port()));
    ASSERT_EQ(streaming.read(12), kAccepted + reply(SshDynamicForward::succeeded));
    SocksClient greeting(port);
    ASSERT_TRUE(waitUntil([&] { return forward->connectionCount() == 2; }));

    forward->close();
    forward->close();
    EXPECT_TRUE(forward->isClosed());
    EXPECT_EQ(forward->connectionCount(), 0);
    EXPECT_TRUE(streaming.waitClosed());
    EXPECT_TRUE(greeting.waitClosed());
    EXPECT_FALSE(isListening(port));
}

TEST_F(SshDynamicForwardTest, ABusyPortFailsWithTheSocketsError) {
    auto first = listen();
    try {
        SshDynamicForward::listen(*client, QStringLiteral("127.0.0.1"), first->boundPort());
        FAIL() << "a second listener on a busy port";
    } catch (const NetError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("The bound address is already in use"));
    }
}
