#include "platform/net/http_proxy.h"
#include "platform/net/stream_pump.h"

#include "net_test_util.h"
#include "support/fake_clock.h"
#include "support/net_util.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace std::chrono_literals;
using test::launchTask;
using test::readWhileSpinning;
using test::runTask;
using test::setNonBlocking;
using test::waitUntil;
using test::writeWhileSpinning;

std::optional<QString> text(const char *s) { return QString::fromUtf8(s); }

TEST(BuildConnectRequestTest, WritesTheRequestLineHostAndOptionalBasicAuthorisation) {
    const struct {
        const char *host;
        int port;
        std::optional<QString> password;
        std::optional<QString> user;
        QByteArray request;
    } cases[] = {
        {"ssh.example.com", 22, std::nullopt, std::nullopt,
         "CONNECT ssh.example.com:22 HTTP/1.1\r\nHost: ssh.example.com:22\r\n\r\n"},
        // alice:s3cret
        {"10.0.0.5", 2222, text("s3cret"), text("alice"),
         "CONNECT 10.0.0.5:2222 HTTP/1.1\r\nHost: 10.0.0.5:2222\r\n"
         "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n"},
        // A user without a password still sends "user:".
        {"h", 22, std::nullopt, text("bob"),
         "CONNECT h:22 HTTP/1.1\r\nHost: h:22\r\nProxy-Authorization: Basic Ym9iOg==\r\n\r\n"},
        {"h", 22, text(""), text("bob"),
         "CONNECT h:22 HTTP/1.1\r\nHost: h:22\r\nProxy-Authorization: Basic Ym9iOg==\r\n\r\n"},
        // An empty user sends no authorisation even with a password.
        {"h", 22, text("pw"), text(""), "CONNECT h:22 HTTP/1.1\r\nHost: h:22\r\n\r\n"},
        // UTF-8 credentials: "jörg:pä" .
        {"h", 22, text("pä"), text("jörg"),
         "CONNECT h:22 HTTP/1.1\r\nHost: h:22\r\nProxy-Authorization: Basic asO2cmc6cMOk\r\n\r\n"},
        // IPv6 targets go in brackets, or the port could not be told from the address.
        {"2001:db8::1", 22, std::nullopt, std::nullopt,
         "CONNECT [2001:db8::1]:22 HTTP/1.1\r\nHost: [2001:db8::1]:22\r\n\r\n"},
        {"[::1]", 22, std::nullopt, std::nullopt, "CONNECT [::1]:22 HTTP/1.1\r\nHost: [::1]:22\r\n\r\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(buildConnectRequest(QString::fromUtf8(c.host), c.port, c.password, c.user), c.request) << c.host;
    }
}

TEST(BuildConnectRequestTest, RefusesLineBreaksInTheHostOrUserName) {
    const struct {
        const char *host;
        std::optional<QString> user;
        const char *error;
    } cases[] = {
        {"evil\r\nX-Injected: 1", std::nullopt, "The target host name contains a line break"},
        {"evil\n", std::nullopt, "The target host name contains a line break"},
        {"h", text("bob\rX: y"), "The proxy user name contains a line break"},
        {"h", text("bob\n"), "The proxy user name contains a line break"},
    };
    for (const auto &c : cases) {
        try {
            buildConnectRequest(QString::fromUtf8(c.host), 22, text("pw"), c.user);
            ADD_FAILURE() << "accepted " << c.host;
        } catch (const NetError &e) {
            EXPECT_EQ(e.text(), QString::fromUtf8(c.error));
        }
    }
}

TEST(ParseConnectResponseTest, ReadsStatusReasonAndLeftover) {
    const struct {
        QByteArray input;
        bool complete;
        int code;
        const char *reason;
        QByteArray leftover;
    } cases[] = {
        {"HTTP/1.1 200 Connection established\r\n", false, 0, "", ""},
        {"HTTP/1.1 200 Connection established\r\n\r", false, 0, "", ""},
        {"HTTP/1.1 200 Connection established\r\n\r\nSSH-2.0-x\r\n", true, 200, "Connection established",
         "SSH-2.0-x\r\n"},
        {"HTTP/1.0 200\r\n\r\n", true, 200, "", ""},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n<html>", true, 407,
         "Proxy Authentication Required", "<html>"},
        {"HTTP/1.1 abc Bad Gateway\r\n\r\n", true, 0, "Bad Gateway", ""},
        {"HTTP/1.1\r\n\r\n", true, 0, "", ""},
        // Split at every single space: a double space makes an empty field.
        {"HTTP/1.1  200 OK\r\n\r\n", true, 0, "200 OK", ""},
        {"HTTP/1.1 200 OK  fine\r\n\r\n", true, 200, "OK  fine", ""},
        // Latin-1: every byte is one character.
        {"HTTP/1.1 403 Verboten \xe4\r\n\r\n", true, 403, "Verboten \xc3\xa4", ""},
        {"\r\n\r\n", true, 0, "", ""},
    };
    for (const auto &c : cases) {
        const auto r = parseConnectResponse(c.input);
        ASSERT_EQ(r.has_value(), c.complete) << c.input.toStdString();
        if (!r) continue;
        EXPECT_EQ(r->statusCode, c.code) << c.input.toStdString();
        EXPECT_EQ(r->reason, QString::fromUtf8(c.reason)) << c.input.toStdString();
        EXPECT_EQ(r->leftover, c.leftover) << c.input.toStdString();
    }
}

