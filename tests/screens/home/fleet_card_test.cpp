// The fleet card, the fleet panel and the connection rows' metrics over a fleet of fakes: the view
// keys, which status wins (auth lock, host-key verdict, state), the figures shown (clamped, dashes,
// an earlier run dimmed while reconnecting), the Connect/Disconnect menu, one card per host read
// once per notification, and rows repainted only when their host changed.

#include "screens/home/fleet_card.h"
#include "screens/home/home_screen.h"
#include "screens/monitor/monitor_view.h"

#include "l10n/locale_controller.h"
#include "services/monitor/fleet_errors.h"
#include "services/monitor/fleet_test_util.h"
#include "services/monitor/metrics_alerts.h"
#include "widgets/connection_list.h"
#include "widgets/kit/page_stack.h"
#include "widgets/monitor/fleet_status.h"
#include "widgets/monitor/metric_gauges.h"

#include "support/run_task.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qo {
namespace {

using std::chrono::seconds;
using test::FleetFakes;
using test::runTask;
using test::settle;

// A Linux block: CPU busy/(busy+idle), 2 GiB memory with `memUsedMb` used, and a root disk unless `disk` is off.
QString block(int tick, int busy, int idle, int memUsedMb = 512, bool disk = true) {
    QString out = QStringLiteral(
                      "===QO-BEGIN===\n===QO:os===\nLinux\n===QO:stat===\ncpu %1 0 0 %2 0 0 0 0\n"
                      "===QO:mem===\nMemTotal: 2097152 kB\nMemAvailable: %3 kB\n")
                      .arg(busy * tick)
                      .arg(idle * tick)
                      .arg((2048 - memUsedMb) * 1024);
    if (disk) {
        out += QStringLiteral(
            "===QO:df===\nFilesystem 1024-blocks Used Available Capacity Mounted on\n"
            "/dev/sda1 1000 910 90 91% /\n");
    }
    return out + QStringLiteral("===QO-END===\n");
}

class FleetViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
    }
    void TearDown() override {
        cards.clear();
        if (fleet) fleet->dispose();
        fakes.clock.advance(std::chrono::hours(1));
        settle();
    }
    FleetService &make(QList<SSHConnection> saved) {
        fakes.saved = std::move(saved);
        fleet = std::make_unique<FleetService>(fakes.collaborators(&alerts, nullptr));
        runTask(fleet->sync());
        settle();
        return *fleet;
    }
    // Two blocks on the host's channel (one sample), without letting the event loop turn.
    void push(const QString &id, int busy, int idle, int memUsedMb = 512, bool disk = true) {
        const int first = ++tick;
        const int second = ++tick;
        fakes.lastFor(id)->stream->add(block(first, busy, idle, memUsedMb, disk) +
                                       block(second, busy, idle, memUsedMb, disk));
    }
    void feed(const QString &id, int busy, int idle, int memUsedMb = 512, bool disk = true) {
        push(id, busy, idle, memUsedMb, disk);
        settle();
    }
    FleetCard *card(const QString &id) {
        FleetCard::Actions actions;
        actions.onTap = [this, id] { taps << id; };
        actions.onConnect = [this, id] { connects << id; };
        actions.onDisconnect = [this, id] { disconnects << id; };
        cards.push_back(std::make_unique<FleetCard>(fleet->hostFor(id), actions, &alerts));
        return cards.back().get();
    }

    LocaleController locale;
    FleetFakes fakes;
    MetricsAlerts alerts{MetricAlertThresholds{}, fakes.clock};
    std::unique_ptr<FleetService> fleet;
    std::vector<std::unique_ptr<FleetCard>> cards;
    QStringList taps, connects, disconnects;
    int tick = 0;
};

