// SSH sessions over each road to the real sshd: through a jump host (a second session to the same
// server forwarding to itself), an HTTP proxy (tinyproxy) and the WireGuard test shim, and which
// road a connection takes when it names several.

#include "ssh_service_harness.h"

#include "services/session/jump_host_chain.h"
#include "services/wireguard/wg_workers.h"

#include "../wireguard/wg_shim_control.h"
#include "support/net_util.h"
#include "support/tinyproxy_fixture.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::SessionWatch;
using test::waitUntil;
using State = SessionState;

class SshServiceRoadsTest : public test::SshServiceTest {
protected:
    void SetUp() override {
        test::SshServiceTest::SetUp();
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        // Every road in these tests ends at the same server: trust its key up front.
        trustServerKey(sshd);
    }

    SSHConnection keyConnection(const QString &id = QStringLiteral("target")) {
        SSHConnection c = connectionTo(sshd);
        c.id = id;
        c.name = QStringLiteral("name-") + id;
        c.useKey = true;
        return c;
    }

    // Connects with the fixture's key and records the session's reports.
    std::shared_ptr<SSHSession> open(const SSHConnection &c, SessionWatch &watch,
                                     std::shared_ptr<SshClient> jump = nullptr) {
        auto session = newSession(c);
        auto options = optionsFor(watch);
        options.proxyJumpClient = std::move(jump);
        connect(session, options, keyPair(sshd.clientPrivateKey()));
        return session;
    }

    void expectShellWorks(const std::shared_ptr<SSHSession> &session, const QString &tag) {
        type(session, QStringLiteral("echo %1-$((6*7))").arg(tag));
        EXPECT_TRUE(waitForScreen(session, tag + QStringLiteral("-42"))) << screen(session).toStdString();
    }

    test::SshdFixture sshd;
};

TEST_F(SshServiceRoadsTest, ThroughAJumpHostSessionToTheSameServer) {
    SessionWatch &bastionWatch = newWatch();
    auto bastion = open(keyConnection(QStringLiteral("bastion")), bastionWatch);
    ASSERT_EQ(bastion->state, State::connected) << screen(bastion).toStdString();

    SessionWatch &watch = newWatch();
    auto target = open(keyConnection(), watch, bastion->client);
    ASSERT_EQ(target->state, State::connected) << screen(target).toStdString();
    EXPECT_TRUE(startsShown(target, 
        QStringLiteral("Connecting to 127.0.0.1:%1 via bastion...\r\nConnected!\r\n").arg(sshd.port())));
    expectShellWorks(target, QStringLiteral("jumped"));

    // The target's link runs inside the jump host's connection: closing that ends the target too.
    service->disconnect(*bastion);
    ASSERT_TRUE(waitUntil([&] { return watch.unexpectedDisconnects == 1; }));
    EXPECT_EQ(target->state, State::disconnected);
    EXPECT_EQ(bastionWatch.unexpectedDisconnects, 0);
}

TEST_F(SshServiceRoadsTest, AJumpHostThatCannotReachTheTargetFailsTheConnect) {
    SessionWatch &bastionWatch = newWatch();
    auto bastion = open(keyConnection(QStringLiteral("bastion")), bastionWatch);
    ASSERT_EQ(bastion->state, State::connected);
    SSHConnection c = keyConnection();
    c.port = test::freeTcpPort();
    SessionWatch &watch = newWatch();
    auto target = open(c, watch, bastion->client);
    EXPECT_EQ(target->state, State::error);
    EXPECT_TRUE(containsShown(target, QStringLiteral("\r\n[Connection failed: "))) << screen(target).toStdString();
    EXPECT_EQ(bastion->state, State::connected) << "the jump host's own session goes on";
}

