// The iperf3, DNS lookup, ping, port scanner and whois screens with realistic data, rendered on Xvfb
// for people to look at: an iperf3 test running and done against a real server (TCP both ways) and a
// UDP download with loss, a reverse lookup answered by dnsmasq, a ping that starts failing, a scan
// of five listeners and a whois answer of two hops.

#include "screens/network/dns_lookup_screen.h"
#include "screens/network/iperf3_screen.h"
#include "screens/network/ping_screen.h"
#include "screens/network/port_scanner_screen.h"
#include "screens/network/whois_screen.h"

#include "screens/screen_test_util.h"
#include "screens/screenshot_fixture.h"
#include "support/dnsmasq_fixture.h"
#include "support/fake_clock.h"
#include "support/iperf3_fixture.h"
#include "support/screenshot.h"
#include "support/whois_server_fixture.h"
#include "widgets/kit/chips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>

namespace qo {
namespace {

using namespace std::chrono_literals;
using test::byText;
using test::runTask;
using test::spin;
using test::waitUntil;

class ProbeScreensShots : public test::ScreenshotFixture<test::ScreenTest> {
protected:
    void shoot(QWidget *screen, const QString &name, const QStringList &mustShow, QSize size = {760, 1000}) {
        if (!host || screen->window() != host.get()) show(screen);
        host->resize(size);
        spin(20);
        EXPECT_TRUE(test::showsTexts(host.get(), mustShow)) << name.toStdString();
        EXPECT_FALSE(test::saveScreenshot(host.get(), name).isEmpty());
    }
};

TEST_F(ProbeScreensShots, Iperf3TcpBothWaysRunningAndDone) {
    QO_RUN_UNDER_XVFB();
    test::Iperf3Fixture server;
    ASSERT_TRUE(server.isRunning());
    auto *screen = new Iperf3Screen(*app);
    show(screen);
    screen->hostField()->setText(QStringLiteral("127.0.0.1"));
    screen->portField()->setText(QString::number(server.port()));
    screen->durationBox()->setCurrentIndex(0);  // 5 s
    screen->parallelBox()->setCurrentIndex(1);  // 2 streams
    byText<QToolButton>(host.get(), QStringLiteral("Bidirectional"))->click();
    screen->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->lastSample() && screen->lastSample()->elapsed >= 2s; }, 15s));
    shoot(
        screen, QStringLiteral("network-iperf3-tcp-bidir-running"),
        {QStringLiteral("Running… 2 s"), QStringLiteral("Upload"), QStringLiteral("Download"), QStringLiteral("Stop")});
    ASSERT_TRUE(waitUntil([&] { return !screen->isRunning(); }, 20s));
    ASSERT_TRUE(screen->lastSample() && screen->lastSample()->isFinal) << screen->errorText().toStdString();
    shoot(
        screen, QStringLiteral("network-iperf3-tcp-bidir-done"),
        {QStringLiteral("Done"), QStringLiteral("Peak"), QStringLiteral("Transferred"), QStringLiteral("Start test")});
}

TEST_F(ProbeScreensShots, Iperf3UdpDownloadWithLoss) {
    QO_RUN_UNDER_XVFB();
    auto *screen = new Iperf3Screen(*app);
    show(screen);
    screen->hostField()->setText(QStringLiteral("iperf.lan"));
    byText<QToolButton>(host.get(), QStringLiteral("UDP"))->click();
    byText<QToolButton>(host.get(), QStringLiteral("Download"))->click();
    screen->bitrateBox()->setCurrentIndex(2);
    // What a 10-second download at 100 Mbit/s over a lossy link ends with.
    Iperf3Sample final;
    final.isFinal = true;
    final.elapsed = 10s;
    final.bytesReceived = 123'456'789;
    final.udpJitterMs = 0.187;
    final.udpLostPackets = 412;
    final.udpPackets = 85'210;
    screen->showSample(final);
    shoot(screen, QStringLiteral("network-iperf3-udp-download-loss"),
          {QStringLiteral("Done"), QStringLiteral("0.187 ms"), QStringLiteral("0.5% (412/85210)"),
           QStringLiteral("Jitter and packet loss are measured at the receiver")});
}

TEST_F(ProbeScreensShots, DnsReverseLookup) {
    QO_RUN_UNDER_XVFB();
    test::DnsmasqFixture dnsmasq;
    ASSERT_TRUE(dnsmasq.isRunning());
    auto *screen = new DnsLookupScreen(*app);
    DnsQueryOptions options;
    options.serverPort = dnsmasq.port();
    screen->setQueryOptions(options);
    show(screen);
    screen->customServerBox()->click();
    screen->serverField()->setText(QStringLiteral("127.0.0.1"));
    screen->typeBox()->setCurrentIndex(4);  // PTR
    screen->nameField()->setText(QStringLiteral("8.8.4.4"));
    runTask(screen->lookup());
    shoot(screen, QStringLiteral("network-dns-ptr"),
          {QStringLiteral("Resolved as: 4.4.8.8.in-addr.arpa"), QStringLiteral("1 record"),
           QStringLiteral("dns.google.test")});
}

TEST_F(ProbeScreensShots, PingThatStartsFailing) {
    QO_RUN_UNDER_XVFB();
    auto server = std::make_unique<QTcpServer>();
    ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
    test::FakeClock clock;
    auto *screen = new PingScreen(*app);
    screen->setClock(clock);
    show(screen);
    screen->hostField()->setText(QStringLiteral("127.0.0.1"));
    screen->portField()->setText(QString::number(server->serverPort()));
    screen->startButton()->click();
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(waitUntil([&] { return screen->samples()->rowCount() == i; }));
        if (i == 4) server.reset();  // the service goes away
        clock.advance(1000);
    }
    ASSERT_TRUE(waitUntil([&] { return screen->samples()->rowCount() == 7; }));
    screen->stop();
    shoot(screen, QStringLiteral("network-ping-failures"),
          {QStringLiteral("Loss"), QStringLiteral("43%"), QStringLiteral("#7")});
}

TEST_F(ProbeScreensShots, ScanOfFiveListeners) {
    QO_RUN_UNDER_XVFB();
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    QStringList ports;
    for (int i = 0; i < 5; ++i) {
        listeners.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(listeners.back()->listen(QHostAddress::LocalHost, 0));
        ports.append(QString::number(listeners.back()->serverPort()));
    }
    auto *screen = new PortScannerScreen(*app, nullptr, QStringLiteral("127.0.0.1"));
    show(screen);
    screen->setCustomPreset(true);
    screen->portsField()->setText(ports.join(QStringLiteral(", ")) + QStringLiteral(", 1-200"));
    screen->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isRunning(); }));
    shoot(screen, QStringLiteral("network-port-scan"), {QStringLiteral("205/205 · 5 open"), ports.first()});
}

TEST_F(ProbeScreensShots, WhoisWithTwoHops) {
    QO_RUN_UNDER_XVFB();
    test::WhoisServerFixture servers;
    ASSERT_TRUE(servers.isRunning());
    auto *screen = new WhoisScreen(*app, nullptr, QStringLiteral("refer example.test"));
    WhoisOptions options;
    options.rootServer = QStringLiteral("127.0.0.1");
    options.port = servers.port();
    screen->setWhoisOptions(options);
    show(screen);
    runTask(screen->lookup());
    shoot(screen, QStringLiteral("network-whois-two-hops"), {QStringLiteral("Whois"), QStringLiteral("Lookup")});
    EXPECT_TRUE(screen->response() && screen->response()->hops.size() == 2);
}

}  // namespace
}  // namespace qo
