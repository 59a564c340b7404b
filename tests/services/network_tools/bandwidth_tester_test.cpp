// The download speed test against the HTTP test server: samples on a fake clock, the deadline's
// final sample, the end of the body, failures, Stop, and one end when several causes meet.

#include "services/network_tools/bandwidth_tester.h"

#include "services/network_tools/http_wire_client.h"
#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::waitUntil;

struct Listener {
    QList<BandwidthSample> samples;
    QStringList errors;
    int done = 0;
    Subscription subscription;

    void listen(const std::shared_ptr<BandwidthTestRun> &run) {
        subscription = run->listen([this](const BandwidthSample &s) { samples.append(s); },
                                   [this](std::exception_ptr e) {
                                       try {
                                           std::rethrow_exception(e);
                                       } catch (const BandwidthTestError &x) {
                                           errors.append(x.textForm());
                                       } catch (const TlsHandshakeError &x) {
                                           errors.append(x.textForm());
                                       } catch (const std::exception &x) {
                                           errors.append(QString::fromUtf8(x.what()));
                                       }
                                   },
                                   [this] { ++done; });
    }
};

class BandwidthTesterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.isRunning()); }
    // Lets the bytes on their way arrive while the fake clock stands still.
    static void settle(int ms = 300) {
        waitUntil([] { return false; }, std::chrono::milliseconds(ms));
    }

    test::HttpTestServer server;
    test::FakeClock clock;
};

