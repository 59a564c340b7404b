// The network tool screens as a user drives them: the subnet calculator's tabs, the scanner with
// fake probes, Wake-on-LAN over the real box store with a UDP listener on 127.0.0.1, the MAC vendor
// lookup with a table handed to its loader, the TLS inspector against openssl s_server and the
// HTTP tester and download test against the HTTP test server.

#include "screens/network/bandwidth_tester_screen.h"
#include "screens/network/http_tester_screen.h"
#include "screens/network/mac_vendor_screen.h"
#include "screens/network/subnet_calculator_screen.h"
#include "screens/network/subnet_scanner_screen.h"
#include "screens/network/tls_inspector_screen.h"
#include "screens/network/wake_on_lan_screen.h"

#include "screens/screen_parts.h"
#include "screens/screen_test_util.h"
#include "services/network_tools/wake_device_service.h"
#include "services/network_tools/wake_on_lan.h"
#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/openssl_server_fixture.h"
#include "widgets/kit/confirm_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>

#include <qcoro/qcorotimer.h>

#include <zlib.h>

// The suppressions of tests/support/sanitizer_defaults.cpp never reach a test binary: the sanitizer
// runtime's own weak default satisfies the symbol, so the linker leaves that member of the static
// library out. fontconfig's emoji fallback (the server list's flags) leaks at exit, so this binary
// states the system-library suppression itself.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::spin;
using test::waitUntil;

QStringList labelTexts(const QWidget *root) {
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>()) {
        if (l->isVisibleTo(root->window())) out.append(l->text());
    }
    return out;
}

bool showsLabel(const QWidget *root, const QString &text) { return labelTexts(root).contains(text); }

bool showsLabelContaining(const QWidget *root, const QString &text) {
    for (const QString &t : labelTexts(root)) {
        if (t.contains(text)) return true;
    }
    return false;
}

