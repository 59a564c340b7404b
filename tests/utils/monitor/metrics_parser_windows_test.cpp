// The PowerShell collector's block: a sample from the first block, pipe-separated fields, DMTF
// times with their offsets, `query user` columns and process ages. No Windows peer runs here, so
// the blocks are hand-written in the collector's exact formats (7-digit fractions, U+00A0 groups).

#include "utils/monitor/metrics_parser.h"
#include "utils/monitor/metrics_parser_internal.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace metrics_detail;

const DateTime kLocalNow = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, false);

QString windowsBlock(const QStringList &stat, const QStringList &uptime, const QStringList &extra = {}) {
    QStringList lines{QStringLiteral("===QO-BEGIN==="), QStringLiteral("===QO:self==="), QStringLiteral("5000"),
                      QStringLiteral("===QO:os==="),     QStringLiteral("Windows"),       QStringLiteral("===QO:stat===")};
    lines << stat << QStringLiteral("===QO:mem===") << QStringLiteral("TotalVisibleMemorySize|16000000")
          << QStringLiteral("FreePhysicalMemory|4000000") << QStringLiteral("SizeStoredInPagingFiles|2000000")
          << QStringLiteral("FreeSpaceInPagingFiles|2500000") << QStringLiteral("===QO:uptime===") << uptime
          << QStringLiteral("===QO:net===") << QStringLiteral("Intel[R] Ethernet|1000|2000")
          << QStringLiteral("Software Loopback Interface 1|999|999") << QStringLiteral("Wi-Fi|1\u00a0000,5|0")
          << QStringLiteral("===QO:df===") << QStringLiteral("C:|500000000000|600000000000")
          << QStringLiteral("===QO:temp===") << QStringLiteral("3182") << QStringLiteral("2732")
          << QStringLiteral("===QO:batt===") << QStringLiteral("255|2") << QStringLiteral("80|10")
          << QStringLiteral("===QO:tcp===") << QStringLiteral("10.0.0.5:3389|10.0.0.9:50000")
          << QStringLiteral("10.0.0.5:3389|10.0.0.9:50000") << QStringLiteral("::1:5985|::1:50001")
          << QStringLiteral("===QO:who===")
          << QStringLiteral(">alice                 rdp-tcp#0           2  Active          .  12/18/2026 9:00 AM")
          << QStringLiteral(" bob                                        3  Disc         1:02  12/18/2026 8:00 AM")
          << QStringLiteral("===QO:ps===")
          << QStringLiteral("100|50|1638400000|2023-11-14T21:13:10.0000000+00:00|sqlservr")
          << QStringLiteral("101|100|163840000|2023-11-14T22:11:40.5000000+00:00|my|odd|name")
          << QStringLiteral("5000|1|1|2023-11-14T20:00:00.0000000+00:00|powershell")
          << QStringLiteral("102|1|1|2023-11-14T22:13:21.0000000+00:00|started after now")
          << QStringLiteral("103|1|1||System");
    lines << extra << QStringLiteral("===QO-END===");
    return lines.join(QLatin1Char('\n'));
}

