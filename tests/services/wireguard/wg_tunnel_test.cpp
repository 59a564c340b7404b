#include "services/wireguard/wg_tunnel.h"
#include "services/wireguard/shared_wg_tunnels.h"
#include "services/wireguard/wg_uapi.h"
#include "services/wireguard/wg_workers.h"

#include "platform/net/stream_pump.h"

#include "core/log.h"
#include "support/launch_task.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "wg_shim_control.h"
#include "wg_test_server.h"

#include <QCoroTask>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qo {
namespace {

using test::LoopbackPeer;
using test::runTask;
using test::waitUntil;

template <typename T>
QString failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const WireGuardError &e) {
        return e.text();
    }
    return QStringLiteral("<no failure>");
}

QByteArray pattern(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    return data;
}

class WireGuardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(shim.isLoaded()); }
    // Every socket and tunnel of the test is gone by now: their workers must all end.
    void TearDown() override {
        EXPECT_TRUE(waitUntil([] { return liveWgWorkers() == 0; })) << liveWgWorkers();
    }
    std::shared_ptr<WgTunnel> openTunnel() { return runTask(WgTunnel::open(test::wgTestConfig())); }
    test::WgShimControl shim;
};

TEST_F(WireGuardTest, TheShimLoadsFromTheVariableOrBesideTheExecutable) {
    EXPECT_EQ(wgShimPath(), QStringLiteral(QO_WG_TEST_SHIM));
    EXPECT_NO_THROW(bindWgShim());
    // Empty means unset: the default name beside the test binary, where the build puts the shim too.
    qputenv("WG_SHIM_DYLIB", "");
    EXPECT_EQ(wgShimPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/libwgshim.so"));
    EXPECT_NO_THROW(bindWgShim());
}

TEST_F(WireGuardTest, AMissingLibraryOrExportFailsWithTheLoadersText) {
    qputenv("WG_SHIM_DYLIB", "/nonexistent/libwgshim.so");
    const QString missing = failureOf(WgTunnel::open(test::wgTestConfig()));
    EXPECT_TRUE(missing.startsWith(QStringLiteral("Failed to load dynamic library '/nonexistent/libwgshim.so': ")))
        << missing.toStdString();
    // A real library without the exports.
    qputenv("WG_SHIM_DYLIB", "libz.so.1");
    EXPECT_TRUE(
        failureOf(WgTunnel::open(test::wgTestConfig())).startsWith(QStringLiteral("Failed to lookup symbol 'wg_new'")));
}

TEST_F(WireGuardTest, OpeningHandsTheConfigurationToTheShimAndClosingFreesItOnce) {
    auto tunnel = openTunnel();
    EXPECT_GE(tunnel->handle(), 1);
    EXPECT_EQ(shim.lastConfig(), test::wgTestConfig());
    EXPECT_EQ(shim.count("devices"), 1);
    tunnel->close();
    tunnel->close();
    EXPECT_EQ(shim.count("free"), 1);
    EXPECT_EQ(shim.count("devices"), 0);
}

TEST_F(WireGuardTest, ShimFailuresCarryTheShimsText) {
    shim.control("fail_new=1");
    EXPECT_EQ(failureOf(WgTunnel::open(test::wgTestConfig())),
              QStringLiteral("wg_new falló: dispositivo rechazado (fallo inyectado)"));
    shim.control("null_error=1");
    EXPECT_EQ(failureOf(WgTunnel::open(test::wgTestConfig())), QStringLiteral("wg_new falló: "));
    shim.control("reset");
    // The stand-in checks the text as a real shim would.
    EXPECT_EQ(failureOf(WgTunnel::open(QStringLiteral("public_key=00\n"))),
              QStringLiteral("wg_new falló: configuración inválida: private_key debe ir primero"));

    auto tunnel = openTunnel();
    QString deadTarget;
    {
        LoopbackPeer gone(LoopbackPeer::Mode::echo);
        deadTarget = gone.target();
    }
    LoopbackPeer closedPeer(LoopbackPeer::Mode::echo);
    EXPECT_EQ(failureOf(tunnel->dial(deadTarget)),
              QStringLiteral("wg_dial(%1) falló: connect: Connection refused").arg(deadTarget));
    shim.control("fail_dial=1");
    EXPECT_EQ(failureOf(tunnel->dial(closedPeer.target())),
              QStringLiteral("wg_dial(%1) falló: conexión rechazada (fallo inyectado)").arg(closedPeer.target()));
    tunnel->close();
    EXPECT_EQ(failureOf(tunnel->dial(closedPeer.target())), QStringLiteral("túnel cerrado"));
}

// The stream under libssh: the pump's socket pair on one side, the shim connection on the other.
struct PumpedStream {
    explicit PumpedStream(std::unique_ptr<WgTcpSocket> socket) : pump(std::move(socket), SocketPairPump::Thread::own) {
        fd = pump.takeDescriptor();
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~PumpedStream() {
        if (fd >= 0) ::close(fd);
    }
    // Sends `data` and collects `expect` bytes of answer, or what comes before the end of the stream,
    // while the event loop runs.
    QByteArray exchange(const QByteArray &data, qsizetype expect) {
        qsizetype sent = 0;
        QByteArray got;
        waitUntil(
            [&] {
                if (sent < data.size()) {
                    const ssize_t n = ::send(fd, data.constData() + sent,
                                             static_cast<size_t>(std::min<qsizetype>(65536, data.size() - sent)), 0);
                    if (n > 0) sent += n;
                }
                char buf[65536];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n > 0) got.append(buf, n);
                if (n == 0) ended = true;
                return ended || got.size() >= expect;
            },
            std::chrono::seconds(60));
        return got;
    }
    SocketPairPump pump;
    int fd = -1;
    bool ended = false;
};

TEST_F(WireGuardTest, AStreamCarriesBytesBothWaysUnchanged) {
    auto tunnel = openTunnel();
    LoopbackPeer peer(LoopbackPeer::Mode::echo);
    PumpedStream stream(runTask(tunnel->dial(peer.target())));
    const QByteArray data = pattern(4 * 1024 * 1024 + 17);
    EXPECT_EQ(stream.exchange(data, data.size()), data);
}

TEST_F(WireGuardTest, ShortWritesAreContinuedFromWhereTheShimStopped) {
    shim.control("short_writes=7");
    auto tunnel = openTunnel();
    LoopbackPeer peer(LoopbackPeer::Mode::echo);
    PumpedStream stream(runTask(tunnel->dial(peer.target())));
    const QByteArray data = pattern(70'001);
    EXPECT_EQ(stream.exchange(data, data.size()), data);
    EXPECT_GE(shim.count("write_calls"), 70'001 / 7);
}

TEST_F(WireGuardTest, BytesBeforeReadingIsOnWaitAndTheReaderStopsAtItsWindow) {
    const QByteArray payload = pattern(6 * 1024 * 1024);
    LoopbackPeer peer(LoopbackPeer::Mode::sendThenClose, payload);
    auto tunnel = openTunnel();
    auto socket = runTask(tunnel->dial(peer.target()));
    QByteArray got;
    QObject::connect(socket.get(), &ByteStream::received, [&](const QByteArray &d) { got += d; });
    // Nobody reads: the reader stops once its window is full instead of taking all 6 MiB.
    waitUntil([&] { return shim.count("read_bytes") >= WgTcpSocket::kReaderWindow; });
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(got.isEmpty());
    EXPECT_LE(shim.count("read_bytes"), WgTcpSocket::kReaderWindow + WgTcpSocket::kReadCapacity);
    socket->setReading(true);
    ASSERT_TRUE(waitUntil([&] { return socket->isClosed(); }));
    EXPECT_EQ(got, payload) << "everything in order, then the end";
    EXPECT_TRUE(socket->closeError().isEmpty());
}

TEST_F(WireGuardTest, AReadErrorEndsTheStreamLikeTheEndOfStream) {
    shim.control("read_error_after=1000");
    LoopbackPeer peer(LoopbackPeer::Mode::echo);
    auto tunnel = openTunnel();
    PumpedStream stream(runTask(tunnel->dial(peer.target())));
    const QByteArray data = pattern(5000);
    EXPECT_EQ(stream.exchange(data, 5000), data.left(1000));
    EXPECT_TRUE(stream.ended) << "libssh sees the end of its stream";
    EXPECT_EQ(shim.count("conn_close"), 1);
}

TEST_F(WireGuardTest, AWriteErrorClosesTheSocketAndLaterChunksAreDropped) {
    QStringList log;
    setDebugLogSink([&log](const QString &line) { log << line; });
    shim.control("write_error_after=0");
    LoopbackPeer peer(LoopbackPeer::Mode::collect);
    auto tunnel = openTunnel();
    auto socket = runTask(tunnel->dial(peer.target()));
    socket->setReading(true);
    socket->write("doomed");
    ASSERT_TRUE(waitUntil([&] { return socket->isClosed(); }));
    setDebugLogSink({});
    EXPECT_TRUE(socket->closeError().isEmpty());
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], QStringLiteral("WgTcpSocket: escritura fallida en la conexión %1: error:escritura fallida "
                                     "(fallo inyectado)")
                          .arg(socket->connId()));
    const qint64 calls = shim.count("write_calls");
    socket->write("dropped");
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(shim.count("write_calls"), calls);
    EXPECT_EQ(socket->pendingWriteBytes(), 0);
}

TEST_F(WireGuardTest, ThePeersEndCompletesDoneAndCloseThenOnlyReturns) {
    LoopbackPeer peer(LoopbackPeer::Mode::sendThenClose, "last");
    auto tunnel = openTunnel();
    auto socket = runTask(tunnel->dial(peer.target()));
    QSignalSpy closed(socket.get(), &ByteStream::closed);
    QByteArray got;
    QObject::connect(socket.get(), &ByteStream::received, [&](const QByteArray &d) { got += d; });
    socket->setReading(true);
    ASSERT_TRUE(waitUntil([&] { return closed.size() == 1; }));
    EXPECT_EQ(got, "last");
    socket->close();
    socket->close();
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(shim.count("conn_close"), 1);
}

TEST_F(WireGuardTest, ClosingTwiceTearsDownOnceAndFreeingTheDeviceEndsItsStreams) {
    LoopbackPeer peer(LoopbackPeer::Mode::echo);
    auto tunnel = openTunnel();
    auto first = runTask(tunnel->dial(peer.target()));
    auto second = runTask(tunnel->dial(peer.target()));
    first->close();
    first->close();
    EXPECT_EQ(shim.count("conn_close"), 1);
    // Freeing the device ends the other stream from the peer's side; its own close afterwards is
    // harmless although the shim no longer knows the connection.
    second->setReading(true);
    tunnel->close();
    ASSERT_TRUE(waitUntil([&] { return second->isClosed(); }));
    EXPECT_EQ(shim.count("conns"), 0);
    EXPECT_TRUE(waitUntil([&] { return peer.disconnects == 2; }));
}

TEST_F(WireGuardTest, SessionsOnOneKeyShareOneDeviceUntilTheLastLetsGo) {
    LoopbackPeer peer(LoopbackPeer::Mode::echo);
    SharedWgTunnels tunnels;
    auto a = runTask(tunnels.openStream(QStringLiteral("profile-1"), test::wgTestConfig(), peer.target()));
    // A second session's text is not used while the device exists.
    auto b = runTask(tunnels.openStream(QStringLiteral("profile-1"),
                                        test::wgTestConfig(QStringLiteral("203.0.113.9:1")), peer.target()));
    EXPECT_EQ(shim.count("new"), 1);
    EXPECT_EQ(shim.count("dial"), 2);
    EXPECT_EQ(tunnels.refCount(QStringLiteral("profile-1")), 2);
    EXPECT_EQ(shim.lastConfig(), test::wgTestConfig());

    a.release();
    a.release();  // once per reference, however often it is called
    EXPECT_EQ(tunnels.refCount(QStringLiteral("profile-1")), 1);
    EXPECT_EQ(shim.count("devices"), 1);
    b.release();
    EXPECT_FALSE(tunnels.contains(QStringLiteral("profile-1")));
    EXPECT_EQ(shim.count("free"), 1);
    EXPECT_EQ(shim.count("devices"), 0);

    // A new request after that opens a fresh device with the text given now.
    auto c = runTask(tunnels.openStream(QStringLiteral("profile-1"),
                                        test::wgTestConfig(QStringLiteral("203.0.113.9:1")), peer.target()));
    EXPECT_EQ(shim.count("new"), 2);
    EXPECT_EQ(shim.lastConfig(), test::wgTestConfig(QStringLiteral("203.0.113.9:1")));
    c.release();
}

TEST_F(WireGuardTest, AFailedOpeningFailsEveryWaitingSessionAndIsTriedAfreshLater) {
    shim.control("fail_new=1");
    shim.control("new_delay_ms=200");
    LoopbackPeer peer(LoopbackPeer::Mode::echo);
    SharedWgTunnels tunnels;
    auto first = test::launchTask(tunnels.openStream(QStringLiteral("p"), test::wgTestConfig(), peer.target()));
    auto second = test::launchTask(tunnels.openStream(QStringLiteral("p"), test::wgTestConfig(), peer.target()));
    EXPECT_EQ(tunnels.refCount(QStringLiteral("p")), 2);
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    for (const auto &outcome : {first, second}) {
        try {
            std::rethrow_exception(outcome->error);
        } catch (const WireGuardError &e) {
            EXPECT_EQ(e.text(), QStringLiteral("wg_new falló: dispositivo rechazado (fallo inyectado)"));
        }
    }
    EXPECT_EQ(shim.count("new"), 1);
    EXPECT_FALSE(tunnels.contains(QStringLiteral("p")));

    shim.control("reset");
    auto again = runTask(tunnels.openStream(QStringLiteral("p"), test::wgTestConfig(), peer.target()));
    EXPECT_EQ(shim.count("new"), 1) << "the counters were reset: one fresh wg_new";
    EXPECT_EQ(tunnels.refCount(QStringLiteral("p")), 1);
    again.release();
}

TEST_F(WireGuardTest, AFailedDialGivesBackOnlyThatSessionsReference) {
    LoopbackPeer peer(LoopbackPeer::Mode::echo);
    SharedWgTunnels tunnels;
    auto first = runTask(tunnels.openStream(QStringLiteral("p"), test::wgTestConfig(), peer.target()));
    shim.control("fail_dial=1");
    try {
        runTask(tunnels.openStream(QStringLiteral("p"), test::wgTestConfig(), peer.target()));
        ADD_FAILURE() << "the dial should fail";
    } catch (const WireGuardError &e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("wg_dial(")));
    }
    EXPECT_EQ(tunnels.refCount(QStringLiteral("p")), 1);
    EXPECT_EQ(shim.count("devices"), 1);
    // Other keys get devices of their own.
    shim.control("fail_dial=0");
    auto other = runTask(tunnels.openStream(QStringLiteral("inline:conn-7"), test::wgTestConfig(), peer.target()));
    EXPECT_EQ(shim.count("devices"), 2);
    first.release();
    other.release();
    EXPECT_EQ(shim.count("devices"), 0);
}

}  // namespace
}  // namespace qo