QByteArray gzip(const QByteArray &raw) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&zs, uLong(raw.size()))) + 32, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
    zs.avail_in = uInt(raw.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

class NetworkScreensTest : public test::ScreenTest {
protected:
    void TearDown() override {
        MacVendorAssetLoader::reset();
        test::ScreenTest::TearDown();
    }
    void type(QLineEdit *field, const QString &text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        spin();
    }
};

// ---- subnet calculator

TEST_F(NetworkScreensTest, TheCalculatorShowsTheExampleAtOnceAndComplainsOnlyAfterAnEdit) {
    auto *screen = new SubnetCalculatorScreen;
    show(screen);
    ASSERT_TRUE(screen->info());
    EXPECT_TRUE(showsLabel(screen, u"192.168.1.128/27"_s));
    EXPECT_TRUE(showsLabel(screen, u"192.168.1.159"_s)) << "the broadcast row of a /27";
    EXPECT_FALSE(showsLabel(screen, u"Not valid: IPv4 with prefix 0–32, or a contiguous mask"_s));

    // Handed an unparsable text: no rows, no complaint until the user edits.
    auto *handed = new SubnetCalculatorScreen(u"not an address"_s);
    show(handed);
    EXPECT_FALSE(handed->info());
    EXPECT_FALSE(showsLabel(handed, u"Not valid: IPv4 with prefix 0–32, or a contiguous mask"_s));
    type(handed->cidrInput(), u"10.0.0.1/32"_s);
    EXPECT_TRUE(showsLabel(handed, u"10.0.0.1/32"_s));
    EXPECT_FALSE(showsLabel(handed, u"Broadcast"_s));
    EXPECT_TRUE(showsLabel(handed, u"/31 and /32 have no broadcast: every address is usable (RFC 3021)."_s));
    type(handed->cidrInput(), u"10.0.0.1/30"_s);
    EXPECT_TRUE(showsLabel(handed, u"Broadcast"_s));
    EXPECT_FALSE(showsLabel(handed, u"/31 and /32 have no broadcast: every address is usable (RFC 3021)."_s));
    type(handed->cidrInput(), u""_s);
    EXPECT_TRUE(showsLabel(handed, u"Not valid: IPv4 with prefix 0–32, or a contiguous mask"_s));
    EXPECT_FALSE(showsLabel(handed, u"Network"_s));
}

TEST_F(NetworkScreensTest, TheRangeTabConvertsOnRequestAndCopiesAllBlocks) {
    auto *screen = new SubnetCalculatorScreen;
    show(screen);
    screen->tabs()->setCurrentIndex(1);
    type(screen->rangeStart(), u"10.0.0.0"_s);
    type(screen->rangeEnd(), u"10.0.0.255"_s);
    EXPECT_FALSE(screen->rangeResult()) << "nothing before Convert";
    QTest::keyClick(screen->rangeEnd(), Qt::Key_Return);
    spin();
    EXPECT_TRUE(showsLabel(screen, u"1 block, covering the range exactly"_s));
    EXPECT_TRUE(showsLabel(screen, u"10.0.0.0/24"_s));

    type(screen->rangeStart(), u"192.168.1.10"_s);
    type(screen->rangeEnd(), u"192.168.1.20"_s);
    test::byName<QPushButton>(screen, u"Convert"_s)->click();
    spin();
    EXPECT_TRUE(showsLabel(screen, u"4 blocks, covering the range exactly"_s));
    test::byName<QPushButton>(screen, u"Copy all"_s)->click();
    spin();
    const QString all = u"192.168.1.10/31\n192.168.1.12/30\n192.168.1.16/30\n192.168.1.20/32"_s;
    EXPECT_EQ(QGuiApplication::clipboard()->text(), all);
    EXPECT_EQ(toastText(), u"Copied: "_s + all);

    type(screen->rangeEnd(), u"192.168.1.1"_s);
    test::byName<QPushButton>(screen, u"Convert"_s)->click();
    spin();
    EXPECT_TRUE(showsLabel(screen, u"Both must be valid IPv4 and the first can't come after the last"_s));
    EXPECT_FALSE(showsLabel(screen, u"192.168.1.10/31"_s)) << "the earlier list is gone";
}

// ---- subnet scanner

TEST_F(NetworkScreensTest, TheScannerListsFindsAndStopKeepsThem) {
    SubnetScanProbes probes;
    probes.connect = [](QString ip, quint16 port, std::chrono::milliseconds) -> QCoro::Task<bool> {
        co_return (ip == u"10.0.0.2"_s && port == 22) || (ip == u"10.0.0.3"_s && port == 80);
    };
    probes.reverseLookup = [](QString ip, std::chrono::milliseconds) -> QCoro::Task<std::optional<QString>> {
        // 10.0.0.3 answers with its own address: shown as no name.
        std::optional<QString> name =
            ip == u"10.0.0.2"_s ? std::optional<QString>(u"nas.lan"_s) : std::optional<QString>(ip);
        co_return name;
    };
    auto *screen = new SubnetScannerScreen(nullptr, probes);
    show(screen);
    type(screen->targetInput(), u"10.0.0.1-300"_s);
    screen->startStopButton()->click();
    spin();
    EXPECT_TRUE(showsLabel(screen, u"Invalid range end \"300\""_s));
    EXPECT_FALSE(screen->isScanning());

    type(screen->targetInput(), u"10.0.0.1-4"_s);
    screen->startStopButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isScanning(); }));
    spin();
    EXPECT_TRUE(showsLabel(screen, u"4/4 · 2 alive"_s));
    EXPECT_TRUE(showsLabel(screen, u"nas.lan"_s));
    EXPECT_TRUE(showsLabel(screen, u"—"_s));
    EXPECT_TRUE(showsLabelContaining(screen, u":22 · "_s));
    EXPECT_EQ(screen->results().size(), 2);
    EXPECT_EQ(screen->startStopButton()->text(), u"Start"_s);
    EXPECT_TRUE(test::byName<QToolButton>(screen, u"Look up the manufacturer of its MAC"_s));
}

