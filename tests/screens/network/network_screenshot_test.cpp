// The network tool screens with realistic data, rendered on Xvfb for people to look at: both
// calculator tabs, a scan, the Wake-on-LAN list and its dialog with a MAC error, a MAC lookup with
// the host card, TLS banners, an HTTP response and the download test.

#include "screens/network/bandwidth_tester_screen.h"
#include "screens/network/http_tester_screen.h"
#include "screens/network/mac_vendor_screen.h"
#include "screens/network/subnet_calculator_screen.h"
#include "screens/network/subnet_scanner_screen.h"
#include "screens/network/tls_inspector_screen.h"
#include "screens/network/wake_on_lan_screen.h"

#include "screens/screen_parts.h"
#include "screens/screen_test_util.h"
#include "screens/screenshot_fixture.h"
#include "services/network_tools/wake_device_service.h"
#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/openssl_server_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <zlib.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::spin;
using test::waitUntil;

class NetworkScreenshotTest : public test::ScreenshotFixture<test::ScreenTest> {
protected:
    void TearDown() override {
        if (test::isXvfbChild()) MacVendorAssetLoader::reset();
        test::ScreenshotFixture<test::ScreenTest>::TearDown();
    }
    void shoot(QWidget *widget, const QString &name, const QStringList &mustShow, QSize size = {760, 900}) {
        if (!host || widget->window() != host.get()) show(widget);
        host->resize(size);
        spin(20);
        EXPECT_TRUE(test::showsTexts(host.get(), mustShow)) << name.toStdString();
        EXPECT_FALSE(test::saveScreenshot(host.get(), name).isEmpty());
    }
    void type(QLineEdit *field, const QString &text) {
        field->setText(text);
        spin();
    }
};

TEST_F(NetworkScreenshotTest, SubnetCalculator) {
    QO_RUN_UNDER_XVFB();
    auto *screen = new SubnetCalculatorScreen;
    shoot(screen, u"network_subnet_calc"_s,
          {u"192.168.1.128/27"_s, u"Usable hosts"_s, u"30"_s, u"Private (RFC 1918)"_s});
    screen->tabs()->setCurrentIndex(1);
    type(screen->rangeStart(), u"192.168.1.10"_s);
    type(screen->rangeEnd(), u"192.168.1.20"_s);
    screen->convertRange();
    shoot(screen, u"network_subnet_range"_s,
          {u"4 blocks, covering the range exactly"_s, u"192.168.1.12/30"_s, u"Copy all"_s});
}

TEST_F(NetworkScreenshotTest, SubnetScan) {
    QO_RUN_UNDER_XVFB();
    SubnetScanProbes probes;
    probes.connect = [](QString ip, quint16 port, std::chrono::milliseconds) -> QCoro::Task<bool> {
        co_return (ip == u"192.168.1.1"_s && port == 80) || (ip == u"192.168.1.20"_s && port == 445) ||
            (ip == u"192.168.1.34"_s && port == 22);
    };
    probes.reverseLookup = [](QString ip, std::chrono::milliseconds) -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> name;
        if (ip == u"192.168.1.1"_s) name = u"router.lan"_s;
        if (ip == u"192.168.1.20"_s) name = u"nas.lan"_s;
        co_return name;
    };
    auto *screen = new SubnetScannerScreen(nullptr, probes);
    show(screen);
    type(screen->targetInput(), u"192.168.1.0/26"_s);
    screen->start();
    ASSERT_TRUE(waitUntil([&] { return !screen->isScanning(); }));
    shoot(screen, u"network_subnet_scan"_s, {u"62/62 · 3 alive"_s, u"router.lan"_s, u"192.168.1.34"_s, u"—"_s});
}

TEST_F(NetworkScreenshotTest, WakeOnLan) {
    QO_RUN_UNDER_XVFB();
    WakeDeviceService service;
    runTask(service.init());
    int n = 0;
    for (const auto &[name, mac, broadcast] :
         {std::tuple{u"NAS"_s, u"00:11:32:AA:BB:01"_s, u"192.168.1.255"_s},
          std::tuple{u"Workstation"_s, u"D8:BB:C1:10:20:30"_s, u"255.255.255.255"_s},
          std::tuple{u"Media PC"_s, u"70:85:C2:44:55:66"_s, u"192.168.1.255"_s}}) {
        WakeDevice d;
        d.id = QString::number(++n);
        d.name = name;
        d.mac = mac;
        d.broadcast = broadcast;
        runTask(service.add(d));
    }
    auto *screen = new WakeOnLanScreen(service);
    shoot(screen, u"network_wol_list"_s,
          {u"Media PC"_s, u"NAS"_s, u"Workstation"_s, u"→ 192.168.1.255:9"_s, u"Add device"_s});

    launchGuarded(screen->editDevice(std::nullopt), u"test"_s);
    ASSERT_TRUE(waitUntil([] { return test::openDialog() != nullptr; }));
    auto *d = test::openDialog()->findChild<WakeDeviceDialog *>();
    ASSERT_TRUE(d);
    d->nameField()->setText(u"Backup server"_s);
    d->macField()->setText(u"AABB.CCDD.EE"_s);
    d->saveButton()->click();
    spin(20);
    EXPECT_TRUE(
        test::showsTexts(test::openDialog(), {u"MAC address must be 12 hex digits (got 10 from \"AABB.CCDD.EE\")"_s}));
    EXPECT_FALSE(test::saveScreenshotWithDialogs(host.get(), u"network_wol_dialog"_s).isEmpty());
    test::openDialog()->reject();
    spin();
}

