// The fleet over fakes and a fake clock: which channel a host is watched over (the user's session
// first, else the fleet's own after a 10 s grace), the detail rate, the background stop after 90 s,
// alerts only in the foreground, locks lifted by a session or Connect, hosts joining and leaving, and
// one notification per event-loop turn however many hosts report.

#include "services/monitor/fleet_service.h"

#include "fleet_test_util.h"
#include "services/monitor/fleet_errors.h"
#include "services/monitor/metrics_alerts.h"
#include "services/monitor/metrics_history_store.h"

#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using std::chrono::seconds;
using test::FleetFakes;
using test::runTask;
using test::settle;

// A Linux block whose CPU counters advance so that every block after the first reads busy/(busy+idle).
QString block(int tick, int busy = 10, int idle = 90) {
    return QStringLiteral(
               "===QO-BEGIN===\n===QO:os===\nLinux\n===QO:stat===\ncpu %1 0 %1 %2 0 0 0 0\n"
               "===QO:uptime===\n%3.0 0\n===QO-END===\n")
        .arg(busy * tick / 2)
        .arg(idle * tick)
        .arg(1000 + 30 * tick);
}

class FleetServiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (fleet) fleet->dispose();
        fakes.clock.advance(std::chrono::hours(1));
        settle();
    }
    FleetService &make(MetricsHistoryStore *history = nullptr) {
        fleet = std::make_unique<FleetService>(fakes.collaborators(&alerts, history));
        QObject::connect(fleet.get(), &FleetService::changed, [this] { ++notifications; });
        return *fleet;
    }
    void advance(seconds s) {
        fakes.clock.advance(s);
        settle();
    }
    // Two blocks on the host's newest channel: one live sample.
    void feed(const QString &id, int busy = 10, int idle = 90) {
        const auto *o = fakes.lastFor(id);
        ASSERT_TRUE(o);
        const int first = ++tick;
        const int second = ++tick;
        o->stream->add(block(first, busy, idle) + block(second, busy, idle));
        settle();
    }

    FleetFakes fakes;
    MetricsAlerts alerts{MetricAlertThresholds{}, fakes.clock};
    std::unique_ptr<FleetService> fleet;
    int notifications = 0;
    int tick = 0;
};

TEST_F(FleetServiceTest, WithNoFleetConnectionsNothingConnects) {
    fakes.saved = {FleetFakes::fleetConnection("a", false)};
    runTask(make().sync());
    EXPECT_TRUE(fleet->hosts().isEmpty());
    EXPECT_TRUE(fakes.opened.empty());
    EXPECT_EQ(fakes.probes, 0);
}

TEST_F(FleetServiceTest, ALiveSessionIsUsedFirstAndClosingItWaitsTenSecondsBeforeAnOwnConnection) {
    fakes.saved = {FleetFakes::fleetConnection("a")};
    fakes.sessions = {"a"};
    runTask(make().sync());
    ASSERT_EQ(fakes.opened.size(), 1u);
    EXPECT_TRUE(fakes.opened[0].guest) << "over the user's session, never a second connection";
    EXPECT_EQ(fakes.opened[0].command, buildMetricsCommand(false, 30, RemoteOs::posix));
    FleetHostPtr host = fleet->hostFor("a");
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->usesGuestChannel);
    feed("a");
    EXPECT_EQ(host->state(), MonitorState::live);

    fakes.sessions.clear();
    runTask(fleet->sync());
    EXPECT_TRUE(fakes.opened[0].stream->isCancelled()) << "the exec channel on the session is closed";
    EXPECT_EQ(host->state(), MonitorState::connecting);
    EXPECT_TRUE(host->ownGracePending);
    advance(seconds(9));
    EXPECT_EQ(fakes.opened.size(), 1u) << "no own connection within the grace";
    advance(seconds(1));
    ASSERT_EQ(fakes.opened.size(), 2u);
    EXPECT_FALSE(fakes.opened[1].guest);
    EXPECT_FALSE(host->ownGracePending);

    // The session comes back: the fleet moves over to it and closes its own channel.
    fakes.sessions = {"a"};
    runTask(fleet->sync());
    ASSERT_EQ(fakes.opened.size(), 3u);
    EXPECT_TRUE(fakes.opened[2].guest);
    EXPECT_TRUE(fakes.opened[1].stream->isCancelled());
}