TEST_F(NetworkScreensTest, ClosingTheScannerStopsItsScan) {
    int started = 0;
    SubnetScanProbes probes;
    probes.connect = [&started](QString, quint16, std::chrono::milliseconds) -> QCoro::Task<bool> {
        ++started;
        QTimer delay;
        delay.setSingleShot(true);
        delay.start(20);
        co_await delay;
        co_return false;
    };
    auto *screen = new SubnetScannerScreen(nullptr, probes);
    show(screen);
    type(screen->targetInput(), u"10.0.0.0/24"_s);
    screen->startStopButton()->click();
    ASSERT_TRUE(waitUntil([&] { return started > 0; }));
    EXPECT_TRUE(screen->isScanning());
    host.reset();  // the screen goes with its window
    const int atClose = started;
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    // The probes in flight end on their own; no new address is tried.
    EXPECT_LE(started, atClose + 20 * 4);
    EXPECT_LT(started, 254);
}

// ---- Wake-on-LAN

class WakeOnLanScreenTest : public NetworkScreensTest {
protected:
    void SetUp() override {
        NetworkScreensTest::SetUp();
        runTask(service.init());
    }
    WakeDevice device(const QString &id, const QString &name, qint64 port = 9) {
        WakeDevice d;
        d.id = id;
        d.name = name;
        d.mac = u"AA:BB:CC:DD:EE:FF"_s;
        d.broadcast = u"127.0.0.1"_s;
        d.port = port;
        return d;
    }
    WakeDeviceDialog *dialog() {
        waitUntil([] { return test::openDialog() != nullptr; });
        QDialog *d = test::openDialog();
        return d ? d->findChild<WakeDeviceDialog *>() : nullptr;
    }
    WakeDeviceService service;
};

TEST_F(WakeOnLanScreenTest, ListsTheDevicesSortedAndWakesOneWithAJournalEntry) {
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 0));
    runTask(service.add(device(u"1"_s, u"beta"_s)));
    runTask(service.add(device(u"2"_s, u"Alpha"_s, listener.localPort())));
    runTask(service.add(device(u"3"_s, u"alpha2"_s)));
    auto *screen = new WakeOnLanScreen(service, &app->journal());
    show(screen);
    QStringList names;
    for (QLabel *l : screen->findChildren<QLabel *>(u"wol-device-name"_s)) names.append(l->text());
    EXPECT_EQ(names, (QStringList{u"Alpha"_s, u"alpha2"_s, u"beta"_s}));
    EXPECT_TRUE(showsLabel(screen, u"→ 127.0.0.1:%1"_s.arg(listener.localPort())));

    test::byName<QToolButton>(screen, u"Wake Alpha"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return toastText() == u"Magic packet sent to Alpha"_s; }));
    ASSERT_TRUE(waitUntil([&] { return listener.hasPendingDatagrams(); }));
    EXPECT_EQ(listener.receiveDatagram().data(), WakeOnLan::buildMagicPacket(QByteArray::fromHex("aabbccddeeff")));
    EXPECT_FALSE(screen->isSending(u"2"_s));
    const auto entries = journalOf(JournalKind::wolSent);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].text, u"AA:BB:CC:DD:EE:FF"_s);
    EXPECT_EQ(entries[0].meta, (JournalMeta{{u"destination"_s, u"127.0.0.1"_s}}));
}

