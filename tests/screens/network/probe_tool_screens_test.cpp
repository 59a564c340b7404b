// The DNS lookup, ping, port scanner, whois and iperf3 screens driven as a user drives them, against
// the real peers of their engines' tests.

#include "screens/network/dns_lookup_screen.h"
#include "screens/network/iperf3_screen.h"
#include "screens/network/ping_screen.h"
#include "screens/network/port_scanner_screen.h"
#include "screens/network/whois_screen.h"

#include "screens/screen_test_util.h"
#include "support/dnsmasq_fixture.h"
#include "support/fake_clock.h"
#include "support/screenshot.h"
#include "support/whois_server_fixture.h"
#include "widgets/kit/chips.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>

namespace qo {
namespace {

using namespace std::chrono_literals;
using test::byText;
using test::runTask;
using test::showsNoneOf;
using test::showsTexts;
using test::spin;
using test::waitUntil;

quint16 refusedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

class ProbeScreensTest : public test::ScreenTest {};

// DNS lookup -------------------------------------------------------------------------------------

TEST_F(ProbeScreensTest, DnsRefusesAnEmptyNameAndAnEmptyCustomServer) {
    auto *screen = new DnsLookupScreen(*app);
    show(screen);
    screen->lookupButton()->click();
    spin();
    EXPECT_EQ(screen->errorText(), QStringLiteral("Hostname required"));
    EXPECT_TRUE(showsTexts(host.get(), {QStringLiteral("Hostname required")}));

    screen->nameField()->setText(QStringLiteral("host.test"));
    screen->customServerBox()->click();
    EXPECT_TRUE(screen->serverField()->isVisibleTo(host.get()));
    EXPECT_EQ(screen->serverBox()->currentIndex(), -1);
    screen->lookupButton()->click();
    spin();
    EXPECT_EQ(screen->errorText(), QStringLiteral("Server required"));
    EXPECT_FALSE(screen->results());

    // Choosing a preset turns the custom server off and hides its field.
    screen->serverBox()->setCurrentIndex(1);
    Q_EMIT screen->serverBox()->activated(1);
    spin();
    EXPECT_FALSE(screen->customServerBox()->isChecked());
    EXPECT_FALSE(screen->serverField()->isVisibleTo(host.get()));
}

TEST_F(ProbeScreensTest, DnsPtrOfADottedQuadShowsTheReverseNameItAsked) {
    test::DnsmasqFixture dnsmasq;
    ASSERT_TRUE(dnsmasq.isRunning()) << dnsmasq.error().toStdString();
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
    spin();
    EXPECT_EQ(screen->lastQueriedName(), QStringLiteral("4.4.8.8.in-addr.arpa"));
    EXPECT_TRUE(showsTexts(host.get(), {QStringLiteral("Resolved as: 4.4.8.8.in-addr.arpa"), QStringLiteral("1 record"),
                                        QStringLiteral("dns.google.test")}));

    // 010.0.0.1 is read as 10.0.0.1.
    screen->nameField()->setText(QStringLiteral("010.0.0.1"));
    runTask(screen->lookup());
    EXPECT_EQ(screen->lastQueriedName(), QStringLiteral("1.0.0.10.in-addr.arpa"));
    ASSERT_TRUE(screen->results());
    EXPECT_EQ(screen->results()->value(0).data, QStringLiteral("ten.test"));

    // A failure shows its text form and keeps the screen usable.
    screen->typeBox()->setCurrentIndex(0);
    screen->nameField()->setText(QStringLiteral("nx.test"));
    runTask(screen->lookup());
    spin();
    EXPECT_EQ(screen->errorText(), QStringLiteral("DnsException: DNS server returned NXDOMAIN (rcode=3)"));
    EXPECT_TRUE(screen->lookupButton()->isEnabled());
}

TEST_F(ProbeScreensTest, DnsShowsAnEmptyAnswerAsNoRecords) {
    // A resolver that answers every question with an empty answer section.
    QUdpSocket resolver;
    ASSERT_TRUE(resolver.bind(QHostAddress::LocalHost, 0));
    QObject::connect(&resolver, &QUdpSocket::readyRead, &resolver, [&resolver] {
        while (resolver.hasPendingDatagrams()) {
            const QNetworkDatagram q = resolver.receiveDatagram();
            QByteArray answer = q.data();
            answer[2] = char(0x81);
            answer[3] = char(0x80);
            resolver.writeDatagram(answer, q.senderAddress(), q.senderPort());
        }
    });
    auto *screen = new DnsLookupScreen(*app);
    DnsQueryOptions options;
    options.serverPort = resolver.localPort();
    screen->setQueryOptions(options);
    show(screen);
    screen->customServerBox()->click();
    screen->serverField()->setText(QStringLiteral("127.0.0.1"));
    screen->typeBox()->setCurrentIndex(5);  // MX
    screen->nameField()->setText(QStringLiteral("host.test"));
    runTask(screen->lookup());
    spin();
    // A name, not an address: asked as typed, and no "Resolved as" line.
    EXPECT_EQ(screen->lastQueriedName(), QStringLiteral("host.test"));
    EXPECT_TRUE(showsTexts(host.get(), {QStringLiteral("0 records"), QStringLiteral("No records returned")}));
    EXPECT_TRUE(showsNoneOf(host.get(), {QStringLiteral("Resolved as")}));
}

TEST_F(ProbeScreensTest, DnsAutoStartRunsOnceOnlyWithAText) {
    test::DnsmasqFixture dnsmasq;
    ASSERT_TRUE(dnsmasq.isRunning());
    auto *idle = new DnsLookupScreen(*app, nullptr, QString(), true);
    show(idle);
    spin();
    EXPECT_FALSE(idle->isBusy());
    EXPECT_FALSE(idle->lastQueriedName());
    // With a text it starts after the first frame (against the unreachable preset here: the lookup
    // is under way, which is all that is checked).
    auto *started = new DnsLookupScreen(*app, nullptr, QStringLiteral("host.test"), true);
    show(started);
    EXPECT_TRUE(waitUntil([&] { return started->lastQueriedName().has_value(); }));
}

// Ping -------------------------------------------------------------------------------------------

TEST_F(ProbeScreensTest, PingShowsTheFirstSampleAtOnceAndStopKeepsTheList) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    test::FakeClock clock;
    auto *screen = new PingScreen(*app);
    screen->setClock(clock);
    show(screen);
    EXPECT_EQ(screen->hostField()->text(), QStringLiteral("1.1.1.1"));
    EXPECT_EQ(screen->portField()->text(), QStringLiteral("443"));
    screen->hostField()->setText(QStringLiteral("127.0.0.1"));
    screen->portField()->setText(QString::number(server.serverPort()));
    screen->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->samples()->rowCount() == 1; }));
    EXPECT_TRUE(showsTexts(host.get(), {QStringLiteral("Stop"), QStringLiteral("Min"), QStringLiteral("Loss"),
                                        QStringLiteral("0%"), QStringLiteral("#1")}));
    EXPECT_FALSE(screen->hostField()->isEnabled());
    server.close();
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return screen->samples()->rowCount() == 2; }));
    EXPECT_TRUE(showsTexts(host.get(), {QStringLiteral("50%")}));
    screen->startButton()->click();  // Stop
    clock.advance(3000);
    spin();
    EXPECT_EQ(screen->samples()->rowCount(), 2);
    EXPECT_TRUE(showsTexts(host.get(), {QStringLiteral("Start"), QStringLiteral("50%")}));

    // Start again: a fresh list numbered from 1.
    screen->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->samples()->rowCount() == 1; }));
    EXPECT_EQ(screen->samples()->at(0).seq, 1);
    EXPECT_EQ(screen->stats().total, 1);
}