// The chain the central state walks: each jump host is opened as a session of its own through the
// service, and the dependant connects through the client it gives.
TEST_F(SshServiceRoadsTest, JumpHostChainsConnectOrFailWithTheirTexts) {
    QHash<QString, SSHConnection> loaded;
    auto add = [&](SSHConnection c) { loaded.insert(c.id, c); };
    JumpHostChain::ConnectionLookup lookup = [&](const QString &id) -> std::optional<SSHConnection> {
        if (!loaded.contains(id)) return std::nullopt;
        return loaded.value(id);
    };
    QStringList opened;
    std::function<QCoro::Task<SshClient *>(SSHConnection, QSet<QString>)> opener;
    opener = [&](SSHConnection jumpHost, QSet<QString> visited) -> QCoro::Task<SshClient *> {
        opened << jumpHost.id;
        auto resolving = JumpHostChain::open(jumpHost, visited, lookup, opener);
        const JumpHostResolution own = co_await std::move(resolving);
        if (own.failure) co_return nullptr;
        SessionWatch &w = newWatch();
        auto session = newSession(jumpHost);
        auto options = optionsFor(w);
        if (own.client) {
            for (const auto &s : sessions) {
                if (s->client.get() == own.client) options.proxyJumpClient = s->client;
            }
        }
        auto connecting = service->connect(session, keyPair(sshd.clientPrivateKey()), *verifier, options);
        co_await std::move(connecting);
        co_return session->state == State::connected ? session->client.get() : nullptr;
    };

    SSHConnection b = keyConnection(QStringLiteral("b"));
    SSHConnection a = keyConnection(QStringLiteral("a"));
    a.proxyJumpId = QStringLiteral("b");
    add(a);
    add(b);
    const JumpHostResolution good = runTask(JumpHostChain::open(a, std::nullopt, lookup, opener));
    ASSERT_FALSE(good.failure);
    ASSERT_NE(good.client, nullptr);
    EXPECT_EQ(opened, QStringList{QStringLiteral("b")});

    // A -> B -> A: B is opened, finds the cycle and does not connect, so A refuses to go direct.
    b.proxyJumpId = QStringLiteral("a");
    add(b);
    opened.clear();
    const std::size_t sessionsBefore = sessions.size();
    const JumpHostResolution cycle = runTask(JumpHostChain::open(a, std::nullopt, lookup, opener));
    EXPECT_EQ(cycle.failure, JumpHostChain::failedText(QStringLiteral("name-b")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("b")});
    EXPECT_EQ(sessions.size(), sessionsBefore) << "no session connected for a broken chain";

    SSHConnection self = keyConnection(QStringLiteral("self"));
    self.proxyJumpId = self.id;
    EXPECT_EQ(runTask(JumpHostChain::open(self, std::nullopt, lookup, opener)).failure, JumpHostChain::cycleText());
    SSHConnection orphan = keyConnection(QStringLiteral("orphan"));
    orphan.proxyJumpId = QStringLiteral("deleted");
    EXPECT_EQ(runTask(JumpHostChain::open(orphan, std::nullopt, lookup, opener)).failure, JumpHostChain::notFoundText());
}

TEST_F(SshServiceRoadsTest, ThroughAnHttpProxyWithBasicAuthentication) {
    test::TinyproxyFixture proxy;
    ASSERT_TRUE(proxy.isRunning()) << proxy.error().toStdString();
    struct Case {
        const char *name;
        QString password;
        State state;
    };
    for (const Case &c : {Case{"right password", proxy.password(), State::connected},
                          Case{"wrong password", QStringLiteral("wrong"), State::error}}) {
        SSHConnection conn = keyConnection();
        conn.httpProxyHost = QStringLiteral("127.0.0.1");
        conn.httpProxyPort = proxy.port();
        conn.httpProxyUser = proxy.user();
        conn.httpProxyPassword = c.password;
        SessionWatch &watch = newWatch();
        auto session = open(conn, watch);
        EXPECT_EQ(session->state, c.state) << c.name << ": " << screen(session).toStdString();
        EXPECT_TRUE(startsShown(session, 
            QStringLiteral("Connecting to 127.0.0.1:%1...\r\nConnecting via HTTP proxy 127.0.0.1:%2...\r\n")
                .arg(sshd.port())
                .arg(proxy.port())))
            << c.name;
        if (c.state == State::connected) {
            expectShellWorks(session, QStringLiteral("proxied"));
            EXPECT_TRUE(proxy.log().contains(QStringLiteral("CONNECT 127.0.0.1:%1").arg(sshd.port())));
        } else {
            EXPECT_TRUE(containsShown(session, QStringLiteral("[Connection failed: HTTP proxy refused CONNECT: 40")))
                << screen(session).toStdString();
        }
    }
}

