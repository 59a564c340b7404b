// The proxy transport against a real proxy (tinyproxy with Basic authentication) and a real sshd.
#include "platform/net/http_proxy.h"
#include "platform/net/stream_pump.h"

#include "support/net_util.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/ssh_probe.h"
#include "support/sshd_fixture.h"
#include "support/tinyproxy_fixture.h"

#include <gtest/gtest.h>

#include <future>

namespace qo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

class TinyproxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(proxy.isRunning()) << proxy.error().toStdString();
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    }
    ProxyTestResult probe(const QString &user, const QString &password, quint16 targetPort) {
        return runTask(testHttpProxy(password, QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("127.0.0.1"),
                                     targetPort, user));
    }
    test::TinyproxyFixture proxy;
    test::SshdFixture sshd;
};

TEST_F(TinyproxyTest, TheProxyTestReportsSuccessAndTheProxysRefusals) {
    EXPECT_EQ(probe(proxy.user(), proxy.password(), sshd.port()).message, QStringLiteral("OK"));
    const ProxyTestResult wrong = probe(proxy.user(), QStringLiteral("wrong"), sshd.port());
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.message, QStringLiteral("401 Unauthorized"));
    const ProxyTestResult none = probe(QString(), QString(), sshd.port());
    EXPECT_EQ(none.message, QStringLiteral("407 Proxy Authentication Required"));
    // Nothing listens on the target port: the proxy itself answers with its failure.
    const ProxyTestResult dead = probe(proxy.user(), proxy.password(), test::freeTcpPort());
    EXPECT_FALSE(dead.ok);
    EXPECT_EQ(dead.message, QStringLiteral("500 Unable to connect"));
}

TEST_F(TinyproxyTest, SshRunsEndToEndThroughTheProxyAndThePump) {
    auto socket =
        runTask(HttpProxySocket::connect(QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("127.0.0.1"),
                                         sshd.port(), proxy.user(), proxy.password(), 15s));
    SocketPairPump pump(std::move(socket), SocketPairPump::Thread::own);
    const int fd = pump.takeDescriptor();
    // libssh blocks, so it runs on a thread of its own while this thread's event loop runs the pump.
    auto result = std::async(std::launch::async, [&] {
        return test::runSshOverFd(fd, sshd.user(), sshd.clientKeyPath(),
                                  QStringLiteral("echo through-proxy; head -c 3000000 /dev/zero"));
    });
    ASSERT_TRUE(waitUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 60s));
    const test::SshProbeResult r = result.get();
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.outputBytes, 3000000 + 14);
    EXPECT_TRUE(r.output.startsWith("through-proxy\n"));
    // libssh closed its end: the pump winds down both ways.
    EXPECT_TRUE(waitUntil([&] { return pump.isFinished(); }));
    EXPECT_TRUE(proxy.log().contains(QStringLiteral("CONNECT 127.0.0.1:%1").arg(sshd.port())));
}

}  // namespace
}  // namespace qo