TEST_F(WakeOnLanScreenTest, AnOutOfRangePortIsRefusedWhenWakingAndWhenSaving) {
    runTask(service.add(device(u"1"_s, u"Old entry"_s, 70000)));
    auto *screen = new WakeOnLanScreen(service);
    show(screen);
    test::byName<QToolButton>(screen, u"Wake Old entry"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return toastText().startsWith(u"Error: "_s); }));
    EXPECT_EQ(toastText(), u"Error: SocketException: Port must be 1-65535 (got 70000)"_s);

    launchGuarded(screen->editDevice(std::nullopt), u"test"_s);
    WakeDeviceDialog *d = dialog();
    ASSERT_TRUE(d);
    type(d->nameField(), u"NAS"_s);
    type(d->macField(), u"aa-bb-cc-dd-ee-ff"_s);
    type(d->portField(), u"70000"_s);
    d->saveButton()->click();
    spin();
    EXPECT_EQ(d->portFormField()->error(), u"Port must be 1–65535"_s);
    EXPECT_EQ(service.devices().size(), 1);
    test::openDialog()->reject();
    spin();
}

TEST_F(WakeOnLanScreenTest, TheDialogChecksTheMacAndAnEditReplaces) {
    auto *screen = new WakeOnLanScreen(service);
    show(screen);
    EXPECT_TRUE(showsLabel(screen, u"No saved devices"_s));
    screen->addButton()->click();
    WakeDeviceDialog *d = dialog();
    ASSERT_TRUE(d);
    d->saveButton()->click();
    spin();
    ASSERT_TRUE(kit::Toast::current(d));
    EXPECT_EQ(kit::Toast::current(d)->text(), u"Name is required"_s);
    type(d->nameField(), u"NAS"_s);
    type(d->macField(), u"AABB.CCDD.EE"_s);
    d->saveButton()->click();
    spin();
    EXPECT_EQ(d->macFormField()->error(), u"MAC address must be 12 hex digits (got 10 from \"AABB.CCDD.EE\")"_s);
    QTest::keyClicks(d->macField(), u"FF"_s);
    EXPECT_EQ(d->macFormField()->error(), QString()) << "an edit clears the error";
    type(d->broadcastField(), u""_s);
    type(d->portField(), u""_s);
    d->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return test::openDialog() == nullptr; }));
    ASSERT_EQ(service.devices().size(), 1);
    const WakeDevice saved = service.devices().first();
    EXPECT_EQ(saved.mac, u"AA:BB:CC:DD:EE:FF"_s);
    EXPECT_EQ(saved.broadcast, u"255.255.255.255"_s);
    EXPECT_EQ(saved.port, 9);

    launchGuarded(screen->editDevice(saved), u"test"_s);
    d = dialog();
    ASSERT_TRUE(d);
    type(d->nameField(), u"Backup NAS"_s);
    d->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return test::openDialog() == nullptr; }));
    ASSERT_EQ(service.devices().size(), 1);
    EXPECT_EQ(service.devices().first().id, saved.id);
    EXPECT_EQ(service.devices().first().name, u"Backup NAS"_s);
}

TEST_F(WakeOnLanScreenTest, AFailedSaveKeepsTheDialogOpenAndSaysSo) {
    WakeDeviceService closed;  // never opened: every write fails
    auto *screen = new WakeOnLanScreen(closed);
    show(screen);
    screen->addButton()->click();
    WakeDeviceDialog *d = dialog();
    ASSERT_TRUE(d);
    type(d->nameField(), u"NAS"_s);
    type(d->macField(), u"aabbccddeeff"_s);
    d->saveButton()->click();
    ASSERT_TRUE(
        waitUntil([&] { return kit::Toast::current(d) && kit::Toast::current(d)->text().startsWith(u"Error: "_s); }));
    EXPECT_TRUE(test::openDialog()) << "what was typed is still there";
    EXPECT_EQ(d->nameField()->text(), u"NAS"_s);
    EXPECT_TRUE(d->saveButton()->isEnabled());
    test::openDialog()->reject();
    spin();
}