// A proxy the test scripts: it collects the request up to the empty line, then runs the script on
// the connection. Afterwards it echoes what it gets when asked to.
class ScriptedProxy : public QObject {
public:
    using Script = std::function<void(QTcpSocket *)>;
    explicit ScriptedProxy(Script script, bool echo = false) : m_script(std::move(script)), m_echo(echo) {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                socket = s;
                QObject::connect(s, &QTcpSocket::disconnected, this, [this] { ++disconnects; });
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    if (!requestDone) {
                        request += s->readAll();
                        if (request.contains("\r\n\r\n")) {
                            requestDone = true;
                            m_script(s);
                        }
                    } else if (m_echo) {
                        s->write(s->readAll());
                    } else {
                        afterRequest += s->readAll();
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    QByteArray request;
    QByteArray afterRequest;
    bool requestDone = false;
    int connections = 0;
    int disconnects = 0;
    QTcpSocket *socket = nullptr;

private:
    QTcpServer m_server;
    Script m_script;
    bool m_echo;
};

// Sends the pieces one event-loop turn apart with a short pause, so each is its own packet.
void sendInPieces(QTcpSocket *s, QList<QByteArray> pieces) {
    if (pieces.isEmpty()) return;
    s->write(pieces.takeFirst());
    s->flush();
    QTimer::singleShot(20, s, [s, pieces] { sendInPieces(s, pieces); });
}

QCoro::Task<std::unique_ptr<HttpProxySocket>> connectVia(const ScriptedProxy &proxy, Clock &clock = Clock::system(),
                                                         std::optional<QString> user = std::nullopt,
                                                         std::optional<QString> password = std::nullopt) {
    return HttpProxySocket::connect(QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("ssh.internal"), 22,
                                    std::move(user), std::move(password), 15s, clock);
}

QString failureText(QCoro::Task<std::unique_ptr<HttpProxySocket>> task) {
    try {
        runTask(std::move(task));
    } catch (const NetError &e) {
        return e.text();
    }
    return QStringLiteral("<no failure>");
}

TEST(HttpProxySocketTest, BannerInTheReplyPacketReachesSshFirstAndUnchanged) {
    ScriptedProxy proxy(
        [](QTcpSocket *s) { s->write("HTTP/1.1 200 Connection established\r\n\r\nSSH-2.0-Scripted\r\n"); },
        /*echo=*/true);
    auto socket = runTask(connectVia(proxy, Clock::system(), text("alice"), text("pw")));
    EXPECT_EQ(proxy.request,
              "CONNECT ssh.internal:22 HTTP/1.1\r\nHost: ssh.internal:22\r\n"
              "Proxy-Authorization: Basic YWxpY2U6cHc=\r\n\r\n");
    SocketPairPump pump(std::move(socket), SocketPairPump::Thread::own);
    const int fd = pump.takeDescriptor();
    setNonBlocking(fd);
    EXPECT_EQ(readWhileSpinning(fd, 18), QByteArrayLiteral("SSH-2.0-Scripted\r\n"));
    // After the handshake the tunnel carries bytes both ways unchanged.
    const QByteArray payload = test::randomBytes(3 * 1024 * 1024, 3);
    bool echoed = false;
    QByteArray got;
    qsizetype sent = 0;
    echoed = waitUntil([&] {
        if (sent < payload.size()) {
            const ssize_t n = ::send(fd, payload.constData() + sent,
                                     static_cast<size_t>(std::min<qsizetype>(65536, payload.size() - sent)), 0);
            if (n > 0) sent += n;
        }
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) got.append(buf, n);
        return got.size() >= payload.size();
    });
    EXPECT_TRUE(echoed);
    EXPECT_EQ(got, payload);
    ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return proxy.disconnects == 1; }));
}

