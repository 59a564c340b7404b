// SSH end to end through the WireGuard transport: the stand-in shim dials the real sshd on loopback,
// two sessions share one device, and the device goes with the last of them.
#include "services/wireguard/wg_workers.h"

#include "shared_device_streams.h"
#include "support/run_task.h"
#include "support/ssh_probe.h"
#include "support/sshd_fixture.h"

#include <gtest/gtest.h>

#include <future>

namespace qo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

TEST(WireGuardSshTest, TwoSessionsShareOneDeviceThatIsFreedWithTheLast) {
    test::WgShimControl shim;
    ASSERT_TRUE(shim.isLoaded());
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();

    {
        SharedWgTunnels tunnels;
        test::SharedDeviceStreams streams(tunnels, QStringLiteral("127.0.0.1:%1").arg(sshd.port()));
        const int fd1 = streams.pump1.takeDescriptor();
        const int fd2 = streams.pump2.takeDescriptor();
        // Both sessions at once, each on a thread of its own (libssh blocks) while this thread pumps.
        auto run = [&](int fd, const QString &command) {
            return std::async(std::launch::async, [&sshd, fd, command] {
                return test::runSshOverFd(fd, sshd.user(), sshd.clientKeyPath(), command);
            });
        };
        auto one = run(fd1, QStringLiteral("echo one; head -c 2000000 /dev/zero"));
        auto two = run(fd2, QStringLiteral("echo two; head -c 2000000 /dev/zero"));
        ASSERT_TRUE(waitUntil(
            [&] {
                return one.wait_for(0s) == std::future_status::ready && two.wait_for(0s) == std::future_status::ready;
            },
            60s));
        const test::SshProbeResult r1 = one.get();
        const test::SshProbeResult r2 = two.get();
        ASSERT_TRUE(r1.ok) << r1.error.toStdString();
        ASSERT_TRUE(r2.ok) << r2.error.toStdString();
        EXPECT_TRUE(r1.output.startsWith("one\n"));
        EXPECT_TRUE(r2.output.startsWith("two\n"));
        EXPECT_EQ(r1.outputBytes, 2000004);
        EXPECT_EQ(r2.outputBytes, 2000004);
        EXPECT_EQ(shim.count("new"), 1);
        EXPECT_EQ(shim.count("dial"), 2);

        EXPECT_TRUE(waitUntil([&] { return streams.pump1.isFinished() && streams.pump2.isFinished(); }));
        streams.first.release();
        EXPECT_EQ(shim.count("devices"), 1) << "the other session still holds the device";
        streams.second.release();
        EXPECT_EQ(shim.count("free"), 1);
        EXPECT_EQ(shim.count("devices"), 0);
    }
    EXPECT_TRUE(waitUntil([] { return liveWgWorkers() == 0; }));
}

}  // namespace
}  // namespace qo
