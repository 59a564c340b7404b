#include "services/wifi/geo_trigger_service.h"

#include "l10n/locale_controller.h"
#include "support/fake_network.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qo {
namespace {

using test::FakeNetwork;

SSHConnection connection(const char *id, std::optional<QString> trigger) {
    SSHConnection c;
    c.id = QString::fromLatin1(id);
    c.name = QStringLiteral("conn ") + c.id;
    c.host = QStringLiteral("10.0.0.1");
    c.triggerWifiSsid = std::move(trigger);
    return c;
}

struct Harness {
    FakeNetwork network;
    QList<SSHConnection> saved;
    GeoTriggerService service{network.sources()};
    QStringList matched;
    Subscription sub = service.matches().listen([this](const SSHConnection &c) { matched << c.id; });
    Harness() {
        service.connectionsGetter = [this] { return saved; };
    }
};

TEST(NormalizedSsidTest, QuotesAroundTheNameAreDropped) {
    struct Case {
        std::optional<QString> reported, expected;
    } const cases[] = {
        {QStringLiteral("\"HomeNet\""), QStringLiteral("HomeNet")},
        {QStringLiteral("HomeNet"), QStringLiteral("HomeNet")},
        {QStringLiteral("\"\""), QString()},
        {QStringLiteral("\""), std::nullopt},
        {QStringLiteral("\"Home"), QStringLiteral("\"Home")},
        {QStringLiteral("Say \"hi\""), QStringLiteral("Say \"hi\"")},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(normalizedSsid(c.reported), c.expected) << c.reported.value_or("none").toStdString();
}

TEST(GeoTriggerServiceTest, StartingOnTheTriggerNetworkEmitsItsConnectionsOnceInOrder) {
    Harness h;
    h.saved = {connection("a", QStringLiteral("HomeNet")), connection("b", std::nullopt),
               connection("c", QStringLiteral("Office")), connection("d", QStringLiteral("HomeNet"))};
    h.network.name = QStringLiteral("\"HomeNet\"");
    QSignalSpy changed(&h.service, &GeoTriggerService::changed);
    test::runTask(h.service.start());
    EXPECT_EQ(h.service.currentSsid(), QStringLiteral("HomeNet"));
    EXPECT_EQ(h.matched, (QStringList{QStringLiteral("a"), QStringLiteral("d")}));
    EXPECT_EQ(changed.count(), 1);

    // Staying on the network: further events emit nothing and notify nobody.
    h.network.event({ConnectivityKind::wifi});
    h.network.event({ConnectivityKind::wifi, ConnectivityKind::vpn});
    EXPECT_EQ(h.matched.size(), 2);
    EXPECT_EQ(changed.count(), 1);
}

TEST(GeoTriggerServiceTest, LeavingWifiForgetsTheNameAndRejoiningEmitsAgain) {
    Harness h;
    h.saved = {connection("a", QStringLiteral("HomeNet"))};
    h.network.name = QStringLiteral("HomeNet");
    test::runTask(h.service.start());
    ASSERT_EQ(h.matched.size(), 1);

    QSignalSpy changed(&h.service, &GeoTriggerService::changed);
    h.network.wiredOnly();
    EXPECT_EQ(h.service.currentSsid(), std::nullopt);
    EXPECT_EQ(changed.count(), 1);
    // Without Wi-Fi the name is not even asked for; the notification comes every time.
    const int queries = h.network.queries;
    h.network.event({ConnectivityKind::none});
    EXPECT_EQ(h.network.queries, queries);
    EXPECT_EQ(changed.count(), 2);

    h.network.join(QStringLiteral("HomeNet"));
    EXPECT_EQ(h.matched.size(), 2);
    // Another network, then back: each change of the name emits the matches of the new name.
    h.network.join(QStringLiteral("Office"));
    EXPECT_EQ(h.matched.size(), 2);
    h.network.join(QStringLiteral("HomeNet"));
    EXPECT_EQ(h.matched.size(), 3);
}

TEST(GeoTriggerServiceTest, TheComparisonIsExactAndCaseSensitive) {
    Harness h;
    h.saved = {connection("lower", QStringLiteral("homenet")), connection("blank", QStringLiteral("HomeNet ")),
               connection("exact", QStringLiteral("HomeNet"))};
    h.network.name = QStringLiteral("HomeNet");
    test::runTask(h.service.start());
    EXPECT_EQ(h.matched, QStringList{QStringLiteral("exact")});
}

TEST(GeoTriggerServiceTest, AFailingNameQueryCountsAsNoName) {
    Harness h;
    h.saved = {connection("a", QStringLiteral("HomeNet"))};
    h.network.name = QStringLiteral("HomeNet");
    test::runTask(h.service.start());
    h.network.failing = true;
    h.network.event({ConnectivityKind::wifi});
    EXPECT_EQ(h.service.currentSsid(), std::nullopt);
    h.network.failing = false;
    h.network.event({ConnectivityKind::wifi});
    EXPECT_EQ(h.matched.size(), 2);
}

TEST(GeoTriggerServiceTest, NoMatchesWithoutConnectionsOrAfterDispose) {
    Harness h;
    h.saved = {connection("a", QStringLiteral("HomeNet"))};
    h.service.connectionsGetter = nullptr;
    h.network.name = QStringLiteral("HomeNet");
    test::runTask(h.service.start());
    EXPECT_EQ(h.service.currentSsid(), QStringLiteral("HomeNet"));
    EXPECT_TRUE(h.matched.isEmpty());

    h.service.connectionsGetter = [&h] { return h.saved; };
    h.service.dispose();
    EXPECT_EQ(h.network.listener, nullptr);
    h.network.name = QStringLiteral("Office");
    test::runTask(h.service.refresh());
    h.network.name = QStringLiteral("HomeNet");
    test::runTask(h.service.refresh());
    EXPECT_TRUE(h.matched.isEmpty());
}

TEST(WifiTriggerMessagesTest, TwoConnectionsOnOneNetworkGiveTwoMessagesEachOpeningItsOwn) {
    LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    Harness h;
    SSHConnection db = connection("db", QStringLiteral("HomeNet"));
    db.name = QStringLiteral("Database");
    SSHConnection web = connection("web", QStringLiteral("HomeNet"));
    web.name = QStringLiteral("Web server");
    h.saved = {db, web};

    struct Shown {
        QString text, action;
        std::function<void()> open;
    };
    QList<Shown> shown;
    QStringList opened;
    const Subscription offers = offerWifiTriggerMatches(
        h.service, [&locale] { return locale.catalogue(); },
        [&shown](const QString &text, const QString &action, std::function<void()> open) {
            shown.append({text, action, std::move(open)});
            return true;
        },
        [&opened](const SSHConnection &c) { opened << c.id; });

    h.network.name = QStringLiteral("HomeNet");
    test::runTask(h.service.start());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].text, QStringLiteral("On Wi-Fi \"HomeNet\" — open Database?"));
    EXPECT_EQ(shown[1].text, QStringLiteral("On Wi-Fi \"HomeNet\" — open Web server?"));
    EXPECT_EQ(shown[0].action, QStringLiteral("Open"));
    shown[1].open();
    shown[0].open();
    EXPECT_EQ(opened, (QStringList{QStringLiteral("web"), QStringLiteral("db")}));
}

}  // namespace
}  // namespace qo
