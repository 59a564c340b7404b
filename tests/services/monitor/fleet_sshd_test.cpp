// The program's fleet against real sshd servers of the tests: a ghost connection goes live; two hosts
// behind one bastion share one bastion ghost, which closes when the last of them pauses; unknown and
// changed host keys lock without retries until a terminal session is opened; two wrong passwords lock
// as an authentication failure; a host slow to connect is waited for and never locked as an unknown
// system. Time of the graces and retries runs on the fake clock; the servers answer in real time.

#include "services/monitor/app_fleet_service.h"

#include "../app/app_state_fixture.h"
#include "services/monitor/fleet_errors.h"
#include "services/monitor/metrics_alerts.h"

#include "support/frozen_link_relay.h"
#include "support/run_task.h"
#include "support/sshd_fixture.h"

#include <gtest/gtest.h>

namespace qo::test {
namespace {

using std::chrono::seconds;

SshdFixture::Options busyServer() {
    SshdFixture::Options o;
    // The default MaxStartups drops concurrent handshakes; a fleet makes several at once.
    o.extraConfig = QStringLiteral("MaxStartups 100:30:200\n");
    return o;
}

class FleetSshdTest : public AppStateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(target.isRunning()) << target.error().toStdString();
        ASSERT_TRUE(bastion.isRunning()) << bastion.error().toStdString();
        AppStateTest::SetUp();
        makeApp();
    }
    void TearDown() override {
        if (fleet) fleet->disposeFleet();
        clock.advance(std::chrono::hours(1));
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
        fleet.reset();
        AppStateTest::TearDown();
    }
    SSHConnection server(const QString &id, const SshdFixture &sshd, std::optional<QString> jump = std::nullopt,
                         std::optional<quint16> port = std::nullopt) {
        SSHConnection c;
        c.id = id;
        c.name = QStringLiteral("host ") + id;
        c.host = sshd.host();
        c.port = port.value_or(sshd.port());
        c.username = sshd.user();
        c.password = sshd.password();
        c.keepAliveInterval = 0;
        c.inFleet = true;
        c.proxyJumpId = jump;
        return c;
    }
    void trust(const SshdFixture &sshd, std::optional<quint16> port = std::nullopt) {
        runTask(app->hostKeyVerifier().trust(sshd.hostKeyMd5(), sshd.host(), QStringLiteral("ssh-ed25519"),
                                             port.value_or(sshd.port())));
    }
    AppFleetService &start(const QList<SSHConnection> &connections) {
        for (const SSHConnection &c : connections) runTask(app->saveConnection(c));
        fleet = std::make_unique<AppFleetService>(&alerts, *app, nullptr, &clock,
                                                  [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
                                                      auto sleeping = sleepFor(clock, delay);
                                                      co_await std::move(sleeping);
                                                  });
        return *fleet;
    }
    bool live(const QString &id) {
        return waitUntil([&] {
            const FleetHostPtr h = fleet->hostFor(id);
            return h && h->state() == MonitorState::live;
        });
    }
    QString status(const QString &id) {
        const FleetHostPtr h = fleet->hostFor(id);
        if (!h) return QStringLiteral("<none>");
        if (h->authFailed()) return QStringLiteral("auth failed");
        return classifyFleetError(h->errorMessage(), h->connection.host, int(h->connection.port),
                                  h->controller->lastErrorFacts())
            .toString();
    }

    SshdFixture target{busyServer()};
    SshdFixture bastion{busyServer()};
    MetricsAlerts alerts{MetricAlertThresholds{}};
    std::unique_ptr<AppFleetService> fleet;
};

TEST_F(FleetSshdTest, AGhostConnectionGoesLiveAndClosesWhenPaused) {
    trust(target);
    start({server("a", target)});
    ASSERT_TRUE(live("a")) << status("a").toStdString();
    const FleetHostPtr h = fleet->hostFor("a");
    EXPECT_FALSE(h->usesGuestChannel);
    const HostSample sample = h->controller->series().latest();
    ASSERT_TRUE(sample);
    EXPECT_TRUE(sample->memTotalKb.has_value());
    EXPECT_TRUE(sample->processes.isEmpty()) << "no process list at the background rate";
    EXPECT_TRUE(app->sessions().isEmpty()) << "ghosts are never the user's sessions";
    runTask(fleet->pauseHost("a"));
    EXPECT_EQ(h->state(), MonitorState::paused);
}

