// The tunnel runner against the real sshd: local forwards with half-closed connections, remote
// forwards on an asked and on a server-chosen port, the SOCKS forward as the runner runs it, the end
// of the SSH connection, busy ports, and flow control towards a reader that does not read.
#include "services/tunnels/tunnel_service.h"

#include "platform/net/net_error.h"
#include "platform/ssh/ssh_client.h"

#include "socket_peer.h"
#include "support/echo_server.h"
#include "support/net_util.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace qo;
using namespace qo::test;
using namespace std::chrono_literals;

namespace {

Tunnel tunnelOf(TunnelType type, const QString &id, qint64 localPort, std::optional<QString> remoteHost = {},
                std::optional<qint64> remotePort = {}) {
    Tunnel t;
    t.id = id;
    t.name = QStringLiteral("tunnel ") + id;
    t.type = type;
    t.localPort = localPort;
    t.remoteHost = std::move(remoteHost);
    t.remotePort = remotePort;
    t.connectionId = QStringLiteral("c1");
    return t;
}

// The local port a running local or SOCKS tunnel listens on, read from its label.
quint16 listeningPort(const QString &label) {
    const auto m = QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)")).match(label);
    return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
}

class TunnelServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        QObject::connect(&service, &TunnelService::changed, [this] { ++changes; });
    }
    void TearDown() override {
        for (const QString &id : started) runTask(service.stop(id));
        waitUntil([] { return false; }, 100ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<SshClient> login(SshdFixture &server) { return std::shared_ptr<SshClient>(loginWithKey(server)); }

    void start(const Tunnel &t, const std::shared_ptr<SshClient> &client) {
        started << t.id;
        runTask(service.start(t, client));
    }

    SshdFixture sshd;
    TunnelService service;
    int changes = 0;
    QStringList started;
};

TEST_F(TunnelServiceTest, LocalForwardCarriesBothWaysThroughHalfClosedConnections) {
    auto client = login(sshd);
    const QByteArray request = pattern(3 * 1024 * 1024, 1);
    const QByteArray answer = pattern(3 * 1024 * 1024, 2);
    struct Case {
        const char *name;
        // Who ends its sending first; the other side still sends after it saw that end.
        bool clientEndsFirst;
    } cases[] = {{"client ends first", true}, {"server ends first", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray serverGot;
        QByteArray clientGot;
        ScriptedServer server([&](int fd) {
            if (c.clientEndsFirst) {
                serverGot = readToEnd(fd);
                sendAll(fd, answer);
            } else {
                sendAll(fd, answer);
                ::shutdown(fd, SHUT_WR);
                serverGot = readToEnd(fd);
            }
        });
        const QString id = QString::fromLatin1(c.name);
        start(tunnelOf(TunnelType::local, id, 0, QStringLiteral("127.0.0.1"), server.port()), client);
        const quint16 port = listeningPort(*service.endpointFor(id));
        ScriptedClient user(port, [&](int fd) {
            if (c.clientEndsFirst) {
                sendAll(fd, request);
                ::shutdown(fd, SHUT_WR);
                clientGot = readToEnd(fd);
            } else {
                clientGot = readToEnd(fd);
                sendAll(fd, request);
            }
        });
        ASSERT_TRUE(waitUntil([&] { return user.done() && server.done(); }, 60s));
        EXPECT_EQ(serverGot.size(), request.size());
        EXPECT_TRUE(serverGot == request);
        EXPECT_EQ(clientGot.size(), answer.size());
        EXPECT_TRUE(clientGot == answer);
        // The finished connection is let go; the tunnel keeps running.
        EXPECT_TRUE(waitUntil([&] { return service.openConnectionCount(id) == 0; }));
        EXPECT_TRUE(service.isRunning(id));
    }
}

TEST_F(TunnelServiceTest, StartAndStopNotifyOnceAndLabelTheBoundPort) {
    auto client = login(sshd);
    const Tunnel local = tunnelOf(TunnelType::local, QStringLiteral("l"), 0, QStringLiteral("db.internal"), 5432);
    EXPECT_FALSE(service.isRunning(local.id));
    EXPECT_EQ(service.endpointFor(local.id), std::nullopt);

    start(local, client);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(service.isRunning(local.id));
    const QString label = *service.endpointFor(local.id);
    const quint16 port = listeningPort(label);
    ASSERT_NE(port, 0);
    EXPECT_EQ(label, QStringLiteral("127.0.0.1:%1 → db.internal:5432").arg(port));
    EXPECT_TRUE(isListening(port));

    // Starting it again changes nothing; so does stopping what does not run.
    runTask(service.start(local, client));
    runTask(service.stop(QStringLiteral("other")));
    EXPECT_EQ(changes, 1);

    runTask(service.stop(local.id));
    runTask(service.stop(local.id));
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(service.isRunning(local.id));
    EXPECT_EQ(service.endpointFor(local.id), std::nullopt);
    EXPECT_FALSE(isListening(port));
}

TEST_F(TunnelServiceTest, ASecondStartWhileTheFirstIsSettingUpDoesNothing) {
    auto client = login(sshd);
    const Tunnel remote = tunnelOf(TunnelType::remote, QStringLiteral("r"), 1, std::nullopt, 0);
    // The remote forward waits for the server's reply, so the second start comes while the first
    // is still in flight.
    auto first = service.start(remote, client);
    auto second = service.start(remote, client);
    runTask(std::move(second));
    EXPECT_FALSE(service.isRunning(remote.id));
    started << remote.id;
    runTask(std::move(first));
    EXPECT_TRUE(service.isRunning(remote.id));
    EXPECT_EQ(changes, 1);
    runTask(service.stop(remote.id));
    // Only the one forward was asked for, and it was cancelled again.
    EXPECT_TRUE(waitUntil([&] { return sshd.log().count(QStringLiteral("Allocated listen port")) == 1; }));
}

TEST_F(TunnelServiceTest, ABusyLocalPortFailsWithTheSocketErrorAndRegistersNothing) {
    auto client = login(sshd);
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    for (TunnelType type : {TunnelType::local, TunnelType::dynamic}) {
        const Tunnel t = tunnelOf(type, QStringLiteral("busy"), busy.serverPort(), QStringLiteral("127.0.0.1"), 22);
        try {
            runTask(service.start(t, client));
            ADD_FAILURE() << "the tunnel started on a busy port";
        } catch (const NetError &e) {
            EXPECT_EQ(e.text(), QStringLiteral("The bound address is already in use"));
        }
        EXPECT_FALSE(service.isRunning(t.id));
    }
    // A port no socket can have is refused, not wrapped into another one.
    try {
        runTask(service.start(tunnelOf(TunnelType::local, QStringLiteral("big"), 65536 + 8080), client));
        ADD_FAILURE() << "the tunnel started";
    } catch (const NetError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Port 73616 is out of range"));
    }
    EXPECT_EQ(changes, 0);
}

TEST_F(TunnelServiceTest, ARefusedChannelClosesOnlyThatConnection) {
    auto client = login(sshd);
    EchoServer echo;
    const quint16 closedPort = freeTcpPort();
    start(tunnelOf(TunnelType::local, QStringLiteral("dead"), 0, QStringLiteral("127.0.0.1"), closedPort), client);
    start(tunnelOf(TunnelType::local, QStringLiteral("echo"), 0, QStringLiteral("127.0.0.1"), echo.port()), client);
    QByteArray got = "unset";
    {
        ScriptedClient user(listeningPort(*service.endpointFor(QStringLiteral("dead"))),
                            [&](int fd) { got = readToEnd(fd); });
        ASSERT_TRUE(waitUntil([&] { return user.done(); }, 30s));
    }
    EXPECT_EQ(got, QByteArray());
    EXPECT_TRUE(service.isRunning(QStringLiteral("dead")));
    ScriptedClient user(listeningPort(*service.endpointFor(QStringLiteral("echo"))), [&](int fd) {
        sendAll(fd, "still there");
        got = readExactly(fd, 11);
    });
    ASSERT_TRUE(waitUntil([&] { return user.done(); }, 30s));
    EXPECT_EQ(got, QByteArray("still there"));
}

TEST_F(TunnelServiceTest, ALocalTunnelWithoutHostGoesToLocalhostAndOneWithoutPortRefusesToStart) {
    auto client = login(sshd);
    EchoServer echo;
    // An empty host field means the "localhost" its hint shows: the server connects to itself.
    const struct {
        const char *id;
        std::optional<QString> host;
    } hosts[] = {{"none", std::nullopt}, {"empty", QString()}};
    for (const auto &h : hosts) {
        const QString id = QString::fromLatin1(h.id);
        start(tunnelOf(TunnelType::local, id, 0, h.host, echo.port()), client);
        EXPECT_TRUE(service.endpointFor(id)->endsWith(QStringLiteral(" → localhost:%1").arg(echo.port())))
            << service.endpointFor(id)->toStdString();
        QByteArray got;
        ScriptedClient user(listeningPort(*service.endpointFor(id)), [&](int fd) {
            sendAll(fd, "via localhost");
            got = readExactly(fd, 13);
        });
        ASSERT_TRUE(waitUntil([&] { return user.done(); }, 30s)) << h.id;
        EXPECT_EQ(got, QByteArray("via localhost")) << h.id;
    }
    // Without a port there is nowhere to forward to: the start says so instead of a tunnel that
    // refuses every connection.
    const int before = changes;
    for (const std::optional<qint64> port : {std::optional<qint64>(), std::optional<qint64>(0)}) {
        try {
            runTask(service.start(tunnelOf(TunnelType::local, QStringLiteral("nowhere"), 0, QStringLiteral("db"), port),
                                  client));
            ADD_FAILURE() << "started without a destination port";
        } catch (const NetError &e) {
            EXPECT_STREQ(e.what(), "The tunnel has no destination port");
        }
        EXPECT_FALSE(service.isRunning(QStringLiteral("nowhere")));
    }
    EXPECT_EQ(changes, before);
}

TEST_F(TunnelServiceTest, RemoteForwardSendsServerConnectionsToTheDestination) {
    auto client = login(sshd);
    EchoServer echo;
    const quint16 asked = freeTcpPort();
    struct Case {
        const char *id;
        std::optional<qint64> serverPort;
        std::optional<QString> host;
        QString label;
    } cases[] = {
        // No host: connections go to "localhost".
        {"asked port", asked, std::nullopt,
         QStringLiteral(":%1 (server) → localhost:%2").arg(asked).arg(echo.port())},
        // No port: the server chooses one; the label keeps 0.
        {"server's port", std::nullopt, QStringLiteral("127.0.0.1"),
         QStringLiteral(":0 (server) → 127.0.0.1:%1").arg(echo.port())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const qsizetype logBefore = sshd.log().size();
        const QString id = QString::fromLatin1(c.id);
        start(tunnelOf(TunnelType::remote, id, echo.port(), c.host, c.serverPort), client);
        EXPECT_EQ(service.endpointFor(id), c.label);
        quint16 serverPort = c.serverPort ? quint16(*c.serverPort) : 0;
        if (!serverPort) {
            const auto m = QRegularExpression(QStringLiteral("Allocated listen port (\\d+)"))
                               .match(sshd.log().mid(logBefore));
            ASSERT_TRUE(m.hasMatch());
            serverPort = quint16(m.captured(1).toUInt());
        }
        // A program on the server connects to the forwarded port twice.
        const QString command =
            QStringLiteral("for i in 1 2; do exec 3<>/dev/tcp/127.0.0.1/%1; printf ping$i >&3; "
                           "head -c 5 <&3; echo; exec 3<&-; done")
                .arg(serverPort);
        const SshExecResult r = runTask(client->exec(command));
        EXPECT_EQ(r.out, QByteArray("ping1\nping2\n")) << r.err.constData();
        runTask(service.stop(id));
        const SshExecResult after =
            runTask(client->exec(QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1").arg(serverPort)));
        EXPECT_NE(after.exitStatus, 0) << "the server still listens after the stop";
    }
    EXPECT_EQ(changes, 4);
}

TEST_F(TunnelServiceTest, ADeniedRemoteForwardFailsWithTheServersRefusal) {
    SshdFixture::Options options;
    options.extraConfig = QStringLiteral("Match all\n    AllowTcpForwarding local\n");
    SshdFixture strict(options);
    ASSERT_TRUE(strict.isRunning()) << strict.error().toStdString();
    auto client = login(strict);
    for (qint64 port : {qint64(freeTcpPort()), qint64(0)}) {
        const Tunnel t = tunnelOf(TunnelType::remote, QStringLiteral("denied"), 8080, std::nullopt, port);
        try {
            runTask(service.start(t, client));
            ADD_FAILURE() << "the forward was granted";
        } catch (const SshError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Server denied remote forward of port %1").arg(port));
        }
        EXPECT_FALSE(service.isRunning(t.id));
    }
    EXPECT_EQ(changes, 0);
}

TEST_F(TunnelServiceTest, SocksForwardRunsAsATunnelAndItsConnectionsEndWithIt) {
    auto client = login(sshd);
    EchoServer echo;
    start(tunnelOf(TunnelType::dynamic, QStringLiteral("socks"), 0), client);
    const QString label = *service.endpointFor(QStringLiteral("socks"));
    const quint16 port = listeningPort(label);
    EXPECT_EQ(label, QStringLiteral("socks5://127.0.0.1:%1").arg(port));

    QByteArray got;
    std::atomic<bool> answered{false};
    QByteArray afterStop = "unset";
    const quint16 echoPort = qToBigEndian(echo.port());
    ScriptedClient user(port, [&](int fd) {
        // Greeting, then a CONNECT to 127.0.0.1 with the first bytes right behind the request.
        QByteArray hello("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01", 11);
        hello += QByteArray(reinterpret_cast<const char *>(&echoPort), 2);
        sendAll(fd, hello + "early");
        QByteArray seen;
        char buffer[256];
        while (seen.size() < 2 + 10 + 5) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            seen.append(buffer, n);
        }
        got = seen;
        answered = true;
        // The stop ends the connection.
        afterStop = readToEnd(fd);
    });
    ASSERT_TRUE(waitUntil([&] { return bool(answered); }, 30s));
    EXPECT_EQ(got, QByteArray("\x05\x00\x05\x00\x00\x01\0\0\0\0\0\0early", 17));
    EXPECT_EQ(service.openConnectionCount(QStringLiteral("socks")), 1);
    runTask(service.stop(QStringLiteral("socks")));
    ASSERT_TRUE(waitUntil([&] { return user.done(); }, 30s));
    EXPECT_EQ(afterStop, QByteArray());
    EXPECT_FALSE(isListening(port));
}

TEST_F(TunnelServiceTest, TheEndOfTheConnectionStopsItsTunnelsWithOneNotificationEach) {
    EchoServer echo;
    struct Case {
        const char *name;
        std::function<void(SshClient &, SshdFixture &)> end;
    } cases[] = {
        {"closed by us", [](SshClient &c, SshdFixture &) { c.close(); }},
        {"server gone", [](SshClient &, SshdFixture &s) { s.kill(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SshdFixture server;
        ASSERT_TRUE(server.isRunning());
        SshdFixture other;
        ASSERT_TRUE(other.isRunning());
        auto client = login(server);
        auto bystander = login(other);
        start(tunnelOf(TunnelType::local, QStringLiteral("l"), 0, QStringLiteral("127.0.0.1"), echo.port()), client);
        start(tunnelOf(TunnelType::dynamic, QStringLiteral("d"), 0), client);
        start(tunnelOf(TunnelType::remote, QStringLiteral("r"), echo.port(), std::nullopt, 0), client);
        start(tunnelOf(TunnelType::local, QStringLiteral("b"), 0, QStringLiteral("127.0.0.1"), echo.port()),
              bystander);
        const quint16 localPort = listeningPort(*service.endpointFor(QStringLiteral("l")));
        const quint16 socksPort = listeningPort(*service.endpointFor(QStringLiteral("d")));
        changes = 0;
        std::map<QString, int> stoppedAt;
        auto watch = QObject::connect(&service, &TunnelService::changed, [&] {
            for (const char *id : {"l", "d", "r"}) {
                if (!service.isRunning(QString::fromLatin1(id))) stoppedAt.emplace(QString::fromLatin1(id), changes);
            }
        });
        c.end(*client, server);
        ASSERT_TRUE(waitUntil([&] { return changes >= 3; }, 30s));
        waitUntil([] { return false; }, 200ms);
        QObject::disconnect(watch);
        EXPECT_EQ(changes, 3);
        // One tunnel per notification.
        std::set<int> order;
        for (const auto &[id, at] : stoppedAt) order.insert(at);
        EXPECT_EQ(order, (std::set<int>{1, 2, 3}));
        EXPECT_FALSE(isListening(localPort));
        EXPECT_FALSE(isListening(socksPort));
        EXPECT_TRUE(service.isRunning(QStringLiteral("b")));
        runTask(service.stop(QStringLiteral("b")));
        changes = 0;
        started.clear();
    }
}

TEST_F(TunnelServiceTest, AStartOnAnEndedConnectionIsRefused) {
    auto client = login(sshd);
    client->close();
    try {
        runTask(service.start(tunnelOf(TunnelType::local, QStringLiteral("late"), 0, QStringLiteral("h"), 1), client));
        ADD_FAILURE() << "the tunnel started";
    } catch (const SshError &e) {
        EXPECT_EQ(e.kind(), SshErrorKind::disconnected);
    }
    EXPECT_FALSE(service.isRunning(QStringLiteral("late")));
}

TEST_F(TunnelServiceTest, AReaderThatDoesNotReadPausesTheSender) {
    auto client = login(sshd);
    // Far more than every buffer on the way (sockets, channel window, our own) holds together.
    constexpr qint64 kTotal = 192ll * 1024 * 1024;
    constexpr qint64 kBound = 96ll * 1024 * 1024;
    struct Case {
        const char *name;
        bool serverSends;
    } cases[] = {{"server to client", true}, {"client to server", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<qint64> sent{0};
        std::atomic<bool> readNow{false};
        std::atomic<qint64> received{0};
        const QByteArray chunk = pattern(64 * 1024, 3);
        auto writer = [&](int fd) {
            while (sent < kTotal) {
                if (!sendAll(fd, chunk)) return;
                sent += chunk.size();
            }
            ::shutdown(fd, SHUT_WR);
            readToEnd(fd);
        };
        auto reader = [&](int fd) {
            while (!readNow) std::this_thread::sleep_for(10ms);
            char buffer[64 * 1024];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                received += n;
            }
        };
        ScriptedServer server(c.serverSends ? std::function<void(int)>(writer) : std::function<void(int)>(reader));
        const QString id = QString::fromLatin1(c.name);
        start(tunnelOf(TunnelType::local, id, 0, QStringLiteral("127.0.0.1"), server.port()), client);
        ScriptedClient user(listeningPort(*service.endpointFor(id)),
                            c.serverSends ? std::function<void(int)>(reader) : std::function<void(int)>(writer));
        // Wait until the writer stands still: everything on the way is full.
        qint64 last = -1;
        for (int still = 0; still < 10 && sent < kTotal;) {
            waitUntil([] { return false; }, 200ms);
            still = sent == last ? still + 1 : 0;
            last = sent;
        }
        EXPECT_LT(sent, kBound) << "the sender was never paused";
        readNow = true;
        ASSERT_TRUE(waitUntil([&] { return user.done() && server.done(); }, 120s));
        EXPECT_EQ(received, kTotal);
    }
}

}  // namespace