class SshServiceWireGuardTest : public SshServiceRoadsTest {
protected:
    void SetUp() override {
        SshServiceRoadsTest::SetUp();
        ASSERT_TRUE(shim.isLoaded());
        service->wgProfileLoader = [this](QString id) -> QCoro::Task<std::optional<WireguardProfileWithPrivate>> {
            ++profileLoads;
            if (!profiles.contains(id)) co_return std::nullopt;
            co_return profiles.value(id);
        };
        service->wgLegacyKeyReader = [this](QString connectionId) -> QCoro::Task<std::optional<QString>> {
            if (!legacyKeys.contains(connectionId)) co_return std::nullopt;
            co_return legacyKeys.value(connectionId);
        };
    }
    void TearDown() override {
        SshServiceRoadsTest::TearDown();
        EXPECT_TRUE(waitUntil([] { return liveWgWorkers() == 0; }));
    }

    void saveProfile(const QString &id, std::optional<QString> privateKey = test::kWgTestPrivateKey) {
        WireguardProfileWithPrivate p;
        p.entity.id = id;
        p.entity.name = QStringLiteral("vpn");
        p.entity.profile = test::wgTestProfile();
        p.privateKey = std::move(privateKey);
        profiles.insert(id, p);
    }

    test::WgShimControl shim;
    QHash<QString, WireguardProfileWithPrivate> profiles;
    QHash<QString, QString> legacyKeys;
    int profileLoads = 0;
};

TEST_F(SshServiceWireGuardTest, TwoSessionsOnOneProfileShareOneDeviceFreedWithTheLast) {
    saveProfile(QStringLiteral("p1"));
    SSHConnection conn = keyConnection();
    conn.wireguardProfileId = QStringLiteral("p1");
    SessionWatch &w1 = newWatch();
    SessionWatch &w2 = newWatch();
    auto one = open(conn, w1);
    auto two = open(conn, w2);
    ASSERT_EQ(one->state, State::connected) << screen(one).toStdString();
    ASSERT_EQ(two->state, State::connected) << screen(two).toStdString();
    EXPECT_TRUE(startsShown(one, QStringLiteral(
        "Connecting to 127.0.0.1:%1...\r\nTunneling to 127.0.0.1:%1 through WireGuard...\r\nConnected!\r\n")
                                           .arg(sshd.port())));
    EXPECT_EQ(shim.count("new"), 1);
    EXPECT_EQ(shim.count("dial"), 2);
    EXPECT_TRUE(shim.lastConfig().contains(QStringLiteral("endpoint=198.51.100.7:51820\n")));
    expectShellWorks(one, QStringLiteral("wg-one"));
    expectShellWorks(two, QStringLiteral("wg-two"));

    service->disconnect(*one);
    EXPECT_FALSE(one->wgRelease);
    EXPECT_EQ(shim.count("devices"), 1) << "the other session still holds the device";
    expectShellWorks(two, QStringLiteral("still"));
    service->disconnect(*two);
    EXPECT_EQ(shim.count("free"), 1);
    EXPECT_EQ(shim.count("devices"), 0);
    EXPECT_FALSE(service->sharedTunnels().contains(QStringLiteral("p1")));
}

TEST_F(SshServiceWireGuardTest, AnInlineProfileUsesTheConnectionsOwnKey) {
    SSHConnection conn = keyConnection(QStringLiteral("legacy"));
    conn.wireguardProfile = test::wgTestProfile();
    legacyKeys.insert(conn.id, test::kWgTestPrivateKey);
    SessionWatch &watch = newWatch();
    auto session = open(conn, watch);
    ASSERT_EQ(session->state, State::connected) << screen(session).toStdString();
    EXPECT_TRUE(service->sharedTunnels().contains(QStringLiteral("inline:legacy")));
    EXPECT_EQ(profileLoads, 0);
    service->disconnect(*session);
    EXPECT_EQ(shim.count("devices"), 0);
}