TEST_F(FleetViewsTest, TheCardCarriesItsKeysRingsAndMenu) {
    make({FleetFakes::fleetConnection("a")});
    feed("a", 95, 5, 1966);
    FleetCard *c = card("a");
    EXPECT_EQ(c->objectName(), QStringLiteral("fleet-card-a"));
    EXPECT_EQ(c->statusButton()->objectName(), QStringLiteral("fleet-status-a"));
    EXPECT_TRUE(c->findChild<QWidget *>(QStringLiteral("fleet-rings-a")));
    EXPECT_EQ(c->size(), QSize(178, 138));
    ASSERT_EQ(c->rings().size(), 3);
    QStringList shown;
    for (MetricRing *r : c->rings()) shown << r->label() + " " + r->valueText();
    EXPECT_EQ(shown, (QStringList{"CPU 95%", "RAM 96%", "Disk 91%"}));
    EXPECT_EQ(c->rings()[0]->severity(), MetricSeverity::warning) << "CPU 95 is orange";
    EXPECT_EQ(c->rings()[1]->severity(), MetricSeverity::critical);
    EXPECT_EQ(c->rings()[2]->severity(), MetricSeverity::critical);
    EXPECT_EQ(c->statusLabel()->text(), QStringLiteral("Live"));
    EXPECT_TRUE(c->alertMark()->isVisibleTo(c)) << "CPU and RAM crossed their thresholds";
    EXPECT_EQ(c->alertMark()->toolTip(), QStringLiteral("Threshold crossed: CPU, RAM, Disk"));

    QMenu *menu = c->statusButton()->menu();
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction *a : menu->actions()) {
        entries << a->text();
        EXPECT_TRUE(a->isEnabled());
    }
    EXPECT_EQ(entries, (QStringList{"Connect", "Disconnect"}));
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    EXPECT_EQ(connects, QStringList{"a"});
    EXPECT_EQ(disconnects, QStringList{"a"});
}

TEST_F(FleetViewsTest, StatusTextAndIconFollowTheirPriority) {
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString text;
        QString icon;
    };
    auto authRefused = std::make_exception_ptr(
        FleetChannelException(QStringLiteral("Permission denied (password)."), SshErrorKind::authDenied));
    const Case cases[] = {
        {"auth lock",
         [&] {
             fakes.ownFailure = authRefused;
             runTask(fleet->resumeHost("a"));
             fakes.clock.advance(seconds(5));
             settle();
         },
         "Auth failed. Reconnect by hand.", "key_off"},
        {"unknown key",
         [&] {
             fakes.ownFailure = std::make_exception_ptr(FleetHostKeyException(HostKeyVerdict::unknown, "h", 22));
             runTask(fleet->resumeHost("a"));
         },
         "Unknown host key. Open it by hand.", "gpp_maybe"},
        {"changed key",
         [&] {
             fakes.ownFailure = std::make_exception_ptr(FleetHostKeyException(HostKeyVerdict::mismatch, "h", 22));
             runTask(fleet->resumeHost("a"));
         },
         "Host key CHANGED. Possible attack.", "gpp_maybe"},
        {"paused", [&] { runTask(fleet->pauseHost("a")); }, "Paused", "pause_circle_outline"},
        {"connecting",
         [&] {
             fakes.ownFailure = nullptr;
             runTask(fleet->resumeHost("a"));
         },
         "Connecting…", "sync"},
        {"live", [&] { feed("a", 10, 90); }, "Live", "circle"},
    };
    make({FleetFakes::fleetConnection("a")});
    FleetCard *c = card("a");
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        k.arrange();
        settle();
        c->refresh();
        const FleetHost &h = *fleet->hostFor("a");
        EXPECT_EQ(fleetStatusText(*locale.catalogue(), h), k.text);
        EXPECT_EQ(fleetStatusIconName(h), k.icon);
        EXPECT_EQ(c->statusLabel()->text(), k.text);
        EXPECT_EQ(c->statusButton()->toolTip(), k.text);
        const RowMetricsData row = rowMetricsFor(*locale.catalogue(), h);
        EXPECT_EQ(row.statusText, k.text);
    }
}