TEST_F(ProbeScreensTest, PingRefusesABadPortOrNoHostAndTakesDigitsOnly) {
    auto *screen = new PingScreen(*app);
    show(screen);
    for (const char *port : {"0", "65536", ""}) {
        screen->portField()->setText(QString::fromLatin1(port));
        screen->startButton()->click();
        EXPECT_EQ(screen->errorText(), QStringLiteral("Port must be 1–65535")) << port;
        EXPECT_FALSE(screen->isRunning());
    }
    screen->portField()->clear();
    QTest::keyClicks(screen->portField(), QStringLiteral("8a0"));
    EXPECT_EQ(screen->portField()->text(), QStringLiteral("80"));
    screen->hostField()->setText(QStringLiteral("  "));
    screen->startButton()->click();
    EXPECT_EQ(screen->errorText(), QStringLiteral("Host required"));
    // A preset chip sets the port.
    byText<QToolButton>(host.get(), QStringLiteral("5432"))->click();
    EXPECT_EQ(screen->portField()->text(), QStringLiteral("5432"));
}

TEST_F(ProbeScreensTest, PingWithNoSuccessShowsDashesAndFullLoss) {
    test::FakeClock clock;
    auto *screen = new PingScreen(*app, nullptr, QStringLiteral("127.0.0.1"), false);
    screen->setClock(clock);
    show(screen);
    screen->portField()->setText(QString::number(refusedPort()));
    screen->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->samples()->rowCount() == 1; }));
    EXPECT_TRUE(showsTexts(host.get(), {QStringLiteral("—"), QStringLiteral("100%")}));
    EXPECT_TRUE(screen->samples()
                    ->data(screen->samples()->index(0), Qt::DisplayRole)
                    .toString()
                    .contains(QStringLiteral("refused")));
}

