// The tunnels screen, the tunnel editor and the WireGuard profile manager with realistic data,
// rendered on Xvfb for people to look at: three tunnels of which one really runs over a local sshd,
// the editor of a local forward, and three profiles of which one is used by two connections.

#include "screens/tunnels/tunnel_editor_screen.h"
#include "screens/tunnels/tunnels_screen.h"
#include "screens/tunnels/wireguard_profiles_screen.h"

#include "screens/screen_test_util.h"
#include "screens/screenshot_fixture.h"

#include "models/records/shell_theme.h"
#include "support/net_util.h"
#include "support/screenshot.h"
#include "support/sshd_fixture.h"
#include "widgets/kit/app_palette.h"

#include <QComboBox>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

class TunScreensScreenshotTest : public test::ScreenshotFixture<test::ScreenTest> {
protected:
    void TearDown() override {
        if (test::isXvfbChild()) {
            for (const Tunnel &t : app->tunnels()) runTask(tunnels.stop(t.id));
        }
        test::ScreenshotFixture<test::ScreenTest>::TearDown();
    }
    // Shows the screen, checks that it shows `mustShow`, and saves the picture.
    void shoot(QWidget *screen, const QString &name, QSize size, const QStringList &mustShow) {
        if (!host || screen->window() != host.get()) show(screen);
        host->resize(size);
        spin(20);
        EXPECT_TRUE(test::showsTexts(host.get(), mustShow)) << name.toStdString();
        EXPECT_FALSE(test::saveScreenshot(host.get(), name).isEmpty());
    }

    TunnelService tunnels;
};

TEST_F(TunScreensScreenshotTest, TunnelsWithOneRunning) {
    QO_RUN_UNDER_XVFB();
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    saveServer(sshd, QStringLiteral("build host"));
    const quint16 port = test::freeTcpPort();
    const Tunnel running{QStringLiteral("t1"), QStringLiteral("Grafana on build host"), TunnelType::local, port,
                         QStringLiteral("127.0.0.1"), sshd.port(), QStringLiteral("srv")};
    runTask(app->saveTunnel(running));
    runTask(app->saveTunnel({QStringLiteral("t2"), QStringLiteral("Office SOCKS proxy"), TunnelType::dynamic, 1080,
                             std::nullopt, std::nullopt, QStringLiteral("srv")}));
    runTask(app->saveTunnel({QStringLiteral("t3"), QStringLiteral("Webhook dev server (reverse)"), TunnelType::remote,
                             3000, QStringLiteral("localhost"), 9000, QStringLiteral("srv")}));
    auto *screen = new TunnelsScreen(*app, tunnels, false);
    show(screen);
    const std::shared_ptr<SSHSession> session = runTask(app->ensureSessionForConnection(QStringLiteral("srv")));
    ASSERT_TRUE(session && session->client);
    runTask(tunnels.start(running, session->client));
    ASSERT_TRUE(tunnels.isRunning(QStringLiteral("t1")));
    shoot(screen, QStringLiteral("tunnels"), {760, 520},
          {QStringLiteral("Grafana on build host"), QStringLiteral("Office SOCKS proxy"),
           QStringLiteral("Webhook dev server (reverse)"), QStringLiteral("build host")});
}

TEST_F(TunScreensScreenshotTest, TunnelsEmpty) {
    QO_RUN_UNDER_XVFB();
    shoot(new TunnelsScreen(*app, tunnels, true), QStringLiteral("tunnels_empty"), {760, 480},
          {QStringLiteral("No tunnels configured")});
}

TEST_F(TunScreensScreenshotTest, TunnelEditorOfALocalForward) {
    QO_RUN_UNDER_XVFB();
    for (const auto &[id, name, h] : {std::tuple{"c1", "bastion", "bastion.example.com"},
                                      std::tuple{"c2", "db-primary", "10.0.4.12"}}) {
        SSHConnection c = test::makeConnection(QString::fromLatin1(id), QString::fromLatin1(name));
        c.host = QString::fromLatin1(h);
        runTask(app->saveConnection(c));
    }
    const Tunnel t{QStringLiteral("t1"), QStringLiteral("Postgres via bastion"), TunnelType::local, 15432,
                   QStringLiteral("db.internal"), 5432, QStringLiteral("c1")};
    shoot(new TunnelEditorScreen(*app, t, false, {}), QStringLiteral("tunnel_editor"), {760, 620},
          {QStringLiteral("Postgres via bastion"), QStringLiteral("15432"), QStringLiteral("db.internal"),
           QStringLiteral("5432"), QStringLiteral("bastion")});
}

TEST_F(TunScreensScreenshotTest, WireGuardProfiles) {
    QO_RUN_UNDER_XVFB();
    const QString key = QString::fromLatin1(QByteArray(32, '\x33').toBase64());
    const struct {
        const char *id, *name, *endpoint;
    } rows[] = {{"p1", "Office", "vpn.office.example.com:51820"},
                {"p2", "Home lab", "203.0.113.7:51820"},
                {"p3", "Cloud VPC (eu-west)", "[2001:db8::1]:51820"}};
    for (const auto &r : rows) {
        WireGuardProfileEntity e;
        e.id = QString::fromLatin1(r.id);
        e.name = QString::fromLatin1(r.name);
        e.profile.endpoint = QString::fromLatin1(r.endpoint);
        e.profile.peerPublicKey = key;
        runTask(app->saveWireguardProfile(e, key));
    }
    for (const QString &id : {QStringLiteral("c1"), QStringLiteral("c2")}) {
        SSHConnection c = test::makeConnection(id);
        c.wireguardProfileId = QStringLiteral("p1");
        runTask(app->saveConnection(c));
    }
    shoot(new WireGuardManagerScreen(*app, false), QStringLiteral("wireguard_profiles"), {760, 520},
          {QStringLiteral("Office"), QStringLiteral("Home lab"), QStringLiteral("Cloud VPC (eu-west)"),
           QStringLiteral("vpn.office.example.com:51820"), QStringLiteral("Used by 2 connections")});
}

TEST_F(TunScreensScreenshotTest, WireGuardProfilesEmpty) {
    QO_RUN_UNDER_XVFB();
    shoot(new WireGuardManagerScreen(*app, true), QStringLiteral("wireguard_profiles_empty"), {760, 360},
          {QStringLiteral("No saved VPN profiles yet.")});
}

}  // namespace
}  // namespace qo