TEST_F(FleetViewsTest, AReconnectingHostShowsItsEarlierFiguresDimmed) {
    make({FleetFakes::fleetConnection("a")});
    feed("a", 50, 50);
    FleetCard *c = card("a");
    EXPECT_FALSE(c->ringsDimmed());
    fakes.lastFor("a")->stream->close();
    settle();
    fakes.clock.advance(seconds(5));
    settle();
    ASSERT_EQ(fleet->hostFor("a")->state(), MonitorState::connecting);
    c->refresh();
    EXPECT_TRUE(c->ringsDimmed());
    EXPECT_EQ(c->rings()[0]->valueText(), QStringLiteral("50%"));
    const RowMetricsData row = rowMetricsFor(*locale.catalogue(), *fleet->hostFor("a"));
    EXPECT_TRUE(row.dimmed);
}

TEST(RowMetricsTest, ValuesAreClampedAndMissingOnesAreDashesOrLeftOut) {
    HostMetrics m;
    m.cpuPercent = 104.7;
    m.memTotalKb = 100;
    m.memUsedKb = 42;
    EXPECT_EQ(rowMetricValue(RowMetric::cpu, m), 100.0);
    EXPECT_EQ(ringValueText(rowMetricValue(RowMetric::cpu, m)), QStringLiteral("100%"));
    EXPECT_EQ(rowMetricValue(RowMetric::disk, m), std::nullopt);
    m.cpuPercent = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(rowMetricValue(RowMetric::cpu, m), std::nullopt);
    EXPECT_EQ(rowMetricText(RowMetric::ram), QStringLiteral("RowMetric.ram"));
    struct Case {
        RowMetric metric;
        double value;
        MetricSeverity severity;
    };
    for (const Case &c :
         {Case{RowMetric::cpu, 95, MetricSeverity::warning}, Case{RowMetric::ram, 96, MetricSeverity::critical},
          Case{RowMetric::disk, 91, MetricSeverity::critical}, Case{RowMetric::cpu, 40, MetricSeverity::normal}}) {
        EXPECT_EQ(rowMetricSeverity(c.metric, c.value), c.severity) << rowMetricText(c.metric).toStdString() << c.value;
    }
}

TEST_F(FleetViewsTest, ConnectionRowsCarryTheMetricKeysAndRepaintOnlyChangedHosts) {
    QList<SSHConnection> saved{FleetFakes::fleetConnection("a"), FleetFakes::fleetConnection("b"),
                               FleetFakes::fleetConnection("c", false)};
    make(saved);
    feed("a", 50, 50, 512, /*disk=*/false);
    ConnectionListView list;
    list.setConnections(saved);
    const auto metricsNow = [&] {
        QHash<QString, RowMetricsData> out;
        for (const FleetHostPtr &h : fleet->hosts())
            out.insert(h->connection.id, rowMetricsFor(*locale.catalogue(), *h));
        return out;
    };
    list.setFleetMetrics(metricsNow());
    ConnectionListModel *model = list.model();
    const auto keysOf = [&](const QString &id) {
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->data(model->index(r, 0), ConnectionListModel::KeyRole).toString() == id) {
                return model->data(model->index(r, 0), ConnectionListModel::RowMetricKeysRole).toMap();
            }
        }
        return QVariantMap();
    };
    const QVariantMap a = keysOf("a");
    EXPECT_EQ(a.value("row-metrics-a").toString(), QStringLiteral("Live"));
    EXPECT_EQ(a.value("row-metric-value-cpu-a").toString(), QStringLiteral("50%"));
    EXPECT_EQ(a.value("row-metric-label-ram-a").toString(), QStringLiteral("RAM"));
    EXPECT_DOUBLE_EQ(a.value("row-metric-bar-cpu-a").toDouble(), 0.5);
    EXPECT_FALSE(a.contains("row-metric-disk-a")) << "a host without a disk reading has no disk column";
    const QVariantMap b = keysOf("b");
    EXPECT_EQ(b.value("row-metrics-values-b").toString(), QStringLiteral("— — —")) << "no sample yet: three dashes";
    EXPECT_TRUE(keysOf("c").isEmpty()) << "not in the fleet: no metrics";

    QSignalSpy repaints(model, &QAbstractItemModel::dataChanged);
    feed("b", 10, 90);
    list.setFleetMetrics(metricsNow());
    ASSERT_EQ(repaints.size(), 1) << "only the row of the host that changed";
    EXPECT_EQ(repaints[0][0].toModelIndex().data(ConnectionListModel::KeyRole).toString(), QStringLiteral("b"));
    list.setFleetMetrics(metricsNow());
    EXPECT_EQ(repaints.size(), 1) << "nothing changed: nothing repaints";

    // The flag cleared: after the fleet's sync the row's metrics vanish.
    fakes.saved[0].inFleet = false;
    runTask(fleet->sync());
    list.setFleetMetrics(metricsNow());
    EXPECT_TRUE(keysOf("a").isEmpty());

    // Narrow rows are compact (the status icon alone).
    EXPECT_TRUE(ConnectionRowDelegate::isCompact(QRect(0, 0, 419, 52)));
    EXPECT_FALSE(ConnectionRowDelegate::isCompact(QRect(0, 0, 420, 52)));
    const RowMetricsData *rb = model->fleetMetricsFor("b");
    ASSERT_TRUE(rb);
    EXPECT_LT(ConnectionRowDelegate::metricsRect(QRect(0, 0, 400, 52), rb).width(),
              ConnectionRowDelegate::metricsRect(QRect(0, 0, 800, 52), rb).width());
}

