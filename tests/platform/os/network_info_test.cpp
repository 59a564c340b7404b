#include "platform/os/network_info.h"

#include "support/nm_mock_fixture.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qo {
namespace {

using Kinds = QList<ConnectivityKind>;

TEST(ConnectivityKindTest, NetworkManagerTypes) {
    EXPECT_EQ(connectivityKindOf(QStringLiteral("802-11-wireless")), ConnectivityKind::wifi);
    EXPECT_EQ(connectivityKindOf(QStringLiteral("802-3-ethernet")), ConnectivityKind::ethernet);
    EXPECT_EQ(connectivityKindOf(QStringLiteral("gsm")), ConnectivityKind::mobile);
    EXPECT_EQ(connectivityKindOf(QStringLiteral("cdma")), ConnectivityKind::mobile);
    EXPECT_EQ(connectivityKindOf(QStringLiteral("wireguard")), ConnectivityKind::vpn);
    EXPECT_EQ(connectivityKindOf(QStringLiteral("loopback")), ConnectivityKind::other);
}

TEST(NetworkManagerInfoTest, ReadsTheWifiNameAndFollowsItsChanges) {
    test::NmMockFixture nm;
    ASSERT_TRUE(nm.isRunning()) << nm.error().toStdString();
    NetworkManagerInfo info(nm.bus());
    ASSERT_TRUE(nm.addWifi({QStringLiteral("HomeNet"), QStringLiteral("Café 5G")})) << nm.error().toStdString();
    EXPECT_EQ(test::runTask(info.wifiName()), std::nullopt);
    EXPECT_EQ(test::runTask(info.connectivity()), Kinds{ConnectivityKind::none});

    info.watch();
    QSignalSpy changed(&info, &NetworkManagerInfo::connectivityChanged);
    ASSERT_TRUE(nm.joinWifi(0)) << nm.error().toStdString();
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.last().at(0).value<Kinds>(), Kinds{ConnectivityKind::wifi});
    EXPECT_EQ(test::runTask(info.wifiName()), QStringLiteral("HomeNet"));

    // Roaming to another network name is a change too; the name arrives intact as UTF-8.
    changed.clear();
    ASSERT_TRUE(nm.roam(1)) << nm.error().toStdString();
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(test::runTask(info.wifiName()), QStringLiteral("Café 5G"));

    changed.clear();
    ASSERT_TRUE(nm.leaveWifi()) << nm.error().toStdString();
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.last().at(0).value<Kinds>(), Kinds{ConnectivityKind::none});
    EXPECT_EQ(test::runTask(info.wifiName()), std::nullopt);
}

TEST(NetworkManagerInfoTest, WithoutNetworkManagerTheNameQueryFailsAndConnectivityIsNone) {
    // A bus on which nobody answers for NetworkManager.
    test::NmMockFixture nm;
    ASSERT_TRUE(nm.isRunning()) << nm.error().toStdString();
    QDBusConnection nobody = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nobody"));
    NetworkManagerInfo info(nobody);
    EXPECT_THROW(test::runTask(info.wifiName()), std::runtime_error);
    EXPECT_EQ(test::runTask(info.connectivity()), Kinds{ConnectivityKind::none});
    QDBusConnection::disconnectFromBus(QStringLiteral("nobody"));
}

}  // namespace
}  // namespace qo