TEST(MetricsParserWindowsTest, TheFirstBlockIsAlreadyASample) {
    // Host clock 2023-11-14T22:13:20Z; booted one day and 30 seconds earlier, both written at UTC+60.
    const QString text = windowsBlock({QStringLiteral("1|30|20|10"), QStringLiteral("0|70|60|10"), QStringLiteral("_Total|50")},
                                      {QStringLiteral("LastBootUpTime|20231113231250.000000+060"),
                                       QStringLiteral("LocalDateTime|20231114231320.500000+060")});
    const ParseResult r = parseMetricsBlock(text, std::nullopt, kLocalNow);
    ASSERT_TRUE(r.metrics);
    const HostMetrics &m = *r.metrics;
    EXPECT_EQ(m.cpuPercent, 50.0) << "a _Total line with two fields is enough";
    EXPECT_EQ(m.perCorePercent, (QList<double>{70.0, 30.0})) << "ordered by processor number";
    EXPECT_EQ(m.cpuCount, 2);
    EXPECT_FALSE(m.load1);
    EXPECT_EQ(m.memUsedKb, 12000000);
    EXPECT_EQ(m.swapUsedKb, 0) << "free above total is clamped";
    EXPECT_EQ(m.diskTotalKb, 500000000000 / 1024);
    EXPECT_EQ(m.diskUsedKb, 0);
    EXPECT_EQ(m.rxBytesPerSec, 2001) << "loopback left out; 1 000,5 rounds up";
    EXPECT_EQ(m.txBytesPerSec, 2000);
    EXPECT_EQ(m.uptime, std::chrono::milliseconds((86400 + 30) * 1000LL + 500));
    EXPECT_DOUBLE_EQ(*m.temperatureC, 45.05);
    EXPECT_EQ(m.batteryPercent, 80) << "a charge of 255 is skipped";
    EXPECT_FALSE(m.batteryCharging) << "status 10 tells nothing";
    EXPECT_EQ(m.tcpEstablished, 2);
    EXPECT_EQ(m.users, (QList<LoggedInUser>{{QStringLiteral("alice"), QStringLiteral("rdp-tcp#0")},
                                            {QStringLiteral("bob"), std::nullopt}}));
    ASSERT_EQ(m.processes.size(), 2) << "the collector, a process from the future and one without start are left out";
    EXPECT_EQ(m.processes[0].command, QStringLiteral("my|odd|name"));
    EXPECT_DOUBLE_EQ(m.processes[0].cpuPercent, 100.0 / 100.0 * 100.0);
    EXPECT_NEAR(m.processes[0].memPercent, 163840000.0 / 1024 / 16000000 * 100, 1e-9);
    EXPECT_EQ(m.processes[1].pid, 100);
    EXPECT_NEAR(m.processes[1].cpuPercent, 50.0 / 3610.5 * 100.0, 1e-9);
    EXPECT_EQ(r.state.uptimeSeconds, 86430.5);
    EXPECT_TRUE(r.state.cpuRows.isEmpty());
}

TEST(MetricsParserWindowsTest, DmtfOffsetsAndClockEdges) {
    const DateTime digitsAsUtc = *parseDmtfDate(QStringLiteral("20231114120000"));
    EXPECT_EQ(parseDmtfDate(QStringLiteral("20231114120000.000000-300"))->microsecondsSinceEpoch(),
              digitsAsUtc.addSeconds(300 * 60).microsecondsSinceEpoch());
    EXPECT_EQ(parseDmtfDate(QStringLiteral(" 20231114120000.5+060 "))->microsecondsSinceEpoch(),
              digitsAsUtc.addSeconds(-3600).addMilliseconds(500).microsecondsSinceEpoch());
    EXPECT_FALSE(parseDmtfDate(QStringLiteral("2023-11-14")));
    EXPECT_FALSE(parseDmtfDate(QStringLiteral("20231114120000.1234567")));

    const QStringList later{QStringLiteral("LastBootUpTime|20231114130000.000000+000"),
                            QStringLiteral("LocalDateTime|20231114120000.000000+000")};
    EXPECT_FALSE(parseWindowsClock(&later, kLocalNow).uptimeMicros) << "boot after now (clock change)";
    const QStringList bootOnly{QStringLiteral("LastBootUpTime|20231114211320.000000+000")};
    const WindowsClock fallback = parseWindowsClock(&bootOnly, kLocalNow);
    EXPECT_EQ(fallback.uptimeMicros, 3600LL * 1'000'000) << "without LocalDateTime the local clock is the host's";
}

TEST(MetricsParserWindowsTest, ReadersSkipWhatTheyCannotRead) {
    const QStringList noTcp;
    EXPECT_FALSE(parseWindowsTcpEstablished(&noTcp)) << "no connection at all is absent, not 0";
    const QStringList loopback{QStringLiteral("LOOPBACK pseudo|5|5"), QStringLiteral("x|y|1")};
    EXPECT_FALSE(parseWindowsNet(&loopback));
    const QStringList battery{QStringLiteral("90|12")};
    EXPECT_FALSE(parseWindowsBattery(&battery)->charging);
    const QStringList discharging{QStringLiteral("90|1")};
    EXPECT_EQ(parseWindowsBattery(&discharging)->charging, false);
    const QStringList header{QStringLiteral(" USERNAME              SESSIONNAME        ID  STATE")};
    EXPECT_TRUE(parseWindowsUsers(&header).isEmpty());
    const QStringList mem{QStringLiteral("FreePhysicalMemory|5")};
    EXPECT_FALSE(parseWindowsMemory(&mem));
    const QStringList ps{QStringLiteral("1|1|1|2023-11-14T20:00:00Z|x")};
    EXPECT_TRUE(parseWindowsProcesses(&ps, std::nullopt, std::nullopt, kLocalNow).isEmpty())
        << "without a memory total there is no process list";
}

}  // namespace
}  // namespace qo