TEST_F(ProbeScreensTest, PingAutoStartRunsOnPort443) {
    test::FakeClock clock;
    auto *screen = new PingScreen(*app, nullptr, QStringLiteral("127.0.0.1"), true);
    screen->setClock(clock);
    show(screen);
    EXPECT_TRUE(waitUntil([&] { return screen->isRunning(); }));
    EXPECT_EQ(screen->portField()->text(), QStringLiteral("443"));
    screen->stop();
}

// Port scanner -----------------------------------------------------------------------------------

TEST_F(ProbeScreensTest, PortScanShowsFindsAndProgressAndStopKeepsThem) {
    QTcpServer a;
    QTcpServer b;
    ASSERT_TRUE(a.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(b.listen(QHostAddress::LocalHost, 0));
    auto *screen = new PortScannerScreen(*app, nullptr, QStringLiteral("127.0.0.1"));
    show(screen);
    EXPECT_FALSE(screen->portsField()->isVisibleTo(host.get()));
    screen->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isRunning(); }));
    spin();
    EXPECT_TRUE(showsTexts(host.get(), {QStringLiteral("30/30 · "), QStringLiteral("Start")}));

    byText<QToolButton>(host.get(), QStringLiteral("Custom"))->click();
    EXPECT_TRUE(screen->portsField()->isVisibleTo(host.get()));
    screen->portsField()->setText(QStringLiteral("%1, %2, 1-2").arg(a.serverPort()).arg(b.serverPort()));
    screen->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isRunning(); }));
    spin();
    EXPECT_EQ(screen->openPorts().size(), 2);
    EXPECT_TRUE(showsTexts(host.get(), {QStringLiteral("4/4 · 2 open"), QString::number(a.serverPort())}));

    // Stop part-way keeps what was found.
    screen->portsField()->setText(QStringLiteral("%1, 1-4000").arg(a.serverPort()));
    screen->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->openPorts().isEmpty(); }));
    screen->startButton()->click();
    spin();
    EXPECT_FALSE(screen->isRunning());
    EXPECT_EQ(screen->openPorts().size(), 1);
}

TEST_F(ProbeScreensTest, PortScanShowsTheListsOwnMessage) {
    auto *screen = new PortScannerScreen(*app);
    show(screen);
    screen->startButton()->click();
    EXPECT_EQ(screen->errorText(), QStringLiteral("Host required"));
    screen->hostField()->setText(QStringLiteral("127.0.0.1"));
    screen->setCustomPreset(true);
    screen->portsField()->setText(QStringLiteral("80-70"));
    screen->startButton()->click();
    EXPECT_EQ(screen->errorText(), QStringLiteral("Invalid port range \"80-70\" (must be 1-65535, start ≤ end)"));
    EXPECT_FALSE(screen->isRunning());
}

// Whois ------------------------------------------------------------------------------------------

TEST_F(ProbeScreensTest, WhoisShowsBothHopsAndCopiesThem) {
    test::WhoisServerFixture servers;
    ASSERT_TRUE(servers.isRunning());
    auto *screen = new WhoisScreen(*app);
    WhoisOptions options;
    options.rootServer = QStringLiteral("127.0.0.1");
    options.port = servers.port();
    screen->setWhoisOptions(options);
    show(screen);
    EXPECT_FALSE(screen->copyAction()->isVisible());
    screen->lookupButton()->click();
    EXPECT_EQ(screen->errorText(), QStringLiteral("Query required"));
    screen->queryField()->setText(QStringLiteral("refer example.test"));
    runTask(screen->lookup());
    spin();
    const QString text = screen->responseView()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("═══ 127.0.0.1 ═══\n% root banner")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n\n═══ 127.0.0.2 ═══\n% referral banner")));
    ASSERT_TRUE(screen->copyAction()->isVisible());
    screen->copyAction()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), screen->response()->toFormatted());
    EXPECT_EQ(toastText(), QStringLiteral("Copied to clipboard"));

    WhoisOptions refused = options;
    refused.port = refusedPort();
    screen->setWhoisOptions(refused);
    runTask(screen->lookup());
    EXPECT_EQ(
        screen->errorText(),
        QStringLiteral("WhoisException: Connection to 127.0.0.1:%1 failed: Connection refused").arg(refused.port));
}

// iperf3 -----------------------------------------------------------------------------------------

