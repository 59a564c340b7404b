// TCP ping and the port scanner against loopback listeners, refused ports, the stalled listener and
// a silent address.

#include "services/network_tools/port_scanner.h"
#include "services/network_tools/tcp_ping.h"
#include "utils/tools/tool_errors.h"

#include "support/fake_clock.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/silent_network.h"
#include "support/stalled_listener.h"

#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace qo;
using namespace qo::test;
using namespace std::chrono_literals;

namespace {

// A loopback port that refuses connections (it was free a moment ago).
quint16 refusedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

int openSockets() {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget().contains(QStringLiteral("socket:"))) ++count;
    }
    return count;
}

void spin(std::chrono::milliseconds ms) {
    waitUntil([] { return false; }, ms);
}

}  // namespace

TEST(TcpPing, DeliversTheFirstSampleAtOnceThenOneASecond) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    FakeClock clock;
    auto run = TcpPing::ping(QStringLiteral("127.0.0.1"), server.serverPort(), clock);
    QList<TcpPingSample> samples;
    run->listen([&](const TcpPingSample &s) { samples.append(s); });
    ASSERT_TRUE(waitUntil([&] { return samples.size() == 1; }));
    EXPECT_EQ(samples[0].seq, 1);
    EXPECT_TRUE(samples[0].rtt);
    EXPECT_FALSE(samples[0].error);
    spin(100ms);
    EXPECT_EQ(samples.size(), 1);
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return samples.size() == 2; }));
    EXPECT_EQ(samples[1].seq, 2);
    run->cancel();
    clock.advance(5000);
    spin(100ms);
    EXPECT_EQ(samples.size(), 2);
}

TEST(TcpPing, ARefusedPortIsAFastLossAndTheRunGoesOn) {
    FakeClock clock;
    auto run = TcpPing::ping(QStringLiteral("127.0.0.1"), refusedPort(), clock);
    QList<TcpPingSample> samples;
    run->listen([&](const TcpPingSample &s) { samples.append(s); });
    // No time passes on the clock: the refusal comes before any time-out could.
    ASSERT_TRUE(waitUntil([&] { return samples.size() == 1; }));
    EXPECT_FALSE(samples[0].rtt);
    ASSERT_TRUE(samples[0].error);
    EXPECT_TRUE(samples[0].error->contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << samples[0].error->toStdString();
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return samples.size() == 2; }));
    const TcpPingStats stats = TcpPingStats::from(samples);
    EXPECT_EQ(stats.total, 2);
    EXPECT_EQ(stats.ok, 0);
    EXPECT_EQ(pingDurationText(stats.min), QStringLiteral("—"));
    EXPECT_EQ(pingDurationText(stats.avg), QStringLiteral("—"));
    EXPECT_EQ(pingLossText(stats), QStringLiteral("100%"));
}

TEST(TcpPing, ProbesOverlapWhenConnectsHangAndReportTwoSecondsLate) {
    StalledListener stalled;
    ASSERT_TRUE(stalled.isValid());
    FakeClock clock;
    auto run = TcpPing::ping(QStringLiteral("127.0.0.1"), stalled.port(), clock);
    QList<TcpPingSample> samples;
    run->listen([&](const TcpPingSample &s) { samples.append(s); });
    spin(100ms);
    clock.advance(1000);  // the second probe starts while the first still waits
    spin(100ms);
    EXPECT_TRUE(samples.isEmpty());
    clock.advance(1000);  // the first one's 2 s are up; the third starts
    ASSERT_TRUE(waitUntil([&] { return samples.size() == 1; }));
    EXPECT_EQ(samples[0].seq, 1);
    EXPECT_EQ(samples[0].error, QStringLiteral("Connection timed out"));
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return samples.size() == 2; }));
    EXPECT_EQ(samples[1].seq, 2);
    // Cancelled with two probes in flight: neither reports.
    run->cancel();
    clock.advance(5000);
    spin(100ms);
    EXPECT_EQ(samples.size(), 2);
}

