// A network tool screen closed while its work runs (a connect that hangs, a scan, a test) stops that
// work and is never touched again by it: run under the sanitizers, a late callback into a deleted
// screen fails the test.

#include "screens/network/http_tester_screen.h"
#include "screens/network/iperf3_screen.h"
#include "screens/network/ping_screen.h"
#include "screens/network/port_scanner_screen.h"
#include "screens/network/tls_inspector_screen.h"

#include "screens/screen_test_util.h"
#include "support/stalled_listener.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace qo {
namespace {

using test::spin;

class ClosingMidRunTest : public test::ScreenTest {
protected:
    // Builds the screen, starts its work against the stalled listener, closes it while the work is
    // under way, and gives late events time to arrive.
    void closeWhileRunning(const std::function<QWidget *(const QString &port)> &startAgainst) {
        test::StalledListener stalled;
        ASSERT_TRUE(stalled.isValid());
        QPointer<QWidget> screen = startAgainst(QString::number(stalled.port()));
        ASSERT_TRUE(screen);
        QTest::qWait(150);
        host.reset();  // the screen goes with its window
        EXPECT_FALSE(screen);
        QTest::qWait(400);
        spin();
    }
};

TEST_F(ClosingMidRunTest, EachNetworkScreenStopsWhenItClosesMidRun) {
    SCOPED_TRACE("ping");
    closeWhileRunning([&](const QString &port) {
        auto *screen = new PingScreen(*app);
        show(screen);
        screen->hostField()->setText(QStringLiteral("127.0.0.1"));
        screen->portField()->setText(port);
        screen->startButton()->click();
        return screen;
    });
    SCOPED_TRACE("port scanner");
    closeWhileRunning([&](const QString &port) {
        auto *screen = new PortScannerScreen(*app, nullptr, QStringLiteral("127.0.0.1"));
        show(screen);
        screen->portsField()->setText(port + QStringLiteral(", 1-3000"));
        screen->startButton()->click();
        return screen;
    });
    SCOPED_TRACE("iperf3");
    closeWhileRunning([&](const QString &port) {
        auto *screen = new Iperf3Screen(*app);
        show(screen);
        screen->hostField()->setText(QStringLiteral("127.0.0.1"));
        screen->portField()->setText(port);
        screen->startButton()->click();
        return screen;
    });
    SCOPED_TRACE("TLS inspector");
    closeWhileRunning([&](const QString &port) {
        auto *screen = new TlsInspectorScreen(QStringLiteral("127.0.0.1"));
        show(screen);
        screen->portField()->setText(port);
        screen->inspectButton()->click();
        return screen;
    });
    SCOPED_TRACE("HTTP tester");
    closeWhileRunning([&](const QString &port) {
        auto *screen = new HttpTesterScreen;
        show(screen);
        screen->urlField()->setText(QStringLiteral("http://127.0.0.1:") + port + QStringLiteral("/"));
        screen->sendButton()->click();
        return screen;
    });
}

}  // namespace
}  // namespace qo
