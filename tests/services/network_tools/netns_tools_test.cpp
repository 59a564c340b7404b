// Wake-on-LAN as a real broadcast (the subnet's and 255.255.255.255) and the subnet scanner, inside
// two network namespaces this test makes (a veth pair; 10.9.0.1/24 with a default route on it on
// the sending side). The listeners sit on the far side. Needs root; skipped otherwise.

#include "services/network_tools/subnet_scanner.h"
#include "services/network_tools/wake_on_lan.h"

#include "support/netns_fixture.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <set>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::NetnsPair;
using test::runTask;

constexpr quint16 kWolPort = 40009;

// Prints "udp <hex>" per datagram on kWolPort and accepts TCP on the addresses and ports given.
const char *kFarServer = R"PY(
import socket, sys, threading
def tcp(host, port):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind((host, port)); s.listen(16)
    while True:
        c, _ = s.accept(); c.close()
for spec in sys.argv[2:]:
    host, port = spec.rsplit(":", 1)
    threading.Thread(target=tcp, args=(host, int(port)), daemon=True).start()
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
u.bind(("0.0.0.0", int(sys.argv[1])))
print("ready", flush=True)
while True:
    data, addr = u.recvfrom(2048)
    print("udp", data.hex(), flush=True)
)PY";

class NetnsToolsTest : public ::testing::Test {
protected:
    // The far side's output so far.
    static QByteArray waitForLines(QProcess *p, int lines, int timeoutMs) {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (out.count('\n') < lines && t.elapsed() < timeoutMs) {
            p->waitForReadyRead(100);
            out += p->readAllStandardOutput();
        }
        return out;
    }
};

TEST_F(NetnsToolsTest, AMagicPacketReachesTheFarSideAsSubnetAndLimitedBroadcast) {
    if (NetnsPair::isChild()) {
        EXPECT_EQ(runTask(WakeOnLan::send(u"10.9.0.255"_s, u"aa:bb:cc:dd:ee:ff"_s, kWolPort)), 102);
        EXPECT_EQ(runTask(WakeOnLan::send(u"255.255.255.255"_s, u"aa:bb:cc:dd:ee:ff"_s, kWolPort)), 102);
        return;
    }
    NetnsPair net;
    if (!net.isReady()) GTEST_SKIP() << net.error().toStdString();
    QProcess *far = net.startInFar(u"python3"_s, {u"-c"_s, QString::fromUtf8(kFarServer), QString::number(kWolPort)});
    ASSERT_TRUE(waitForLines(far, 1, 10000).startsWith("ready"));
    const test::CommandResult child =
        net.runInNear(u"NetnsToolsTest.AMagicPacketReachesTheFarSideAsSubnetAndLimitedBroadcast"_s);
    ASSERT_EQ(child.exitCode, 0) << child.out.constData() << child.err.constData();
    const QByteArray received = waitForLines(far, 2, 5000);
    const QByteArray expected =
        "udp " + WakeOnLan::buildMagicPacket(QByteArray::fromHex("aabbccddeeff")).toHex() + "\n";
    EXPECT_EQ(received, expected + expected);
}

TEST_F(NetnsToolsTest, TheScannerFindsTheListeningHostsAndNotTheSilentOnes) {
    if (NetnsPair::isChild()) {
        auto run = SubnetScanner::scan(SubnetScanner::expandTarget(u"10.9.0.0/29"_s));
        std::set<std::pair<QString, int>> found;
        SubnetScanProgress last;
        bool done = false;
        Subscription s = run->listen(
            [&](const SubnetScanEvent &e) {
                if (const auto *f = std::get_if<SubnetScanFound>(&e)) found.insert({f->result.ip, f->result.port});
                if (const auto *p = std::get_if<SubnetScanProgressEvent>(&e)) last = p->progress;
            },
            [](std::exception_ptr) {}, [&] { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(30)));
        EXPECT_EQ(found, (std::set<std::pair<QString, int>>{{u"10.9.0.2"_s, 22}, {u"10.9.0.4"_s, 80}}));
        EXPECT_EQ(last.total, 6);
        EXPECT_EQ(last.done, 6);
        EXPECT_EQ(last.alive, 2);
        return;
    }
    NetnsPair net({u"10.9.0.3"_s, u"10.9.0.4"_s});
    if (!net.isReady()) GTEST_SKIP() << net.error().toStdString();
    // 10.9.0.3 exists but listens nowhere; .5 and .6 do not exist at all.
    QProcess *far = net.startInFar(u"python3"_s, {u"-c"_s, QString::fromUtf8(kFarServer), QString::number(kWolPort),
                                                  u"10.9.0.2:22"_s, u"10.9.0.4:80"_s, u"10.9.0.4:22"_s});
    ASSERT_TRUE(waitForLines(far, 1, 10000).startsWith("ready"));
    const test::CommandResult child =
        net.runInNear(u"NetnsToolsTest.TheScannerFindsTheListeningHostsAndNotTheSilentOnes"_s);
    EXPECT_EQ(child.exitCode, 0) << child.out.constData() << child.err.constData();
}

}  // namespace
}  // namespace qo