TEST_F(FleetServiceTest, ASessionReturningWithinTheGraceCancelsIt) {
    fakes.saved = {FleetFakes::fleetConnection("a")};
    fakes.sessions = {"a"};
    runTask(make().sync());
    fakes.sessions.clear();
    runTask(fleet->sync());
    fakes.sessions = {"a"};
    runTask(fleet->sync());
    advance(seconds(20));
    for (const auto &o : fakes.opened) EXPECT_TRUE(o.guest) << "the stale grace opened nothing";
    EXPECT_EQ(fleet->hostFor("a")->state(), MonitorState::connecting);
}

TEST_F(FleetServiceTest, TheDetailViewPollsEveryTwoSecondsWithProcesses) {
    fakes.saved = {FleetFakes::fleetConnection("a")};
    runTask(make().sync());
    ASSERT_EQ(fakes.opened.size(), 1u);
    EXPECT_FALSE(fakes.opened[0].guest);
    runTask(fleet->setDetail("a", true));
    ASSERT_EQ(fakes.opened.size(), 2u);
    EXPECT_EQ(fakes.opened[1].command, buildMetricsCommand(true, 2, RemoteOs::posix));
    EXPECT_TRUE(fakes.opened[0].stream->isCancelled());
    feed("a");
    runTask(fleet->setDetail("a", false));
    ASSERT_EQ(fakes.opened.size(), 3u);
    EXPECT_EQ(fakes.opened[2].command, buildMetricsCommand(false, 30, RemoteOs::posix));
    runTask(fleet->setDetail("a", false));
    EXPECT_EQ(fakes.opened.size(), 3u) << "unchanged: nothing restarts";
}

TEST_F(FleetServiceTest, TheBackgroundStopsHostsOnlyAfterNinetySeconds) {
    fakes.saved = {FleetFakes::fleetConnection("a"), FleetFakes::fleetConnection("b")};
    runTask(make().sync());
    feed("a");
    runTask(fleet->setForeground(false));
    advance(seconds(89));
    EXPECT_TRUE(fleet->hostFor("a")->running);
    EXPECT_FALSE(fakes.lastFor("a")->stream->isCancelled());
    // Back within the grace: still running, re-synced, nothing reopened.
    runTask(fleet->setForeground(true));
    advance(seconds(30));
    EXPECT_EQ(fakes.opened.size(), 2u);
    EXPECT_TRUE(fleet->hostFor("a")->running);

    runTask(fleet->setForeground(false));
    advance(seconds(90));
    for (const QString id : {"a", "b"}) {
        EXPECT_FALSE(fleet->hostFor(id)->running);
        EXPECT_EQ(fleet->hostFor(id)->state(), MonitorState::paused);
        EXPECT_TRUE(fakes.lastFor(id)->stream->isCancelled());
    }
    runTask(fleet->setForeground(true));
    EXPECT_EQ(fakes.opened.size(), 4u) << "both restart on return";
    EXPECT_TRUE(fleet->hostFor("a")->running);
}

TEST_F(FleetServiceTest, AlertsFireInTheForegroundOnlyWhileHistoryKeepsRecording) {
    test::TempHome home;
    fakes.clock.setNow(DateTime::fromMillisecondsSinceEpoch(1'797'588'000'000, true));
    MetricsHistoryStore history(fakes.clock);
    runTask(history.init());
    fakes.saved = {FleetFakes::fleetConnection("a")};
    runTask(make(&history).sync());
    feed("a", 95, 10);
    EXPECT_EQ(alerts.recent().size(), 1);
    EXPECT_TRUE(alerts.firingFor("a").contains(AlertMetric::cpu));

    feed("a", 5, 90);
    runTask(fleet->setForeground(false));
    feed("a", 95, 10);
    EXPECT_EQ(alerts.recent().size(), 1) << "no alert during the background grace";
    advance(seconds(61));
    feed("a", 95, 10);
    runTask(history.flush());
    EXPECT_GE(history.samplesFor("a").size(), 1) << "history keeps recording in the background";
    EXPECT_EQ(alerts.recent().size(), 1);
    // The fleet flushes the history when it goes: before the store does.
    fleet.reset();
    settle();
}

TEST_F(FleetServiceTest, TwoRefusedLoginsLockTheHostUntilASessionOpensOrConnectIsPressed) {
    fakes.saved = {FleetFakes::fleetConnection("a")};
    fakes.ownFailure = std::make_exception_ptr(
        FleetChannelException(QStringLiteral("Permission denied (password)."), SshErrorKind::authDenied));
    runTask(make().sync());
    FleetHostPtr host = fleet->hostFor("a");
    EXPECT_FALSE(host->authFailed()) << "one failure is retried";
    advance(seconds(5));
    EXPECT_TRUE(host->authFailed());
    EXPECT_EQ(host->state(), MonitorState::error);
    advance(seconds(600));
    EXPECT_TRUE(fakes.opened.empty()) << "no retries under the lock";

    // The user opens a terminal session: credentials were accepted there.
    fakes.sessions = {"a"};
    runTask(fleet->sync());
    EXPECT_FALSE(host->authFailed());
    ASSERT_EQ(fakes.opened.size(), 1u);
    EXPECT_TRUE(fakes.opened[0].guest);
}

