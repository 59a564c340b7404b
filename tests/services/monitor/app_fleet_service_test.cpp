// The program's fleet over a real AppState (no network): which changes of the central state re-sync
// it (only the fleet's signature), the thresholds it copies from the settings, and the opener's
// refusals that need no server (not SSH, a jump-host cycle, a missing bastion).

#include "services/monitor/app_fleet_service.h"

#include "../app/app_state_fixture.h"
#include "services/monitor/fleet_errors.h"
#include "services/monitor/metrics_alerts.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

namespace qo::test {
namespace {

SSHConnection saved(const QString &id, bool inFleet, std::optional<QString> jump = std::nullopt) {
    SSHConnection c;
    c.id = id;
    c.name = QStringLiteral("host ") + id;
    c.host = QStringLiteral("127.0.0.1");
    c.port = 1;
    c.username = QStringLiteral("ops");
    c.password = QStringLiteral("pw");
    c.inFleet = inFleet;
    c.proxyJumpId = jump;
    return c;
}

class AppFleetServiceTest : public AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        makeApp();
    }
    void TearDown() override {
        if (fleet) fleet->disposeFleet();
        clock.advance(std::chrono::hours(1));
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        fleet.reset();
        AppStateTest::TearDown();
    }
    AppFleetService &make() {
        // The controllers' retries wait on the fake clock, so that none is left waiting at the end.
        fleet = std::make_unique<AppFleetService>(&alerts, *app, nullptr, &clock,
                                                  [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
                                                      auto sleeping = sleepFor(clock, delay);
                                                      co_await std::move(sleeping);
                                                  });
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        return *fleet;
    }
    QString failureOf(const SSHConnection &c) {
        FleetConnectionOpener opener(*app, std::make_shared<FleetGhostPool>());
        try {
            runTask(opener.open(c, QStringLiteral("true")));
        } catch (...) {
            return failureTextOf(std::current_exception());
        }
        return {};
    }

    MetricsAlerts alerts{MetricAlertThresholds{}};
    std::unique_ptr<AppFleetService> fleet;
};

TEST_F(AppFleetServiceTest, OnlyAChangeOfTheFleetsSignatureResyncs) {
    runTask(app->saveConnection(saved("a", true)));
    runTask(app->saveConnection(saved("b", false)));
    make();
    ASSERT_EQ(fleet->hosts().size(), 1);
    const int syncs = fleet->syncsFromState();

    SSHConnection b = saved("b", false);
    b.name = QStringLiteral("renamed, not in the fleet");
    runTask(app->saveConnection(b));
    AppSettings s = app->settings();
    s.fontSize = 17;
    runTask(app->updateSettings(s));
    EXPECT_EQ(fleet->syncsFromState(), syncs) << "unrelated changes do not sync";

    for (auto edit : std::vector<std::function<void(SSHConnection &)>>{
             [](SSHConnection &c) { c.port = 2; }, [](SSHConnection &c) { c.username = "root"; },
             [](SSHConnection &c) { c.useKey = true; }, [](SSHConnection &c) { c.proxyJumpId = "b"; },
             [](SSHConnection &c) { c.httpProxyHost = "proxy"; }, [](SSHConnection &c) { c.password = "other"; }}) {
        SSHConnection a = saved("a", true);
        edit(a);
        const QString before = fleetConnectionSignature(saved("a", true));
        EXPECT_NE(fleetConnectionSignature(a), before);
    }
    SSHConnection a = saved("a", true);
    a.host = QStringLiteral("10.0.0.9");
    runTask(app->saveConnection(a));
    EXPECT_EQ(fleet->syncsFromState(), syncs + 1);
    EXPECT_EQ(fleet->hostFor("a")->connection.host, QStringLiteral("10.0.0.9"));

    b.inFleet = true;
    runTask(app->saveConnection(b));
    EXPECT_EQ(fleet->syncsFromState(), syncs + 2);
    EXPECT_EQ(fleet->hosts().size(), 2);
}

TEST_F(AppFleetServiceTest, ThresholdsFollowTheSettings) {
    make();
    AppSettings s = app->settings();
    s.metricAlerts.cpu = 42;
    runTask(app->updateSettings(s));
    EXPECT_EQ(alerts.thresholds.cpu, 42.0);
}

TEST_F(AppFleetServiceTest, TheOpenerRefusesWhatItMustNeverConnect) {
    SSHConnection telnet = saved("t", true);
    telnet.protocol = ConnectionProtocol::telnet;
    EXPECT_EQ(failureOf(telnet), QStringLiteral("Only SSH connections can be monitored (host t)."));

    runTask(app->saveConnection(saved("x", true, QStringLiteral("y"))));
    runTask(app->saveConnection(saved("y", false, QStringLiteral("x"))));
    EXPECT_EQ(failureOf(saved("x", true, QStringLiteral("y"))),
              QStringLiteral("ProxyJump cycle detected — check the bastion chain."));
    EXPECT_EQ(failureOf(saved("z", true, QStringLiteral("gone"))),
              QStringLiteral("ProxyJump bastion not found. Refusing to connect directly."));
}

TEST_F(AppFleetServiceTest, HiddenStopsAfterTheGraceAndResumedComesBack) {
    make();
    fleet->didChangeAppLifecycleState(AppLifecycleState::inactive);
    EXPECT_TRUE(fleet->isForeground()) << "inactive changes nothing";
    fleet->didChangeAppLifecycleState(AppLifecycleState::hidden);
    EXPECT_FALSE(fleet->isForeground());
    fleet->didChangeAppLifecycleState(AppLifecycleState::resumed);
    EXPECT_TRUE(fleet->isForeground());
}

}  // namespace
}  // namespace qo::test