TEST(TcpPingStats, SummarisesSamplesAndRoundsTheLoss) {
    using us = std::chrono::microseconds;
    const TcpPingSample okA{1, us(1500), std::nullopt};
    const TcpPingSample okB{2, us(2501), std::nullopt};
    const TcpPingSample lost{3, std::nullopt, QStringLiteral("Connection refused")};
    const TcpPingStats s = TcpPingStats::from({okA, okB, lost});
    EXPECT_EQ(s.total, 3);
    EXPECT_EQ(s.ok, 2);
    EXPECT_EQ(s.min, us(1500));
    EXPECT_EQ(s.max, us(2501));
    EXPECT_EQ(s.avg, us(2000));  // 4001 / 2, truncated
    EXPECT_EQ(pingDurationText(s.avg), QStringLiteral("2.0 ms"));
    EXPECT_EQ(pingDurationText(s.max), QStringLiteral("2.5 ms"));
    EXPECT_EQ(pingLossText(s), QStringLiteral("33%"));
    EXPECT_EQ(pingLossText(TcpPingStats::from({okA, lost, lost})), QStringLiteral("67%"));
    EXPECT_EQ(pingLossText(TcpPingStats::from({okA, lost})), QStringLiteral("50%"));
    EXPECT_EQ(pingLossText(TcpPingStats::from({})), QStringLiteral("0%"));

    // The running summary agrees with the one made from the whole list.
    TcpPingRunningStats running;
    for (const auto &sample : {okA, okB, lost}) running.add(sample);
    EXPECT_EQ(running.stats().avg, s.avg);
    EXPECT_EQ(running.stats().min, s.min);
    EXPECT_EQ(running.stats().total, 3);
}

TEST(PortScanner, ParsesPortSpecs) {
    EXPECT_EQ(PortScanner::parsePortSpec(QStringLiteral("22, 80-82,22")), (QList<int>{22, 80, 81, 82}));
    EXPECT_EQ(PortScanner::parsePortSpec(QStringLiteral(" 65535 ,1")), (QList<int>{1, 65535}));
    EXPECT_EQ(PortScanner::parsePortSpec(QStringLiteral("1-65535")).size(), 65535);
    const QString shortRange = QStringLiteral("Invalid port range \"%1\"");
    const QString longRange = QStringLiteral("Invalid port range \"%1\" (must be 1-65535, start ≤ end)");
    const QString port = QStringLiteral("Invalid port \"%1\" (must be 1-65535)");
    const std::vector<std::pair<QString, QString>> failures{
        {QStringLiteral(" , ,"), QStringLiteral("Port spec resolved to empty list")},
        {QStringLiteral("1-2-3"), shortRange.arg(QStringLiteral("1-2-3"))},
        {QStringLiteral("80-70"), longRange.arg(QStringLiteral("80-70"))},
        {QStringLiteral("0-10"), longRange.arg(QStringLiteral("0-10"))},
        {QStringLiteral("5-70000"), longRange.arg(QStringLiteral("5-70000"))},
        {QStringLiteral("-5"), longRange.arg(QStringLiteral("-5"))},
        {QStringLiteral("22, 0"), port.arg(QStringLiteral("0"))},
        {QStringLiteral("65536"), port.arg(QStringLiteral("65536"))},
        {QStringLiteral("abc"), port.arg(QStringLiteral("abc"))},
    };
    for (const auto &[spec, message] : failures) {
        try {
            PortScanner::parsePortSpec(spec);
            ADD_FAILURE() << "accepted " << spec.toStdString();
        } catch (const ToolFormatError &e) {
            EXPECT_EQ(e.message(), message) << spec.toStdString();
        }
    }
}

TEST(PortScanner, KnowsTheThirtyCommonServices) {
    ASSERT_EQ(PortScanner::commonPorts().size(), 30);
    EXPECT_EQ(PortScanner::commonPorts().first(), 21);
    EXPECT_EQ(PortScanner::commonPorts().last(), 27017);
    EXPECT_TRUE(std::is_sorted(PortScanner::commonPorts().begin(), PortScanner::commonPorts().end()));
    EXPECT_EQ(PortScanner::serviceFor(5432), QStringLiteral("PostgreSQL"));
    EXPECT_EQ(PortScanner::serviceFor(8888), QStringLiteral("HTTP-alt"));
    EXPECT_FALSE(PortScanner::serviceFor(5201));
}

struct ScanLog {
    QList<PortScanEvent> events;
    bool done = false;
    QList<int> found() const {
        QList<int> ports;
        for (const auto &e : events) {
            if (auto f = std::get_if<PortScanFound>(&e)) ports.append(f->port.port);
        }
        return ports;
    }
    std::optional<PortScanProgress> lastProgress() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (auto p = std::get_if<PortScanProgressEvent>(&*it)) return p->progress;
        }
        return std::nullopt;
    }
};