TEST_F(BandwidthTesterTest, SamplesEveryTwoHundredMillisecondsThenEndsAtTheDeadlineWithTheAverage) {
    Listener l;
    auto run = BandwidthTester::testHttpDownload(server.url(u"/stall-after-head/100000"_s), clock);
    l.listen(run);
    ASSERT_TRUE(waitUntil([&] { return server.log().contains("stall-after-head"); }));
    settle();
    clock.advance(200);
    settle(50);
    ASSERT_EQ(l.samples.size(), 1);
    EXPECT_EQ(l.samples[0].bytes, 100000);
    EXPECT_DOUBLE_EQ(l.samples[0].currentMbps, 100000 * 8 / 0.2 / 1e6);
    EXPECT_DOUBLE_EQ(l.samples[0].averageMbps, 100000 * 8 / 0.2 / 1e6);
    EXPECT_EQ(l.samples[0].elapsed, std::chrono::milliseconds(200));
    clock.advance(200);
    settle(50);
    ASSERT_EQ(l.samples.size(), 2);
    EXPECT_DOUBLE_EQ(l.samples[1].currentMbps, 0);
    EXPECT_DOUBLE_EQ(l.samples[1].averageMbps, 100000 * 8 / 0.4 / 1e6);

    clock.advance(BandwidthTester::kDurationMs - 400);
    ASSERT_TRUE(waitUntil([&] { return l.done == 1; }));
    // 74 ticks on the way; at 15 s the deadline (started first) ends the test before the 75th
    // tick, with the one final sample.
    const BandwidthSample final = l.samples.last();
    EXPECT_EQ(final.elapsed, std::chrono::milliseconds(15000));
    EXPECT_DOUBLE_EQ(final.currentMbps, 100000 * 8 / 15.0 / 1e6);
    EXPECT_DOUBLE_EQ(final.averageMbps, final.currentMbps);
    EXPECT_EQ(l.samples.size(), 75);
    EXPECT_TRUE(l.errors.isEmpty());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(BandwidthTesterTest, AStreamIsCutAtTheDeadlineAndNoByteIsReadAfterIt) {
    Listener l;
    auto run = BandwidthTester::testHttpDownload(server.url(u"/stream"_s), clock);
    l.listen(run);
    settle(200);
    clock.advance(BandwidthTester::kDurationMs);
    ASSERT_TRUE(waitUntil([&] { return l.done == 1; }));
    const qint64 counted = l.samples.last().bytes;
    EXPECT_GT(counted, 0);
    // The connection is gone: the server's send fails soon, and nothing more is counted.
    ASSERT_TRUE(waitUntil([&] { return server.log().contains("=== stream ended"); }));
    settle(100);
    EXPECT_EQ(l.samples.last().bytes, counted);
    EXPECT_EQ(l.done, 1);
}

TEST_F(BandwidthTesterTest, ASmallFileEndsAtTheEndOfItsBodyOnce) {
    Listener l;
    auto run = BandwidthTester::testHttpDownload(server.url(u"/bytes/300000"_s), clock);
    l.listen(run);
    settle();
    clock.advance(3000);  // the body ended before this tick; its end stopped the timers
    ASSERT_TRUE(waitUntil([&] { return l.done == 1; }));
    ASSERT_EQ(l.samples.size(), 0) << "the end came before any tick: the final sample needs a millisecond";
    // A cancel and the deadline after the end change nothing.
    l.subscription.cancel();
    clock.advance(BandwidthTester::kDurationMs);
    settle(50);
    EXPECT_EQ(l.done, 1);
    EXPECT_TRUE(l.errors.isEmpty());
}

TEST_F(BandwidthTesterTest, TheEndOfTheBodyAfterSomeTimeGivesTheFinalSample) {
    Listener l;
    auto run = BandwidthTester::testHttpDownload(server.url(u"/stall-after-head/5000"_s), clock);
    l.listen(run);
    settle();
    clock.advance(1000);
    settle(50);
    EXPECT_EQ(l.samples.size(), 5);
    // Stop: no final sample, nothing at all afterwards.
    l.subscription.cancel();
    clock.advance(BandwidthTester::kDurationMs);
    settle(50);
    EXPECT_EQ(l.samples.size(), 5);
    EXPECT_EQ(l.done, 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(BandwidthTesterTest, AStatusOtherThan200Fails) {
    for (const QString &path : {u"/partial/1000"_s, u"/status/404"_s, u"/redirect"_s}) {
        Listener l;
        auto run = BandwidthTester::testHttpDownload(server.url(path), clock);
        l.listen(run);
        ASSERT_TRUE(waitUntil([&] { return l.done == 1; })) << path.toStdString();
        ASSERT_EQ(l.errors.size(), 1);
        EXPECT_TRUE(l.errors[0].startsWith(u"HttpException: HTTP "_s)) << l.errors[0].toStdString();
        EXPECT_TRUE(l.errors[0].endsWith(u" from "_s + server.url(path))) << l.errors[0].toStdString();
        EXPECT_TRUE(l.samples.isEmpty());
    }
}

TEST_F(BandwidthTesterTest, NoHeadWithinFifteenSecondsFails) {
    Listener l;
    auto run = BandwidthTester::testHttpDownload(server.url(u"/no-head"_s), clock);
    l.listen(run);
    ASSERT_TRUE(waitUntil([&] { return server.log().contains("no-head"); }));
    clock.advance(BandwidthTester::kHeadLimitMs);
    ASSERT_TRUE(waitUntil([&] { return l.done == 1; }));
    EXPECT_EQ(l.errors, QStringList{u"HttpException: No response within 15 s from "_s + server.url(u"/no-head"_s)});
}

TEST_F(BandwidthTesterTest, SendsNoOriginHeader) {
    Listener l;
    auto run = BandwidthTester::testHttpDownload(server.url(u"/bytes/10"_s), clock);
    l.listen(run);
    ASSERT_TRUE(waitUntil([&] { return l.done == 1; }));
    const QByteArray raw = server.log();
    EXPECT_TRUE(raw.contains("cache-control: no-cache\r\n"));
    EXPECT_TRUE(raw.contains("user-agent: Mozilla/5.0 (compatible; Quillorbit/1.0; +https://quillorbit.app)\r\n"));
    EXPECT_FALSE(raw.toLower().contains("origin:"));
}

TEST(BandwidthTesterTlsTest, AnUntrustedCertificateFailsTheTest) {
    const std::time_t now = std::time(nullptr);
    test::TestCertSpec spec;
    spec.notBefore = now - 3600;
    spec.notAfter = now + 30 * 24 * 3600;
    const test::TestCert selfSigned = test::makeTestCert(spec);
    test::HttpTestServer server(&selfSigned);
    ASSERT_TRUE(server.isRunning());
    Listener l;
    auto run = BandwidthTester::testHttpDownload(u"https://localhost:%1/bytes/10"_s.arg(server.port()));
    l.listen(run);
    ASSERT_TRUE(waitUntil([&] { return l.done == 1; }));
    ASSERT_EQ(l.errors.size(), 1);
    EXPECT_TRUE(l.errors[0].startsWith(u"HandshakeException: "_s)) << l.errors[0].toStdString();
}

TEST(BandwidthTesterFormatTest, FormatsBytes) {
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {999, "999 B"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.00 GB"}};
    for (const auto &c : cases) EXPECT_EQ(BandwidthTester::formatBytes(c.bytes), QString::fromLatin1(c.text));
}

}  // namespace
}  // namespace qo