TEST_F(WakeOnLanScreenTest, DeleteAsksFirst) {
    runTask(service.add(device(u"1"_s, u"NAS"_s)));
    auto *screen = new WakeOnLanScreen(service);
    show(screen);
    for (bool accept : {false, true}) {
        launchGuarded(screen->remove(service.devices().first()), u"test"_s);
        ASSERT_TRUE(waitUntil([] { return qobject_cast<kit::ConfirmDialog *>(test::openDialog()) != nullptr; }));
        auto *confirm = qobject_cast<kit::ConfirmDialog *>(test::openDialog());
        EXPECT_EQ(confirm->textLabel()->text(), u"Delete \"NAS\"?"_s);
        (accept ? confirm->primaryButton() : confirm->cancelButton())->click();
        spin();
        if (!accept) EXPECT_EQ(service.devices().size(), 1);
    }
    ASSERT_TRUE(waitUntil([&] { return service.devices().isEmpty(); }));
    spin();
    EXPECT_TRUE(showsLabel(screen, u"No saved devices"_s));
}

// ---- MAC vendors

TEST_F(NetworkScreensTest, TheMacScreenLooksUpWarnsAndShowsTheHostCard) {
    int reads = 0;
    MacVendorAssetLoader::setReader([&reads]() -> QCoro::Task<QByteArray> {
        ++reads;
        co_return gzip("001B63\tApple, Inc.\n01005E\tMulticast Owner\n020000\tLocal Owner\n");
    });
    auto *screen = new MacVendorScreen({}, u"192.168.1.20"_s);
    auto *second = new MacVendorScreen(u"00:1b:63"_s);
    show(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->isLoaded() && second->isLoaded(); }));
    EXPECT_EQ(reads, 1) << "two screens, one read";
    EXPECT_TRUE(showsLabel(screen, u"Host 192.168.1.20"_s));
    EXPECT_TRUE(showsLabel(screen, u"arp -n 192.168.1.20"_s));
    test::byName<QToolButton>(screen, u"Copy"_s)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"arp -n 192.168.1.20"_s);
    EXPECT_EQ(toastText(), u"Copied"_s);
    EXPECT_TRUE(showsLabel(
        screen,
        u"3 manufacturer blocks from the IEEE registry, bundled with the app: no lookup leaves your device."_s));

    const struct {
        QString input;
        QString mustShow;
        bool macRow;
    } cases[] = {
        {u""_s, u"Paste a MAC address: its first half says who made the network card."_s, false},
        {u"hello"_s, u"That isn't a MAC address."_s, false},
        {u"00:1b:63"_s, u"Apple, Inc."_s, false},
        {u"00-1b-63-aa-bb-cc"_s, u"Apple, Inc."_s, true},
        {u"01:00:5E:00:00:01"_s,
         u"Group address: it addresses several devices at once, so it belongs to no manufacturer."_s, true},
        {u"02:00:00:00:00:01"_s,
         u"Randomized address: the device made this MAC up (phones do it so they can't be tracked), so its prefix belongs to no manufacturer."_s,
         true},
        {u"00:1C:00:00:00:01"_s, u"No manufacturer is registered under this prefix."_s, true},
    };
    for (const auto &c : cases) {
        type(screen->input(), c.input);
        EXPECT_TRUE(showsLabel(screen, c.mustShow)) << c.input.toStdString();
        EXPECT_EQ(screen->findChild<QLabel *>(u"mac-vendor-mac"_s) != nullptr &&
                      screen->findChild<QLabel *>(u"mac-vendor-mac"_s)->isVisibleTo(screen),
                  c.macRow)
            << c.input.toStdString();
    }
    EXPECT_FALSE(showsLabel(screen, u"Multicast Owner"_s));
    delete second;
}