TEST_F(FleetSshdTest, HostsBehindOneBastionShareOneGhostThatClosesWithTheLast) {
    trust(bastion);
    trust(target);
    SSHConnection b = server("b", bastion);
    b.inFleet = false;
    start({b, server("h1", target, QStringLiteral("b")), server("h2", target, QStringLiteral("b"))});
    ASSERT_TRUE(live("h1")) << status("h1").toStdString() << " / "
                            << fleet->hostFor("h1")->errorMessage().value_or("-").toStdString();
    ASSERT_TRUE(live("h2")) << status("h2").toStdString();
    const auto pool = fleet->ghostPool();
    ASSERT_EQ(pool->bastions.size(), 1);
    EXPECT_EQ(pool->bastions.value("b")->users, 2);
    EXPECT_LE(pool->limiter.peak(), FleetGhostPool::kConcurrentHandshakes);

    runTask(fleet->pauseHost("h1"));
    EXPECT_EQ(pool->bastions.size(), 1) << "h2 still uses it";
    runTask(fleet->pauseHost("h2"));
    EXPECT_TRUE(pool->bastions.isEmpty()) << "closed with the last host behind it";
}

TEST_F(FleetSshdTest, ASyncOfManyHostsOpensAtMostFourConnectionsAtOnce) {
    trust(target);
    QList<SSHConnection> hosts;
    for (int i = 0; i < 12; ++i) hosts << server(QStringLiteral("h%1").arg(i), target);
    start(hosts);
    for (const SSHConnection &c : hosts) ASSERT_TRUE(live(c.id)) << status(c.id).toStdString();
    const auto pool = fleet->ghostPool();
    EXPECT_EQ(pool->limiter.peak(), FleetGhostPool::kConcurrentHandshakes) << "the burst was held to four";
    EXPECT_EQ(pool->limiter.inUse(), 0);
    EXPECT_EQ(pool->ghostsConnected, 24) << "one probe and one collector connection per host";
}

TEST_F(FleetSshdTest, UnknownAndChangedKeysLockWithoutRetriesUntilATerminalSessionOpens) {
    start({server("a", target)});
    ASSERT_TRUE(waitUntil([&] { return fleet->hostFor("a")->controller->lock() == MonitorLock::hostKey; }))
        << status("a").toStdString();
    EXPECT_EQ(
        status("a"),
        QStringLiteral("FleetErrorInfo(FleetErrorKind.hostKeyUnknown, 127.0.0.1:%1, detail: null)").arg(target.port()));
    EXPECT_TRUE(app->knownHosts().isEmpty()) << "watching never stores a key";
    const int connected = fleet->ghostPool()->ghostsConnected;
    clock.advance(seconds(600));
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(fleet->ghostPool()->ghostsConnected, connected) << "no retries under the lock";

    // The user opens the host in a terminal and accepts its key: watching goes on over that session.
    auto session = runTask(app->openSession(server("a", target)));
    ASSERT_EQ(session->state, SessionState::connected);
    ASSERT_TRUE(live("a")) << status("a").toStdString();
    EXPECT_TRUE(fleet->hostFor("a")->usesGuestChannel);

    // Then the server's key changes: a fresh ghost is refused as a mismatch.
    app->sshService().disconnect(*session);
    app->closeSession(0);
    target.replaceHostKey();
    ASSERT_TRUE(waitUntil([&] { return fleet->hostFor("a")->ownGracePending; }));
    clock.advance(seconds(10));
    ASSERT_TRUE(waitUntil([&] { return fleet->hostFor("a")->controller->lock() == MonitorLock::hostKey; }))
        << status("a").toStdString();
    EXPECT_TRUE(status("a").contains(QStringLiteral("hostKeyMismatch"))) << status("a").toStdString();
}

TEST_F(FleetSshdTest, TwoWrongPasswordsLockAsAnAuthenticationFailure) {
    trust(target);
    SSHConnection c = server("a", target);
    c.password = QStringLiteral("not the password");
    start({c});
    const FleetHostPtr h = fleet->hostFor("a");
    ASSERT_TRUE(waitUntil([&] { return h->state() == MonitorState::error; })) << status("a").toStdString();
    EXPECT_FALSE(h->authFailed()) << "one refusal is retried";
    clock.advance(seconds(5));
    ASSERT_TRUE(waitUntil([&] { return h->authFailed(); }, seconds(30))) << status("a").toStdString();
    EXPECT_EQ(h->controller->lock(), MonitorLock::auth);
}

TEST_F(FleetSshdTest, AHostSlowToConnectIsWaitedForAndNeverLockedAsUnknown) {
    FrozenLinkRelay relay(target.port());
    ASSERT_NE(relay.port(), 0);
    trust(target, relay.port());
    relay.freeze();
    start({server("a", target, std::nullopt, relay.port())});
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    // Longer than the probe's 5 s: the probe's time starts only once the host is connected.
    clock.advance(seconds(6));
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(fleet->hostFor("a")->controller->lock()) << status("a").toStdString();
    relay.thaw();
    ASSERT_TRUE(live("a")) << status("a").toStdString();
    EXPECT_EQ(fleet->hostFor("a")->controller->remoteOs(), RemoteOs::posix);
}

}  // namespace
}  // namespace qo::test