TEST_F(FleetServiceTest, DisconnectPausesAndForgetsAlertsConnectClearsEveryLock) {
    fakes.saved = {FleetFakes::fleetConnection("a")};
    fakes.os = RemoteOs::unknown;
    runTask(make().sync());
    FleetHostPtr host = fleet->hostFor("a");
    EXPECT_EQ(host->controller->lock(), MonitorLock::unsupportedOs);
    EXPECT_EQ(host->state(), MonitorState::error);

    fakes.os = RemoteOs::posix;
    runTask(fleet->resumeHost("a"));
    EXPECT_FALSE(host->controller->lock());
    ASSERT_EQ(fakes.opened.size(), 1u);
    feed("a", 95, 10);
    EXPECT_FALSE(alerts.firingFor("a").isEmpty());

    runTask(fleet->pauseHost("a"));
    EXPECT_EQ(host->state(), MonitorState::paused);
    EXPECT_TRUE(alerts.firingFor("a").isEmpty());
    EXPECT_TRUE(fakes.opened[0].stream->isCancelled());
    EXPECT_FALSE(host->authFailed());
    ASSERT_EQ(fleet->hosts().size(), 1) << "a paused host stays in the fleet";

    runTask(fleet->resumeHost("a"));
    EXPECT_EQ(fakes.opened.size(), 2u);
    EXPECT_EQ(host->state(), MonitorState::connecting);
}

TEST_F(FleetServiceTest, HostsFollowTheSavedConnectionsInOrder) {
    fakes.saved = {FleetFakes::fleetConnection("a"), FleetFakes::fleetConnection("x", false),
                   FleetFakes::fleetConnection("b")};
    runTask(make().sync());
    QStringList ids;
    for (const FleetHostPtr &h : fleet->hosts()) ids << h->connection.id;
    EXPECT_EQ(ids, (QStringList{"a", "b"}));
    feed("a", 95, 10);
    EXPECT_FALSE(alerts.firingFor("a").isEmpty());
    FleetHostPtr b = fleet->hostFor("b");

    fakes.saved = {FleetFakes::fleetConnection("b"), FleetFakes::fleetConnection("a", false)};
    fakes.saved[0].name = QStringLiteral("renamed");
    runTask(fleet->sync());
    ASSERT_EQ(fleet->hosts().size(), 1);
    EXPECT_EQ(fleet->hostFor("b"), b) << "a kept host keeps its controller";
    EXPECT_EQ(b->connection.name, QStringLiteral("renamed"));
    EXPECT_FALSE(fleet->hostFor("a"));
    EXPECT_TRUE(alerts.firingFor("a").isEmpty()) << "a host that left is forgotten";
    EXPECT_TRUE(fakes.openedFor("a")[0].stream->isCancelled());
    EXPECT_EQ(fakes.openedFor("b").size(), 1u) << "the kept host was not restarted";
}

TEST_F(FleetServiceTest, ManyHostsReportingInOneTurnMakeOneNotification) {
    for (int i = 0; i < 50; ++i) fakes.saved << FleetFakes::fleetConnection(QStringLiteral("h%1").arg(i));
    runTask(make().sync());
    settle();
    ASSERT_EQ(fakes.opened.size(), 50u);
    const int before = notifications;
    for (const auto &o : fakes.opened) o.stream->add(block(1) + block(2));
    EXPECT_EQ(notifications, before) << "nothing emitted inside the turn";
    settle();
    EXPECT_EQ(notifications, before + 1);
    for (const FleetHostPtr &h : fleet->hosts()) EXPECT_EQ(h->state(), MonitorState::live);
}

TEST_F(FleetServiceTest, DisposeClosesEveryChannelAndLateTimersDoNothing) {
    fakes.saved = {FleetFakes::fleetConnection("a")};
    fakes.sessions = {"a"};
    runTask(make().sync());
    fakes.sessions.clear();
    runTask(fleet->sync());
    fleet->dispose();
    EXPECT_TRUE(fleet->hosts().isEmpty());
    advance(seconds(30));
    EXPECT_EQ(fakes.opened.size(), 1u);
    runTask(fleet->sync());
    EXPECT_TRUE(fleet->hosts().isEmpty());
}

}  // namespace
}  // namespace qo