TEST_F(NetworkScreensTest, AFailedTableLoadShowsTheErrorAndALaterScreenTriesAgain) {
    bool fail = true;
    MacVendorAssetLoader::setReader([&fail]() -> QCoro::Task<QByteArray> {
        if (fail) throw MacVendorLoadError("no data file");
        co_return gzip("001B63\tApple, Inc.\n");
    });
    auto *screen = new MacVendorScreen(u"00:1b:63"_s);
    show(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->loadFailed(); }));
    EXPECT_TRUE(showsLabel(screen, u"The manufacturer database couldn't be loaded."_s));
    fail = false;
    type(screen->input(), u"00:1b:63:00:00:01"_s);
    EXPECT_TRUE(showsLabel(screen, u"The manufacturer database couldn't be loaded."_s)) << "for this screen's life";
    auto *later = new MacVendorScreen(u"00:1b:63"_s);
    show(later);
    ASSERT_TRUE(waitUntil([&] { return later->isLoaded(); }));
    EXPECT_TRUE(showsLabel(later, u"Apple, Inc."_s));
}

// ---- TLS inspector

TEST_F(NetworkScreensTest, TheTlsScreenShowsBannersByDaysLeft) {
    test::FakeClock tlsClock;
    const std::time_t now = std::time_t(tlsClock.nowUtc().millisecondsSinceEpoch() / 1000);
    const struct {
        std::time_t notAfter;
        QString banner;
        QString expires;
    } cases[] = {
        {now - 12 * 3600, u"Expires in 0 days"_s, u"0 days"_s},
        {now - 36 * 3600, u"Expired 1 days ago"_s, u"1 days ago (expired)"_s},
        {now + 29 * 86400 + 60, u"Expires in 29 days"_s, u"29 days"_s},
        {now + 30 * 86400 + 60, QString(), u"30 days"_s},
    };
    long serial = 10;
    for (const auto &c : cases) {
        test::TestCertSpec spec;
        spec.notBefore = now - 90 * 86400;
        spec.notAfter = c.notAfter;
        spec.serial = ++serial;
        test::OpenSslServer server(test::makeTestCert(spec));
        ASSERT_TRUE(server.isRunning());
        auto *screen = new TlsInspectorScreen(u"localhost"_s, false, nullptr, tlsClock);
        show(screen);
        type(screen->portField(), QString::number(server.port()));
        screen->inspectButton()->click();
        ASSERT_TRUE(waitUntil([&] { return screen->info() || !screen->error().isEmpty(); })) << c.expires.toStdString();
        spin();
        ASSERT_TRUE(screen->info()) << screen->error().toStdString();
        EXPECT_EQ(screen->findChild<QLabel *>(u"tls-expires-in"_s)->text(), c.expires);
        const bool warning = screen->findChild<QWidget *>(u"tls-expiring"_s) != nullptr;
        const bool expired = screen->findChild<QWidget *>(u"tls-expired"_s) != nullptr;
        if (c.banner.isEmpty()) {
            EXPECT_FALSE(warning || expired);
        } else {
            EXPECT_TRUE(showsLabel(screen, c.banner)) << c.banner.toStdString();
        }
    }
}

TEST_F(NetworkScreensTest, TheTlsScreenNeedsAHostAndReadsLettersInThePortAs443) {
    auto *screen = new TlsInspectorScreen;
    show(screen);
    type(screen->hostField(), u"   "_s);
    screen->inspectButton()->click();
    spin();
    EXPECT_TRUE(showsLabel(screen, u"Host required"_s));
    EXPECT_FALSE(screen->isBusy());

    // 127.0.0.1:443 has nobody listening here: the refusal shows the port that was tried.
    type(screen->hostField(), u"127.0.0.1"_s);
    type(screen->portField(), u"abc"_s);
    screen->inspectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_TRUE(screen->error().startsWith(u"SocketException: "_s)) << screen->error().toStdString();

    type(screen->portField(), u"70000"_s);
    screen->inspectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_EQ(screen->error(), u"SocketException: Port must be 1-65535 (got 70000)"_s);
}

