// The program's own SSH client over each transport, end to end against the real sshd: through
// tinyproxy with the CONNECT handshake, and through the WireGuard stand-in shim with two sessions
// sharing one device. The socket pair's pump carries the bytes in both cases.
#include "platform/net/http_proxy.h"
#include "platform/net/stream_pump.h"
#include "platform/ssh/ssh_client.h"
#include "services/wireguard/wg_workers.h"

#include "../wireguard/shared_device_streams.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"
#include "support/tinyproxy_fixture.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Logs in over the pump's descriptor with the fixture's key.
std::unique_ptr<SshClient> loginOver(SocketPairPump &pump, const test::SshdFixture &sshd) {
    SshConnectOptions options = test::sshOptionsFor(sshd);
    options.fd = pump.takeDescriptor();
    auto client = std::make_unique<SshClient>();
    runTask(client->connect(options, test::acceptAnyHostKey()));
    runTask(client->authenticateKey(sshd.clientPrivateKey(), {}));
    return client;
}

// A command whose output is large enough to need the channel window and the pump's back-pressure.
void expectBulkExec(SshClient &client, const QString &tag) {
    const SshExecResult r =
        runTask(client.exec(QStringLiteral("echo %1; head -c 4000000 /dev/urandom | wc -c").arg(tag)));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, tag.toUtf8() + "\n4000000\n");
    const SshExecResult big = runTask(client.exec(QStringLiteral("head -c 3000000 /dev/zero")));
    EXPECT_EQ(big.out, QByteArray(3'000'000, '\0'));
}

TEST(SshTransportsTest, SshThroughTheHttpProxy) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    test::TinyproxyFixture proxy;
    ASSERT_TRUE(proxy.isRunning()) << proxy.error().toStdString();

    auto socket =
        runTask(HttpProxySocket::connect(QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("127.0.0.1"),
                                         sshd.port(), proxy.user(), proxy.password(), 15s));
    SocketPairPump pump(std::move(socket), SocketPairPump::Thread::own);
    auto client = loginOver(pump, sshd);
    expectBulkExec(*client, QStringLiteral("via-proxy"));
    // Closing the client closes its end of the socket pair, and the pump winds the tunnel down.
    client->close();
    EXPECT_TRUE(waitUntil([&] { return pump.isFinished(); }));
}

TEST(SshTransportsTest, TwoSshSessionsShareOneWireGuardDeviceFreedWithTheLast) {
    test::WgShimControl shim;
    ASSERT_TRUE(shim.isLoaded());
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    {
        SharedWgTunnels tunnels;
        test::SharedDeviceStreams streams(tunnels, QStringLiteral("127.0.0.1:%1").arg(sshd.port()));
        auto client1 = loginOver(streams.pump1, sshd);
        auto client2 = loginOver(streams.pump2, sshd);
        expectBulkExec(*client1, QStringLiteral("one"));
        expectBulkExec(*client2, QStringLiteral("two"));
        EXPECT_EQ(shim.count("new"), 1);
        EXPECT_EQ(shim.count("dial"), 2);

        client1->close();
        EXPECT_TRUE(waitUntil([&] { return streams.pump1.isFinished(); }));
        streams.first.release();
        EXPECT_EQ(shim.count("devices"), 1) << "the second session still holds the device";
        EXPECT_EQ(runTask(client2->exec(QStringLiteral("echo still"))).out, "still\n");

        client2->close();
        EXPECT_TRUE(waitUntil([&] { return streams.pump2.isFinished(); }));
        streams.second.release();
        EXPECT_EQ(shim.count("free"), 1);
        EXPECT_EQ(shim.count("devices"), 0);
    }
    EXPECT_TRUE(waitUntil([] { return liveWgWorkers() == 0; }));
}

}  // namespace
}  // namespace qo