TEST(HttpProxySocketTest, AReplySplitAnywhereIsParsedOnceComplete) {
    ScriptedProxy proxy([](QTcpSocket *s) {
        sendInPieces(s, {"HTTP/1.1 2", "00 Connection established\r", "\n\r", "\n", "first bytes"});
    });
    auto socket = runTask(connectVia(proxy));
    SocketPairPump pump(std::move(socket), SocketPairPump::Thread::own);
    const int fd = pump.takeDescriptor();
    setNonBlocking(fd);
    EXPECT_EQ(readWhileSpinning(fd, 11), QByteArrayLiteral("first bytes"));
    ::close(fd);
}

TEST(HttpProxySocketTest, AnHttp10ReplyWithoutReasonSucceeds) {
    ScriptedProxy proxy([](QTcpSocket *s) { s->write("HTTP/1.0 200\r\n\r\n"); });
    EXPECT_NE(runTask(connectVia(proxy)), nullptr);
}

TEST(HttpProxySocketTest, RefusingRepliesFailWithCodeAndReasonAndCloseTheConnection) {
    const struct {
        QByteArray reply;
        int code;
        const char *error;
        const char *testMessage;
    } cases[] = {
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n", 407,
         "HTTP proxy refused CONNECT: 407 Proxy Authentication Required", "407 Proxy Authentication Required"},
        {"HTTP/1.0 500\r\n\r\n", 500, "HTTP proxy refused CONNECT: 500", "500"},
        {"HTTP/1.1 abc Weird\r\n\r\n", 0, "HTTP proxy refused CONNECT: 0 Weird", "0 Weird"},
        {"HTTP/1.1 302 Found\r\n\r\n", 302, "HTTP proxy refused CONNECT: 302 Found", "302 Found"},
    };
    for (const auto &c : cases) {
        ScriptedProxy proxy([&c](QTcpSocket *s) { s->write(c.reply); });
        try {
            runTask(connectVia(proxy));
            ADD_FAILURE() << "accepted " << c.reply.toStdString();
        } catch (const HttpProxyException &e) {
            EXPECT_EQ(e.statusCode(), c.code);
            EXPECT_EQ(e.text(), QString::fromUtf8(c.error));
        }
        EXPECT_TRUE(waitUntil([&] { return proxy.disconnects == 1; })) << "the refused connection stays open";

        ScriptedProxy again([&c](QTcpSocket *s) { s->write(c.reply); });
        const ProxyTestResult r = runTask(testHttpProxy(std::nullopt, QStringLiteral("127.0.0.1"), again.port(),
                                                        QStringLiteral("ssh.internal"), 22, std::nullopt));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, QString::fromUtf8(c.testMessage));
    }
}

TEST(HttpProxySocketTest, TheProxyClosingBeforeTheReplyFails) {
    ScriptedProxy proxy([](QTcpSocket *s) { s->disconnectFromHost(); });
    EXPECT_EQ(failureText(connectVia(proxy)), QStringLiteral("Proxy closed before CONNECT response"));
    // A partial header before the close is no reply either.
    ScriptedProxy partial([](QTcpSocket *s) {
        s->write("HTTP/1.1 200 OK\r\n");
        s->disconnectFromHost();
    });
    EXPECT_EQ(failureText(connectVia(partial)), QStringLiteral("Proxy closed before CONNECT response"));
}

TEST(HttpProxySocketTest, ARefusalSentJustBeforeTheCloseIsStillRead) {
    ScriptedProxy proxy([](QTcpSocket *s) {
        s->write("HTTP/1.0 403 Forbidden\r\n\r\n");
        s->disconnectFromHost();
    });
    EXPECT_EQ(failureText(connectVia(proxy)), QStringLiteral("HTTP proxy refused CONNECT: 403 Forbidden"));
}