TEST(TlsInspectorScreenPortTest, APortThatIsNotANumberMeans443) {
    const struct {
        QString text;
        qint64 port;
    } cases[] = {{u"abc"_s, 443}, {u""_s, 443}, {u"8443"_s, 8443}, {u" 22 "_s, 22}, {u"70000"_s, 70000}};
    for (const auto &c : cases) EXPECT_EQ(TlsInspectorScreen::portFromText(c.text), c.port) << c.text.toStdString();
}

TEST_F(NetworkScreensTest, TheTlsScreenStartsByItselfOnlyWithAHost) {
    auto *idle = new TlsInspectorScreen({}, true);
    show(idle);
    spin(20);
    EXPECT_FALSE(idle->isBusy());
    EXPECT_TRUE(idle->error().isEmpty());

    auto *started = new TlsInspectorScreen(u"127.0.0.1"_s, true);
    started->portField()->setText(QString::number(test::freeTcpPort()));
    show(started);
    ASSERT_TRUE(waitUntil([&] { return !started->error().isEmpty(); }));
}

// ---- HTTP tester and download test

TEST_F(NetworkScreensTest, TheHttpScreenShowsAResponseAndTintsA3xxAsAnError) {
    test::HttpTestServer server;
    ASSERT_TRUE(server.isRunning());
    auto *screen = new HttpTesterScreen;
    show(screen);
    EXPECT_FALSE(screen->bodyField()->isVisibleTo(screen)) << "GET sends no body";
    type(screen->urlField(), server.url(u"/dup"_s));
    screen->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->response().has_value(); }));
    spin();
    EXPECT_TRUE(screen->findChild<QWidget *>(u"http-status-ok"_s));
    EXPECT_TRUE(showsLabel(screen, u"200 OK"_s));
    test::byText<QToolButton>(screen, u"Headers (3)"_s)->click();
    spin();
    EXPECT_TRUE(showsLabel(screen, u"x-dup: one, two"_s));

    type(screen->urlField(), server.url(u"/status/301"_s));
    screen->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->response() && screen->response()->status == 301; }));
    spin();
    EXPECT_TRUE(screen->findChild<QWidget *>(u"http-status-error"_s));
    EXPECT_FALSE(screen->findChild<QWidget *>(u"http-status-ok"_s));

    type(screen->urlField(), u"example.com"_s);
    screen->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->error().isEmpty(); }));
    EXPECT_EQ(screen->error(), u"HttpTesterException: Invalid URL \"example.com\" — needs scheme + host (https://…)"_s);
}

TEST_F(NetworkScreensTest, TheDownloadScreenRunsAndStops) {
    test::HttpTestServer server;
    ASSERT_TRUE(server.isRunning());
    test::FakeClock fake;
    auto *screen = new BandwidthTesterScreen(nullptr, fake);
    show(screen);
    screen->customCheck()->setChecked(true);
    type(screen->customField(), u"speed.example.com/100MB.bin"_s);
    screen->startStopButton()->click();
    spin();
    EXPECT_TRUE(showsLabel(screen, u"Invalid URL — needs scheme + host (https://…)"_s));

    type(screen->customField(), server.url(u"/stream"_s));
    screen->startStopButton()->click();
    ASSERT_TRUE(screen->isRunning());
    EXPECT_EQ(screen->startStopButton()->text(), u"Stop"_s);
    EXPECT_FALSE(screen->serverBox()->isEnabled());
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    fake.advance(200);
    ASSERT_TRUE(waitUntil([&] { return screen->last().has_value(); }));
    const BandwidthSample kept = *screen->last();
    screen->startStopButton()->click();
    spin();
    fake.advance(15000);
    spin();
    EXPECT_FALSE(screen->isRunning());
    EXPECT_EQ(screen->last()->bytes, kept.bytes) << "Stop keeps the last sample; no final one arrives";
    EXPECT_DOUBLE_EQ(screen->peakMbps(), kept.currentMbps);
}

}  // namespace
}  // namespace qo