TEST_F(FleetViewsTest, ThePanelKeepsOneCardPerHostAndReadsItOncePerNotification) {
    FleetPanel none;
    EXPECT_TRUE(none.isEmptyStateShown()) << "no fleet service";
    make({FleetFakes::fleetConnection("a", false)});
    FleetPanel empty(fleet.get(), &alerts);
    EXPECT_TRUE(empty.isEmptyStateShown()) << "no host";

    fakes.saved = {FleetFakes::fleetConnection("a"), FleetFakes::fleetConnection("b")};
    runTask(fleet->sync());
    settle();
    FleetPanel panel(fleet.get(), &alerts);
    ASSERT_EQ(panel.cards().size(), 2);
    EXPECT_FALSE(panel.isEmptyStateShown());
    FleetCard *first = panel.cards()[0];
    const int before = first->refreshCount();
    push("a", 10, 90);
    push("b", 10, 90);
    settle();
    EXPECT_EQ(first->refreshCount(), before + 1) << "two hosts reporting in one turn: one refresh";

    runTask(fleet->pauseHost("a"));
    settle();
    ASSERT_EQ(panel.cards().size(), 2) << "a paused host keeps its card";
    EXPECT_EQ(panel.cards()[0], first);
    EXPECT_EQ(first->statusLabel()->text(), QStringLiteral("Paused"));

    // A host whose name or failure looks like markup is shown as it is.
    fakes.saved[1].name = QStringLiteral("<b>db</b>");
    runTask(fleet->sync());
    settle();
    FleetCard *second = panel.cards()[1];
    EXPECT_EQ(second->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(second->statusLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(second->nameLabel()->text().startsWith(QStringLiteral("<b>")));
}

TEST_F(FleetViewsTest, TappingACardOpensTheMonitorPageAtTheDetailRateUntilItCloses) {
    make({FleetFakes::fleetConnection("a")});
    feed("a", 30, 70);
    kit::PageStack stack;
    auto *panel = new FleetPanel(fleet.get(), &alerts);
    stack.push(panel);
    stack.resize(900, 700);
    stack.show();
    settle();
    ASSERT_EQ(panel->cards().size(), 1);
    QTest::mouseClick(panel->cards()[0], Qt::LeftButton);
    settle();
    ASSERT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.top()->objectName(), QStringLiteral("monitor-page"));
    EXPECT_TRUE(stack.top()->findChild<MonitorView *>());
    EXPECT_TRUE(fleet->hostFor("a")->detailOpen);
    EXPECT_EQ(fakes.lastFor("a")->command, buildMetricsCommand(true, 2, RemoteOs::posix));
    stack.pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    EXPECT_FALSE(fleet->hostFor("a")->detailOpen);
    EXPECT_EQ(fakes.lastFor("a")->command, buildMetricsCommand(false, 30, RemoteOs::posix));
}

}  // namespace
}  // namespace qo