TEST(HttpProxySocketTest, AnEndlessReplyHeaderIsRefusedPastItsLimit) {
    ScriptedProxy proxy([](QTcpSocket *s) {
        s->write("HTTP/1.1 200 OK\r\n");
        for (int i = 0; i < 2000; ++i) s->write("X-Filler: " + QByteArray(40, 'a') + "\r\n");
    });
    EXPECT_EQ(failureText(connectVia(proxy)),
              QStringLiteral("The HTTP proxy's reply header is longer than 65536 bytes"));
    EXPECT_TRUE(waitUntil([&] { return proxy.disconnects == 1; }));
}

TEST(HttpProxySocketTest, AReplyThatNeverComesTimesOut) {
    test::FakeClock clock;
    ScriptedProxy proxy([](QTcpSocket *) {});
    auto pending = launchTask(connectVia(proxy, clock));
    ASSERT_TRUE(waitUntil([&] { return proxy.requestDone; }));
    clock.advance(14'999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pending->done);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    try {
        std::rethrow_exception(pending->error);
    } catch (const NetError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("The HTTP proxy did not answer CONNECT in time"));
    }
    EXPECT_TRUE(waitUntil([&] { return proxy.disconnects == 1; }));
}

TEST(HttpProxySocketTest, AConnectThatDoesNotCompleteTimesOut) {
    test::FakeClock clock;
    ScriptedProxy proxy([](QTcpSocket *s) { s->write("HTTP/1.1 200 OK\r\n\r\n"); });
    auto pending = launchTask(connectVia(proxy, clock));
    // The time-out falls before the event loop could finish the TCP connect.
    clock.advance(15'000);
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    try {
        std::rethrow_exception(pending->error);
    } catch (const NetError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Timed out connecting to the HTTP proxy"));
    }
}

TEST(HttpProxySocketTest, NoProxyListeningFailsWithTheSocketError) {
    const quint16 port = test::freeTcpPort();
    const QString error = failureText(HttpProxySocket::connect(QStringLiteral("127.0.0.1"), port, QStringLiteral("h"),
                                                               22, std::nullopt, std::nullopt, 15s));
    EXPECT_EQ(error, QStringLiteral("Connection refused"));
    const ProxyTestResult r =
        runTask(testHttpProxy(std::nullopt, QStringLiteral("127.0.0.1"), port, QStringLiteral("h"), 22, std::nullopt));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("Connection refused"));
}

TEST(HttpProxySocketTest, LineBreaksAreRefusedBeforeAnythingIsSent) {
    ScriptedProxy proxy([](QTcpSocket *s) { s->write("HTTP/1.1 200 OK\r\n\r\n"); });
    EXPECT_EQ(failureText(HttpProxySocket::connect(QStringLiteral("127.0.0.1"), proxy.port(),
                                                   QStringLiteral("h\r\nX: y"), 22, std::nullopt, std::nullopt, 15s)),
              QStringLiteral("The target host name contains a line break"));
    EXPECT_EQ(failureText(connectVia(proxy, Clock::system(), text("u\nX: y"), text("p"))),
              QStringLiteral("The proxy user name contains a line break"));
    QCoreApplication::processEvents();
    EXPECT_EQ(proxy.connections, 0);
}

TEST(HttpProxySocketTest, TheProxyTestSucceedsAndLetsGoAtOnce) {
    ScriptedProxy proxy([](QTcpSocket *s) { s->write("HTTP/1.1 200 Connection established\r\n\r\n"); });
    const ProxyTestResult r = runTask(testHttpProxy(text("pw"), QStringLiteral("127.0.0.1"), proxy.port(),
                                                    QStringLiteral("ssh.internal"), 22, text("alice")));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("OK"));
    EXPECT_TRUE(waitUntil([&] { return proxy.disconnects == 1; }));
}

TEST(HttpProxySocketTest, TheProxyEndingTheTunnelEndsTheLibrarysStreamAfterItsLastBytes) {
    ScriptedProxy proxy([](QTcpSocket *s) {
        s->write("HTTP/1.1 200 OK\r\n\r\nfinal words");
        s->disconnectFromHost();
    });
    auto socket = runTask(connectVia(proxy));
    SocketPairPump pump(std::move(socket), SocketPairPump::Thread::own);
    const int fd = pump.takeDescriptor();
    setNonBlocking(fd);
    bool eof = false;
    EXPECT_EQ(test::readToEnd(fd, &eof), QByteArrayLiteral("final words"));
    EXPECT_TRUE(eof);
    ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return pump.isFinished(); }));
}

}  // namespace
}  // namespace qo