TEST_F(SshServiceWireGuardTest, MissingProfilesKeysAndFailingDevicesFailWithoutKeepingAReference) {
    const QString gone = QStringLiteral(
        "This connection references a WireGuard profile that is no longer available. Edit the connection and pick an "
        "existing VPN profile, or remove the WireGuard profile from this connection.");
    const QString noKey = QStringLiteral(
        "This connection has a WireGuard profile but its private key is missing from secure storage. Re-import the "
        "profile in Settings → VPN.");
    saveProfile(QStringLiteral("keyless"), QString());
    saveProfile(QStringLiteral("good"));
    struct Case {
        const char *name;
        QString profileId;
        const char *fault;
        QString text;
    };
    const Case cases[] = {
        {"deleted profile", QStringLiteral("deleted"), nullptr, gone},
        {"no private key", QStringLiteral("keyless"), nullptr, noKey},
        {"device fails", QStringLiteral("good"), "fail_new=1", QStringLiteral("wg_new falló: ")},
        {"dial fails", QStringLiteral("good"), "fail_dial=1", QStringLiteral("wg_dial(127.0.0.1:%1) falló: ").arg(sshd.port())},
    };
    for (const Case &c : cases) {
        shim.control("reset");
        if (c.fault) shim.control(c.fault);
        SSHConnection conn = keyConnection();
        conn.wireguardProfileId = c.profileId;
        SessionWatch &watch = newWatch();
        auto session = open(conn, watch);
        EXPECT_EQ(session->state, State::error) << c.name;
        EXPECT_TRUE(session->error.value_or(QString()).startsWith(c.text)) << c.name << ": " << session->error->toStdString();
        EXPECT_FALSE(session->wgRelease) << c.name;
        EXPECT_FALSE(service->sharedTunnels().contains(c.profileId)) << c.name;
        EXPECT_EQ(shim.count("devices"), 0) << c.name;
    }
}

// Which road a connection takes when it names several, shown by the lines it writes.
TEST_F(SshServiceWireGuardTest, TheJumpHostComesFirstThenWireGuardThenTheProxy) {
    saveProfile(QStringLiteral("p1"));
    test::TinyproxyFixture proxy;
    ASSERT_TRUE(proxy.isRunning());
    SessionWatch &bastionWatch = newWatch();
    auto bastion = open(keyConnection(QStringLiteral("bastion")), bastionWatch);
    ASSERT_EQ(bastion->state, State::connected);

    SSHConnection all = keyConnection();
    all.wireguardProfileId = QStringLiteral("p1");
    all.httpProxyHost = QStringLiteral("127.0.0.1");
    all.httpProxyPort = proxy.port();
    all.httpProxyUser = proxy.user();
    all.httpProxyPassword = proxy.password();
    SSHConnection emptyProxy = keyConnection();
    emptyProxy.httpProxyHost = QString();
    emptyProxy.httpProxyPort = proxy.port();

    const QString connecting = QStringLiteral("Connecting to 127.0.0.1:%1").arg(sshd.port());
    struct Case {
        const char *name;
        SSHConnection connection;
        bool viaJumpHost;
        QString lines;
    };
    const Case cases[] = {
        {"jump host, WireGuard and proxy", all, true, connecting + QStringLiteral(" via bastion...\r\nConnected!\r\n")},
        {"WireGuard and proxy", all, false,
         connecting + QStringLiteral("...\r\nTunneling to 127.0.0.1:%1 through WireGuard...\r\nConnected!\r\n").arg(sshd.port())},
        {"empty proxy host", emptyProxy, false, connecting + QStringLiteral("...\r\nConnected!\r\n")},
    };
    for (const Case &c : cases) {
        shim.control("reset");
        SessionWatch &watch = newWatch();
        auto session = open(c.connection, watch, c.viaJumpHost ? bastion->client : nullptr);
        EXPECT_EQ(session->state, State::connected) << c.name;
        EXPECT_TRUE(startsShown(session, c.lines)) << c.name << ": " << screen(session).toStdString();
        EXPECT_EQ(shim.count("dial"), c.lines.contains(QStringLiteral("WireGuard")) ? 1 : 0) << c.name;
        service->disconnect(*session);
    }
    EXPECT_FALSE(proxy.log().contains(QStringLiteral("CONNECT"))) << "no road went through the proxy";
}

TEST_F(SshServiceRoadsTest, AProxyWithoutAPortIsReachedOn8080) {
    SSHConnection conn = keyConnection();
    conn.httpProxyHost = QStringLiteral("127.0.0.1");
    SessionWatch &watch = newWatch();
    auto session = newSession(conn);
    auto connecting = launchConnect(session, optionsFor(watch), keyPair(sshd.clientPrivateKey()));
    ASSERT_TRUE(waitForScreen(session, QStringLiteral("Connecting via HTTP proxy 127.0.0.1:8080...\r\n")));
    // Whatever answers on 8080 here, the handshake is given up after its 15 s.
    clock.advance(15'000);
    ASSERT_TRUE(waitUntil([&] { return connecting->done; }));
    EXPECT_EQ(session->state, State::error);
}

}  // namespace
}  // namespace qo