TEST_F(ProbeScreensTest, IperfChecksHostAndPortBeforeItStarts) {
    auto *screen = new Iperf3Screen(*app);
    show(screen);
    screen->startButton()->click();
    EXPECT_EQ(screen->errorText(), QStringLiteral("Enter the iperf3 server host or IP."));
    QTest::keyClicks(screen->hostField(), QStringLiteral("127.0 .0.1"));
    EXPECT_EQ(screen->hostField()->text(), QStringLiteral("127.0.0.1"));
    for (const char *port : {"0", "65536"}) {
        screen->portField()->setText(QString::fromLatin1(port));
        screen->startButton()->click();
        EXPECT_EQ(screen->errorText(), QStringLiteral("Port must be 1–65535.")) << port;
        EXPECT_FALSE(screen->isRunning());
    }
    const std::vector<std::pair<const char *, int>> ports{{"00080", 80}, {"", 5201}, {"99999999999999999999", 5201}};
    for (const auto &[text, port] : ports) {
        screen->portField()->setText(QString::fromLatin1(text));
        screen->startButton()->click();
        ASSERT_TRUE(screen->lastConfig());
        EXPECT_EQ(screen->lastConfig()->port, port) << text;
        screen->stop();
    }
}

TEST_F(ProbeScreensTest, IperfFormatsItsFigures) {
    EXPECT_EQ(Iperf3Screen::formatBytes(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(Iperf3Screen::formatBytes(1536), QStringLiteral("1.5 kB"));
    EXPECT_EQ(Iperf3Screen::formatBytes(1073741824), QStringLiteral("1.00 GB"));
    EXPECT_EQ(Iperf3Screen::formatBitrateLabel(1000000000), QStringLiteral("1 Gbit/s"));
    EXPECT_EQ(Iperf3Screen::formatBitrateLabel(10000000), QStringLiteral("10 Mbit/s"));
    EXPECT_EQ(Iperf3Screen::formatBitrateLabel(64000), QStringLiteral("64 kbit/s"));
    EXPECT_EQ(Iperf3Screen::formatWindowLabel(0), QStringLiteral("Default"));
    EXPECT_EQ(Iperf3Screen::formatWindowLabel(131072), QStringLiteral("128 KiB"));
    EXPECT_EQ(Iperf3Screen::formatWindowLabel(1048576), QStringLiteral("1 MiB"));
    EXPECT_DOUBLE_EQ(Iperf3Screen::mbpsFromTotal(1250000, 1000ms), 10.0);
    EXPECT_DOUBLE_EQ(Iperf3Screen::mbpsFromTotal(1250000, 999us), 0.0);
}

TEST_F(ProbeScreensTest, IperfShowsRatesLossAndTheReceiverNote) {
    auto *screen = new Iperf3Screen(*app);
    show(screen);
    EXPECT_FALSE(screen->bitrateBox()->isVisibleTo(host.get()));
    byText<QToolButton>(host.get(), QStringLiteral("UDP"))->click();
    EXPECT_TRUE(screen->bitrateBox()->isVisibleTo(host.get()));
    screen->bitrateBox()->setCurrentIndex(2);
    byText<QToolButton>(host.get(), QStringLiteral("TCP"))->click();
    EXPECT_FALSE(screen->bitrateBox()->isVisibleTo(host.get()));
    byText<QToolButton>(host.get(), QStringLiteral("UDP"))->click();
    EXPECT_EQ(screen->bitrateBox()->currentText(), QStringLiteral("100 Mbit/s"));

    Iperf3Sample running;
    running.elapsed = 3200ms;
    running.intervalBytesSent = 1250000;
    running.bytesSent = 3750000;
    byText<QToolButton>(host.get(), QStringLiteral("TCP"))->click();
    screen->showSample(running);
    spin();
    EXPECT_TRUE(showsTexts(host.get(), {QStringLiteral("Running… 3 s"), QStringLiteral("Throughput"),
                                        QStringLiteral("10.0 Mbit/s"), QStringLiteral("3.6 MB")}));

    Iperf3Sample final;
    final.isFinal = true;
    final.elapsed = 10s;
    final.bytesReceived = 12500000;
    final.udpJitterMs = 0.0421;
    final.udpLostPackets = 3;
    final.udpPackets = 600;
    byText<QToolButton>(host.get(), QStringLiteral("UDP"))->click();
    byText<QToolButton>(host.get(), QStringLiteral("Download"))->click();
    screen->showSample(final);
    spin();
    EXPECT_TRUE(
        showsTexts(host.get(), {QStringLiteral("Done"), QStringLiteral("0.5% (3/600)"), QStringLiteral("0.042 ms"),
                                QStringLiteral("Jitter and packet loss are measured at the receiver")}));
}

}  // namespace
}  // namespace qo