TEST(PortScanner, FindsListenersAndReportsEachFindBeforeItsProgress) {
    QTcpServer a;
    QTcpServer b;
    ASSERT_TRUE(a.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(b.listen(QHostAddress::LocalHost, 0));
    QList<int> ports{a.serverPort(), b.serverPort(), refusedPort(), refusedPort()};
    auto run = PortScanner::scan(QStringLiteral("127.0.0.1"), ports);
    ScanLog log;
    run->listen([&](const PortScanEvent &e) { log.events.append(e); }, [&] { log.done = true; });
    ASSERT_TRUE(waitUntil([&] { return log.done; }));
    QList<int> found = log.found();
    std::sort(found.begin(), found.end());
    QList<int> expected{a.serverPort(), b.serverPort()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(log.lastProgress(), (PortScanProgress{4, 4, 2}));
    // Each find is followed by its own progress event, which already counts it.
    for (qsizetype i = 0; i < log.events.size(); ++i) {
        if (!std::holds_alternative<PortScanFound>(log.events[i])) continue;
        ASSERT_LT(i + 1, log.events.size());
        const auto *next = std::get_if<PortScanProgressEvent>(&log.events[i + 1]);
        ASSERT_TRUE(next);
        EXPECT_GE(next->progress.open, 1);
    }
}

TEST(PortScanner, ResolvesTheHostOnceAndFindsByName) {
    QTcpServer a;
    ASSERT_TRUE(a.listen(QHostAddress::LocalHost, 0));
    auto run = PortScanner::scan(QStringLiteral("localhost"), {a.serverPort()});
    ScanLog log;
    run->listen([&](const PortScanEvent &e) { log.events.append(e); }, [&] { log.done = true; });
    ASSERT_TRUE(waitUntil([&] { return log.done; }));
    EXPECT_EQ(log.lastProgress()->done, 1);
}

TEST(PortScanner, AnUnresolvableHostCompletesWithNothingOpen) {
    auto run =
        PortScanner::scan(QStringLiteral("no-such-host.invalid"), PortScanner::parsePortSpec(QStringLiteral("1-2000")));
    ScanLog log;
    run->listen([&](const PortScanEvent &e) { log.events.append(e); }, [&] { log.done = true; });
    ASSERT_TRUE(waitUntil([&] { return log.done; }, 30s));
    EXPECT_EQ(log.lastProgress(), (PortScanProgress{2000, 2000, 0}));
    EXPECT_TRUE(log.found().isEmpty());
}

class SilentPortScan : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        if (!enterSilentNetwork(&error)) GTEST_SKIP() << "no network namespace here: " << error.toStdString();
    }
};

TEST_F(SilentPortScan, KeepsAtMostFiftyAttemptsOutstandingAndStopKeepsTheFinds) {
    QTcpServer open;
    ASSERT_TRUE(open.listen(QHostAddress::LocalHost, 0));
    FakeClock clock;
    PortScanOptions options;
    options.clock = &clock;
    // A silent host: every attempt waits for its 800 ms.
    const int baseline = openSockets();
    auto run = PortScanner::scan(QString::fromLatin1(kSilentAddress),
                                 PortScanner::parsePortSpec(QStringLiteral("1-180")), options);
    ScanLog log;
    run->listen([&](const PortScanEvent &e) { log.events.append(e); }, [&] { log.done = true; });
    spin(200ms);
    EXPECT_EQ(run->inFlight(), 50);
    EXPECT_LE(openSockets() - baseline, 50);
    EXPECT_TRUE(log.events.isEmpty());
    clock.advance(800);
    ASSERT_TRUE(waitUntil([&] { return log.events.size() == 50; }));
    spin(100ms);
    EXPECT_EQ(run->inFlight(), 50);
    EXPECT_LE(openSockets() - baseline, 50);
    EXPECT_EQ(log.lastProgress(), (PortScanProgress{180, 50, 0}));
    clock.advance(800);
    ASSERT_TRUE(waitUntil([&] { return log.events.size() == 100; }));
    run->cancel();
    clock.advance(5000);
    spin(200ms);
    EXPECT_EQ(log.events.size(), 100);
    EXPECT_FALSE(log.done);
}

TEST_F(SilentPortScan, AHostThatIsDownCompletesWithNoneOpen) {
    FakeClock clock;
    PortScanOptions options;
    options.clock = &clock;
    auto run = PortScanner::scan(QString::fromLatin1(kSilentAddress), PortScanner::commonPorts(), options);
    ScanLog log;
    run->listen([&](const PortScanEvent &e) { log.events.append(e); }, [&] { log.done = true; });
    spin(100ms);
    clock.advance(800);
    ASSERT_TRUE(waitUntil([&] { return log.done; }));
    EXPECT_EQ(log.lastProgress(), (PortScanProgress{30, 30, 0}));
}