TEST_F(NetworkScreenshotTest, MacVendorWithHostCard) {
    QO_RUN_UNDER_XVFB();
    MacVendorAssetLoader::setReader([]() -> QCoro::Task<QByteArray> {
        QByteArray raw = "001132\tSynology Incorporated\n";
        z_stream zs{};
        deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        QByteArray out(1024, Qt::Uninitialized);
        zs.next_in = reinterpret_cast<Bytef *>(raw.data());
        zs.avail_in = uInt(raw.size());
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        deflate(&zs, Z_FINISH);
        out.resize(qsizetype(zs.total_out));
        deflateEnd(&zs);
        co_return out;
    });
    auto *screen = new MacVendorScreen(u"00:11:32:aa:bb:01"_s, u"192.168.1.20"_s);
    show(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->isLoaded(); }));
    shoot(screen, u"network_mac_vendor"_s,
          {u"Host 192.168.1.20"_s, u"arp -n 192.168.1.20"_s, u"Synology Incorporated"_s, u"00:11:32:AA:BB:01"_s,
           u"001132"_s});
}

TEST_F(NetworkScreenshotTest, TlsBanners) {
    QO_RUN_UNDER_XVFB();
    test::FakeClock tlsClock;
    const std::time_t now = std::time_t(tlsClock.nowUtc().millisecondsSinceEpoch() / 1000);
    const struct {
        const char *name;
        std::time_t notAfter;
        QString banner;
    } cases[] = {{"network_tls_expiring", now + 12 * 86400 + 60, u"Expires in 12 days"_s},
                 {"network_tls_expired", now - 3 * 86400 - 60, u"Expired 3 days ago"_s}};
    long serial = 40;
    for (const auto &c : cases) {
        test::TestCertSpec spec;
        spec.commonName = u"intranet.example.test"_s;
        spec.dnsNames = {spec.commonName};
        spec.notBefore = now - 80 * 86400;
        spec.notAfter = c.notAfter;
        spec.serial = ++serial;
        test::OpenSslServer server(test::makeTestCert(spec));
        ASSERT_TRUE(server.isRunning());
        auto *screen = new TlsInspectorScreen(u"localhost"_s, false, nullptr, tlsClock);
        show(screen);
        type(screen->portField(), QString::number(server.port()));
        launchGuarded(screen->inspect(), u"test"_s);
        ASSERT_TRUE(waitUntil([&] { return screen->info().has_value(); }));
        shoot(screen, QString::fromLatin1(c.name),
              {c.banner, u"CN=intranet.example.test,O=Quillorbit Tests"_s, u"SHA-256"_s});
    }
}

TEST_F(NetworkScreenshotTest, HttpResponse) {
    QO_RUN_UNDER_XVFB();
    test::HttpTestServer server;
    ASSERT_TRUE(server.isRunning());
    auto *screen = new HttpTesterScreen;
    show(screen);
    screen->methodBox()->setCurrentText(u"POST"_s);
    type(screen->urlField(), server.url(u"/echo"_s));
    screen->headersField()->setPlainText(u"Accept: application/json\nX-Request-Id: 7f3a"_s);
    screen->bodyField()->setPlainText(u"{\"name\": \"quillorbit\"}"_s);
    launchGuarded(screen->send(), u"test"_s);
    ASSERT_TRUE(waitUntil([&] { return screen->response().has_value(); }));
    test::byText<QToolButton>(screen, u"Headers (2)"_s)->click();
    shoot(screen, u"network_http_response"_s, {u"200 OK"_s, u"content-type: text/plain"_s});
}

TEST_F(NetworkScreenshotTest, DownloadTest) {
    QO_RUN_UNDER_XVFB();
    test::HttpTestServer server;
    ASSERT_TRUE(server.isRunning());
    test::FakeClock fake;
    auto *screen = new BandwidthTesterScreen(nullptr, fake);
    show(screen);
    screen->customCheck()->setChecked(true);
    type(screen->customField(), server.url(u"/stream"_s));
    screen->start();
    for (int i = 0; i < 10; ++i) {
        waitUntil([] { return false; }, std::chrono::milliseconds(40));
        fake.advance(200);
    }
    ASSERT_TRUE(waitUntil([&] { return screen->last().has_value(); }));
    shoot(screen, u"network_download_test"_s, {u"Current"_s, u"Peak"_s, u"Downloaded"_s, u"Stop"_s});
    screen->stop();
    spin();
}

}  // namespace
}  // namespace qo
