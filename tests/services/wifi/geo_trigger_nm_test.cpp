// The Wi-Fi triggers against NetworkManager as python3-dbusmock plays it.

#include "services/wifi/geo_trigger_service.h"

#include "support/nm_mock_fixture.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qo {
namespace {

SSHConnection triggered(const char *id, const QString &ssid) {
    SSHConnection c;
    c.id = QString::fromLatin1(id);
    c.name = c.id;
    c.triggerWifiSsid = ssid;
    return c;
}

TEST(GeoTriggerNetworkManagerTest, EachChangeOfTheNetworkNameEmitsOnce) {
    test::NmMockFixture nm;
    ASSERT_TRUE(nm.isRunning()) << nm.error().toStdString();
    ASSERT_TRUE(nm.addWifi({QStringLiteral("HomeNet"), QStringLiteral("homenet")})) << nm.error().toStdString();
    ASSERT_TRUE(nm.joinWifi(0)) << nm.error().toStdString();

    NetworkManagerInfo info(nm.bus());
    GeoTriggerService service(networkManagerSources(info));
    const QList<SSHConnection> saved{triggered("a", QStringLiteral("HomeNet")), triggered("b", QStringLiteral("HomeNet")),
                                     triggered("lower", QStringLiteral("homenet"))};
    service.connectionsGetter = [&saved] { return saved; };
    QStringList matched;
    const Subscription sub = service.matches().listen([&](const SSHConnection &c) { matched << c.id; });

    test::runTask(service.start());
    EXPECT_EQ(service.currentSsid(), QStringLiteral("HomeNet"));
    EXPECT_EQ(matched, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // Roaming to the network whose name differs only in case: only its own trigger matches.
    ASSERT_TRUE(nm.roam(1)) << nm.error().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return service.currentSsid() == QStringLiteral("homenet"); }));
    EXPECT_EQ(matched.size(), 3);
    EXPECT_EQ(matched.last(), QStringLiteral("lower"));

    ASSERT_TRUE(nm.leaveWifi()) << nm.error().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !service.currentSsid().has_value(); }));

    ASSERT_TRUE(nm.joinWifi(0)) << nm.error().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return matched.size() == 5; })) << matched.join(u',').toStdString();
    // Nothing more comes while staying there.
    QSignalSpy changed(&service, &GeoTriggerService::changed);
    changed.wait(300);
    EXPECT_EQ(matched.size(), 5);
}

}  // namespace
}  // namespace qo
