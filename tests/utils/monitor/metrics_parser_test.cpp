// The collector's blocks as the parser reads them: sections, the Linux counters between two blocks,
// the macOS variants, the POSIX detail sections and the number readers, over small hand-written
// blocks in the tools' own output formats.

#include "utils/monitor/metrics_parser.h"
#include "utils/monitor/metrics_parser_internal.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qo {
namespace {

using namespace metrics_detail;

const DateTime kT0 = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, false);

// A block from (section, lines) pairs, begin and end markers around them, lines joined by `eol`.
QString block(std::initializer_list<std::pair<const char *, QStringList>> sections,
              const QString &eol = QStringLiteral("\n")) {
    QStringList lines{QStringLiteral("===QO-BEGIN===")};
    for (const auto &[name, body] : sections) {
        lines << QStringLiteral("===QO:%1===").arg(QLatin1String(name));
        lines << body;
    }
    lines << QStringLiteral("===QO-END===");
    return lines.join(eol) + eol;
}

QStringList L(std::initializer_list<const char *> lines) {
    QStringList out;
    for (const char *l : lines) out << QString::fromUtf8(l);
    return out;
}

// A Linux host at two moments two seconds apart (uptime 1000 → 1002).
QString linuxBlock(const char *aggregate, std::initializer_list<const char *> cores, const char *uptime,
                   const char *eth0, const QString &eol = QStringLiteral("\n")) {
    QStringList stat{QString::fromLatin1(aggregate)};
    for (const char *c : cores) stat << QString::fromLatin1(c);
    stat << QStringLiteral("intr 12345 0 0") << QStringLiteral("ctxt 999");
    return block({{"self", L({"4242"})},
                  {"os", L({"Linux"})},
                  {"stat", stat},
                  {"mem", L({"MemTotal:       16000000 kB", "MemFree:         1000000 kB",
                             "MemAvailable:    4000000 kB", "Buffers:          100000 kB", "Cached:          2000000 kB",
                             "SwapTotal:       2000000 kB", "SwapFree:        1500000 kB"})},
                  {"load", L({"0.52 0.58 0.59 1/389 12345", "8"})},
                  {"uptime", L({uptime})},
                  {"net", L({"Inter-|   Receive                                                |  Transmit",
                             " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets",
                             "    lo: 999999 10 0 0 0 0 0 0 999999 10 0 0 0 0 0 0", eth0,
                             "docker0: 1000 1 0 0 0 0 0 0 500 1 0 0 0 0 0 0"})},
                  {"df", L({"Filesystem     1024-blocks      Used Available Capacity Mounted on",
                            "/dev/sda1        100000000  40000000  60000000      40% /",
                            "/dev/sda2           500000    100000    400000      20% /boot"})},
                  {"temp", L({"45000", "200000", "0"})},
                  {"batt", L({"87", "Discharging"})},
                  {"tcp", L({"Recv-Q Send-Q Local Address:Port Peer Address:Port Process",
                             "0      0      10.0.0.5:22      10.0.0.9:51000", "0      0      10.0.0.5:22      10.0.0.9:51000",
                             "0      0      [::1]:5432       [::1]:40000"})},
                  {"who", L({"alice    pts/0        2026-12-18 10:00 (10.0.0.9)", "bob      tty1         2026-12-18 09:00",
                             "reboot   system boot  2026-12-18 08:00"})},
                  {"ps", L({"    PID    PPID %CPU %MEM COMMAND", "   4242       1  0.0  0.0 sh",
                            "   4250    4242 99.0  0.1 ps", "   4251    4242  1.0  0.0 head", "   1000       1 55.5  3.2 java",
                            "   1001       1 12.0  1.5 Web Content", "   1002    1000  4.0  0.5 worker"})}},
                 eol);
}

QString firstLinux(const QString &eol = QStringLiteral("\n")) {
    return linuxBlock("cpu  100 0 100 700 100 0 0 0 0 0", {"cpu0 50 0 50 350 50 0 0 0", "cpu1 50 0 50 350 50 0 0 0"},
                      "1000.00 3900.00", "  eth0: 1000000 100 0 0 0 0 0 0 2000000 100 0 0 0 0 0 0", eol);
}

QString secondLinux(const QString &eol = QStringLiteral("\n")) {
    // Aggregate: +200 busy of +400 in total (idle +150, iowait +50) → 50 %; core 0 → 75 %, core 1 → 25 %.
    return linuxBlock("cpu  200 0 200 850 150 0 0 0 7 7", {"cpu0 125 0 125 400 50 0 0 0", "cpu1 75 0 75 450 100 0 0 0"},
                      "1002.00 3903.00", "  eth0: 1100000 100 0 0 0 0 0 0 2050000 100 0 0 0 0 0 0", eol);
}

TEST(MetricsParserTest, TheFirstLinuxBlockOnlyPrimesTheSecondGivesEveryFigure) {
    const ParseResult first = parseMetricsBlock(firstLinux(), std::nullopt, kT0);
    EXPECT_FALSE(first.metrics);
    ASSERT_EQ(first.state.cpuRows.size(), 3);
    EXPECT_EQ(first.state.cpuRows[0].size(), 10);
    EXPECT_EQ(first.state.rxBytes, 1001000);
    EXPECT_EQ(first.state.txBytes, 2000500);
    EXPECT_EQ(first.state.uptimeSeconds, 1000.0);

    const ParseResult second = parseMetricsBlock(secondLinux(), first.state, kT0.addSeconds(30));
    ASSERT_TRUE(second.metrics);
    const HostMetrics &m = *second.metrics;
    EXPECT_DOUBLE_EQ(*m.cpuPercent, 50.0);
    EXPECT_EQ(m.perCorePercent, (QList<double>{75.0, 25.0}));
    EXPECT_EQ(m.memTotalKb, 16000000);
    EXPECT_EQ(m.memUsedKb, 12000000);
    EXPECT_DOUBLE_EQ(*m.memPercent(), 75.0);
    EXPECT_EQ(m.swapTotalKb, 2000000);
    EXPECT_EQ(m.swapUsedKb, 500000);
    EXPECT_EQ(m.diskTotalKb, 100000000);
    EXPECT_EQ(m.diskUsedKb, 40000000);
    EXPECT_DOUBLE_EQ(*m.diskPercent(), 40.0);
    EXPECT_EQ(m.load1, 0.52);
    EXPECT_EQ(m.load5, 0.58);
    EXPECT_EQ(m.load15, 0.59);
    EXPECT_EQ(m.cpuCount, 8) << "the load section's count wins over the rows";
    EXPECT_EQ(m.uptime, std::chrono::milliseconds(1002000));
    // The elapsed time is the uptime difference (2 s), not the 30 s of the wall clock.
    EXPECT_EQ(m.rxBytesPerSec, 50000);
    EXPECT_EQ(m.txBytesPerSec, 25000);
    EXPECT_EQ(m.temperatureC, 45.0) << "200 °C and 0 are ignored";
    EXPECT_EQ(m.batteryPercent, 87);
    EXPECT_EQ(m.batteryCharging, false);
    EXPECT_EQ(m.tcpEstablished, 2) << "the same connection printed twice counts once";
    EXPECT_EQ(m.users, (QList<LoggedInUser>{{QStringLiteral("alice"), QStringLiteral("pts/0")},
                                            {QStringLiteral("bob"), QStringLiteral("tty1")}}));
    ASSERT_EQ(m.processes.size(), 3) << "the collector's shell, its ps and head are left out";
    EXPECT_EQ(m.processes[0], (ProcessInfo{1000, 55.5, 3.2, QStringLiteral("java")}));
    EXPECT_EQ(m.processes[1].command, QStringLiteral("Web Content"));
    EXPECT_EQ(m.processes[2].pid, 1002) << "a child of another process stays";
}

TEST(MetricsParserTest, CrLfBlocksReadTheSameAsLfBlocks) {
    const QString crlf = QStringLiteral("\r\n");
    const ParseResult lf = parseMetricsBlock(secondLinux(), parseMetricsBlock(firstLinux(), std::nullopt, kT0).state, kT0);
    const ParseResult cr =
        parseMetricsBlock(secondLinux(crlf), parseMetricsBlock(firstLinux(crlf), std::nullopt, kT0).state, kT0);
    ASSERT_TRUE(cr.metrics);
    EXPECT_EQ(*cr.metrics, *lf.metrics);
}

TEST(MetricsParserTest, ABlockWithoutUsableSectionsStillGivesAnEmptySampleAfterTheFirst) {
    const ParseResult first = parseMetricsBlock(QStringLiteral("===QO-BEGIN===\ngarbage\n===QO-END==="), std::nullopt, kT0);
    EXPECT_FALSE(first.metrics);
    const ParseResult second = parseMetricsBlock(QStringLiteral("===QO-BEGIN===\n===QO-END==="), first.state, kT0);
    ASSERT_TRUE(second.metrics);
    EXPECT_EQ(*second.metrics, HostMetrics{});
}

TEST(MetricsParserTest, SectionsAreCutAtHeadersAndMarkers) {
    const Sections s = splitSections(QStringLiteral(
        "junk before\r\n===QO-BEGIN===\n===QO:os===\r\n  Linux \r\n===QO:a===\nx\n===QO:b===\ny\n"
        "===QO:a===\nz\n===QO:===\n===QO:====\nw\n  ===QO-END===  \nafter\n"));
    EXPECT_EQ(s.value(QStringLiteral("os")), QStringList{QStringLiteral("  Linux ")}) << "lines are kept untrimmed";
    EXPECT_EQ(s.value(QStringLiteral("a")), (QStringList{QStringLiteral("x"), QStringLiteral("z"), QStringLiteral("===QO:===")}))
        << "a repeated header continues its list; the marker parts with nothing between them are data";
    EXPECT_EQ(s.value(QStringLiteral("b")), QStringList{QStringLiteral("y")});
    EXPECT_EQ(s.value(QStringLiteral("=")), QStringList{QStringLiteral("w")});
    EXPECT_FALSE(s.contains(QStringLiteral("after")));
}

TEST(MetricsParserTest, LinuxCpuRowsFollowTheirRules) {
    const QStringList stat = L({"cpu  1 2 3 4 5 6 7 8 9 10", "cpu0 1 2 3", "cpu1 1 2 3 4 x 6", "cpux 1 2 3 4",
                                "cpu 9 9 9 9", "intr 1 2 3 4"});
    const QList<QList<qint64>> rows = parseProcStat(&stat);
    ASSERT_EQ(rows.size(), 2) << "a 3-number row and a second aggregate are dropped";
    EXPECT_EQ(rows[0].size(), 10);
    EXPECT_EQ(rows[1], (QList<qint64>{1, 2, 3, 4}));
    const QStringList coresOnly = L({"cpu0 1 2 3 4", "cpu1 1 2 3 4"});
    EXPECT_TRUE(parseProcStat(&coresOnly).isEmpty()) << "no aggregate row, no rows";

    const QList<QList<qint64>> a{{100, 0, 100, 700}, {50, 0, 50, 350}, {50, 0, 50, 350}};
    const QList<QList<qint64>> b{{200, 0, 200, 800}, {100, 0, 100, 400}, {40, 0, 100, 400}};
    const auto reset = cpuFromJiffies(a, b);
    ASSERT_TRUE(reset);
    EXPECT_DOUBLE_EQ(*reset->busy, 200.0 / 300.0 * 100.0);
    EXPECT_FALSE(reset->perCore) << "one core going backwards drops the whole per-core list";
    const auto offline = cpuFromJiffies(a, {{200, 0, 200, 800}, {100, 0, 100, 400}});
    ASSERT_TRUE(offline);
    EXPECT_FALSE(offline->perCore) << "a core went offline";
    const auto same = cpuFromJiffies(a, a);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same->busy, 0.0);
    EXPECT_FALSE(cpuFromJiffies(a, {{50, 0, 100, 800}})) << "a counter reset gives no figure";
}

TEST(MetricsParserTest, CountersNear2To63StayExactOrGiveNoFigure) {
    const qint64 big = std::numeric_limits<qint64>::max() - 1000;
    // Differences of 400 near 9.2e18 vanish in a double; in integers they are exact.
    const auto cpu = cpuFromJiffies({{big - 400, 0, 0, big - 800}}, {{big - 200, 0, 0, big - 600}});
    ASSERT_TRUE(cpu);
    EXPECT_DOUBLE_EQ(*cpu->busy, 50.0);
    // A row whose total would overflow gives no figure rather than a wrapped one.
    EXPECT_FALSE(cpuFromJiffies({{0, 0, 0, 0}}, {{big, big, 0, 0}}));

    EXPECT_EQ(parseInt(QStringLiteral("9223372036854775807")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(parseInt(QStringLiteral("-9223372036854775808")), std::numeric_limits<qint64>::min());
    EXPECT_FALSE(parseInt(QStringLiteral("9223372036854775808"))) << "a longer token is no integer";
    EXPECT_FALSE(parseInt(QStringLiteral("123456789012345678901234567890")));

    const QStringList net = L({"eth0: 9223372036854775000 0 0 0 0 0 0 0 9223372036854775000 0 0 0 0 0 0 0",
                               "eth1: 1000 0 0 0 0 0 0 0 1000 0 0 0 0 0 0 0"});
    EXPECT_FALSE(parseProcNetDev(&net)) << "a sum past 2^63 is no figure";

    MetricsSnapshotState oldState{{}, big - 2'000'000, big - 4'000'000, 100.0, kT0};
    MetricsSnapshotState newState{{}, big, big, 102.0, kT0};
    const auto rate = netRate(oldState, newState, elapsedSeconds(oldState, newState));
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->rx, 1'000'000);
    EXPECT_EQ(rate->tx, 2'000'000);
    oldState.rxBytes = std::numeric_limits<qint64>::min();
    EXPECT_FALSE(netRate(oldState, newState, 2.0)) << "a difference past 2^63 is no figure";
}

TEST(MetricsParserTest, MemoryLoadUptimeAndDiskReaders) {
    const QStringList noAvailable = L({"MemTotal: 1000 kB", "MemFree: 200 kB", "Buffers: 900 kB", "Cached: 100 kB", "Odd: x"});
    const auto clamped = parseProcMeminfo(&noAvailable);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->used, 0) << "free + buffers + cached above the total is clamped";
    EXPECT_FALSE(clamped->swapUsed);
    const QStringList plain = L({"MemTotal: 1000 kB", "MemFree: 200 kB"});
    EXPECT_EQ(parseProcMeminfo(&plain)->used, 800);
    const QStringList none = L({"nothing here"});
    EXPECT_FALSE(parseProcMeminfo(&none));

    const QStringList rowsOnly = L({"0.52 0.58 0.59 1/389 12345"});
    const auto load = parseLoadAverage(&rowsOnly);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->load1, 0.52);
    EXPECT_FALSE(load->cpuCount);
    const QString noCount = block({{"os", L({"Linux"})},
                                   {"stat", L({"cpu 1 1 1 1", "cpu0 1 1 1 1", "cpu1 1 1 1 1", "cpu2 1 1 1 1", "cpu3 1 1 1 1"})},
                                   {"load", rowsOnly}});
    const auto counted = parseMetricsBlock(noCount, parseMetricsBlock(noCount, std::nullopt, kT0).state, kT0.addSeconds(1));
    EXPECT_EQ(counted.metrics->cpuCount, 4) << "without a count line the core rows count";
    const QStringList mac = L({"{ 1.23 1.45 1.67 }", "10"});
    EXPECT_EQ(parseLoadAverage(&mac)->load15, 1.67);
    EXPECT_EQ(parseLoadAverage(&mac)->cpuCount, 10);
    const QStringList junk = L({"a b c", "1 2"});
    EXPECT_FALSE(parseLoadAverage(&junk));

    const QStringList up = L({"", "350735.47 234388.90"});
    EXPECT_EQ(parseProcUptimeSeconds(&up), 350735.47);
    const QStringList notUp = L({"up 3 days"});
    EXPECT_FALSE(parseProcUptimeSeconds(&notUp));

    const QStringList df = L({"Filesystem 1024-blocks Used Available Capacity Mounted on",
                              "/dev/sda2 500000 100000 400000 20% /boot", "My Disk Image 2000 1500 -50 100% /"});
    const auto disk = parseDfRoot(&df);
    ASSERT_TRUE(disk) << "a name with blanks and a negative available column still match";
    EXPECT_EQ(disk->total, 2000);
    EXPECT_EQ(disk->used, 1500);
    const QStringList noRoot = L({"/dev/sda2 500000 100000 400000 20% /boot"});
    EXPECT_FALSE(parseDfRoot(&noRoot));
}

TEST(MetricsParserTest, EqualUptimesGiveNoNetworkRateThoughTheWallClockMoved) {
    MetricsSnapshotState a{{}, 1000, 1000, 50.0, kT0};
    MetricsSnapshotState b{{}, 2000, 2000, 50.0, kT0.addSeconds(10)};
    EXPECT_FALSE(elapsedSeconds(a, b));
    EXPECT_FALSE(netRate(a, b, elapsedSeconds(a, b)));
    a.uptimeSeconds.reset();
    EXPECT_EQ(elapsedSeconds(a, b), 10.0) << "without uptimes the wall clock counts";
    EXPECT_FALSE(elapsedSeconds(b, b));
}

TEST(MetricsParserTest, LocaleNumbersAndIntegers) {
    const struct {
        const char *text;
        std::optional<double> value;
    } cases[] = {
        {"1.234.567", 1234567},   {"1,5", 1.5},       {"1,234", 1.234},     {"1,234.5", 1234.5}, {"1.234,5", 1234.5},
        {"1\u00a0234,5", 1234.5}, {"1\u202f234", 1234}, {"-3.5", -3.5},      {"+7", 7},          {"12%", std::nullopt},
        {"", std::nullopt},       {" ", std::nullopt}, {".5", std::nullopt}, {"1.2,3,4", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(localeNumber(QString::fromUtf8(c.text)), c.value) << c.text;
    }
    EXPECT_EQ(localeInt(QStringLiteral("2,5")), 3) << "halves away from zero";
    EXPECT_EQ(localeInt(QStringLiteral("-2,5")), -3);
    EXPECT_FALSE(localeInt(QStringLiteral("99999999999999999999999")));
}

TEST(MetricsParserTest, EndpointKeysJoinColonAndDotNotation) {
    const struct {
        const char *text;
        const char *key;
    } cases[] = {
        {"10.0.0.5:22", "10.0.0.5|22"}, {"10.0.0.5.22", "10.0.0.5|22"}, {"[::1]:5432", "[::1]|5432"},
        {"FE80::1.443", "fe80::1|443"}, {"*.*", "*|*"},                 {"*:*", "*|*"},
        {"host", "host"},               {"a:b", "a:b"},
    };
    for (const auto &c : cases) EXPECT_EQ(tcpEndpointKey(QString::fromLatin1(c.text)), QString::fromLatin1(c.key)) << c.text;
}

TEST(MetricsParserTest, MacOsBlocksReadTopVmStatSysctlAndUptime) {
    const QString mac = block(
        {{"self", L({"77"})},
         {"os", L({"Darwin"})},
         {"stat", L({"CPU usage: 5.0% user, 10.0% sys, 85.0% idle", "CPU usage: 17,5% user, 10.0% sys, 72,5% idle"})},
         {"mem", L({"Mach Virtual Memory Statistics: (page size of 16384 bytes)", "Pages free:      1000.",
                    "Pages active:    2000.", "Pages inactive:  500.", "Pages wired down: 1000.",
                    "Pages occupied by compressor: 1000.", "17179869184",
                    "total = 2048.00M  used = 1024.50M  free = 1023.50M  (encrypted)"})},
         {"load", L({"{ 1.50 1.20 1.00 }", "8"})},
         {"uptime", L({"10:00  up 2 days, 3:04, 2 users, load averages: 1.50 1.20 1.00"})},
         {"df", L({"/dev/disk3s1s1 500000000 250000000 250000000 50% /"})},
         {"batt", L({"Now drawing from 'AC Power'", " -InternalBattery-0 (id=123)	80%; charged; 0:00 remaining present: true"})},
         {"tcp", L({"Active Internet connections", "Proto Recv-Q Send-Q  Local Address          Foreign Address        (state)",
                    "tcp4       0      0  10.0.0.5.22            10.0.0.9.51000         ESTABLISHED",
                    "tcp4       0      0  10.0.0.5:22            10.0.0.9:51000         ESTABLISHED",
                    "tcp4       0      0  10.0.0.5.80            10.0.0.9.51001         TIME_WAIT"})},
         {"ps", QStringList()}});
    const ParseResult first = parseMetricsBlock(mac, std::nullopt, kT0);
    EXPECT_FALSE(first.metrics) << "a macOS block primes too";
    EXPECT_TRUE(first.state.cpuRows.isEmpty());
    const ParseResult second = parseMetricsBlock(mac, first.state, kT0.addSeconds(2));
    ASSERT_TRUE(second.metrics);
    const HostMetrics &m = *second.metrics;
    EXPECT_DOUBLE_EQ(*m.cpuPercent, 27.5);
    EXPECT_FALSE(m.perCorePercent);
    EXPECT_EQ(m.memTotalKb, 16777216);
    EXPECT_EQ(m.memUsedKb, 16384LL * 4000 / 1024);
    EXPECT_EQ(m.swapTotalKb, 2097152);
    EXPECT_EQ(m.swapUsedKb, 1049088);
    EXPECT_EQ(m.uptime, std::chrono::milliseconds((2 * 86400 + 3 * 3600 + 4 * 60) * 1000LL));
    EXPECT_EQ(m.cpuCount, 8);
    EXPECT_DOUBLE_EQ(*m.diskPercent(), 50.0);
    EXPECT_FALSE(m.rxBytesPerSec);
    EXPECT_EQ(m.batteryPercent, 80);
    EXPECT_EQ(m.batteryCharging, true);
    EXPECT_EQ(m.tcpEstablished, 1) << "dot and colon notation are one connection; TIME_WAIT is not counted";
    EXPECT_TRUE(m.processes.isEmpty());
}

TEST(MetricsParserTest, MacOsReadersEdges) {
    const QStringList oneSample = L({"CPU usage: 5.0% user, 10.0% sys, 85.0% idle"});
    EXPECT_FALSE(parseBsdCpu(&oneSample)) << "the since-boot sample alone is no figure";
    const QStringList overIdle = L({"CPU usage: 1% user, 1% sys, 100% idle", "CPU usage: 0% user, 0% sys, 120.5% idle"});
    EXPECT_EQ(parseBsdCpu(&overIdle)->busy, 0.0);

    const QStringList noPageSize = L({"Pages active: 100.", "8589934592"});
    const auto physicalOnly = parseBsdMemory(&noPageSize);
    ASSERT_TRUE(physicalOnly);
    EXPECT_EQ(physicalOnly->total, 8388608);
    EXPECT_FALSE(physicalOnly->used);
    const QStringList bytes = L({"total = 2097152  used = 1048576  free = 0"});
    EXPECT_EQ(parseBsdMemory(&bytes)->swapTotal, 2048) << "no unit letter: bytes";

    const struct {
        const char *line;
        std::optional<double> seconds;
    } uptimes[] = {
        {"10:00  up 2 days, 3:04, 2 users, load averages: 1 1 1", 2 * 86400 + 3 * 3600 + 4 * 60},
        {"10:00  up 5 mins, 1 user, load averages: 1 1 1", 300},
        {"up 1 day, 2 hrs, 3 users", 86400 + 2 * 3600},
        {"10:00 load averages only", std::nullopt},
    };
    for (const auto &u : uptimes) {
        const QStringList lines{QString::fromLatin1(u.line)};
        EXPECT_EQ(parseBsdUptimeSeconds(&lines), u.seconds) << u.line;
    }
}

TEST(MetricsParserTest, BatteryReadersTable) {
    const struct {
        QStringList lines;
        std::optional<qint64> percent;
        std::optional<bool> charging;
    } cases[] = {
        {L({"250", "87", "Charging"}), 87, true},
        {L({"55", "Unknown"}), 55, std::nullopt},
        {L({"Now drawing from 'AC Power'", "-InternalBattery-0 64%; AC attached; not charging present: true"}), 64, false},
        {L({"-InternalBattery-0 1234%", "Now drawing from 'Battery Power'; 40%"}), 40, false},
        {L({"Full", "100"}), 100, true},
        {L({"Discharging"}), std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto b = parsePosixBattery(&c.lines);
        EXPECT_EQ(b ? std::optional(b->percent) : std::nullopt, c.percent) << c.lines.join(u'|').toStdString();
        if (b) EXPECT_EQ(b->charging, c.charging) << c.lines.join(u'|').toStdString();
    }
}

TEST(MetricsParserTest, ConnectionUserAndProcessReaders) {
    const QStringList headerOnly = L({"Recv-Q Send-Q Local Address:Port Peer Address:Port"});
    EXPECT_EQ(parsePosixTcpEstablished(&headerOnly), 0);
    const QStringList empty;
    EXPECT_FALSE(parsePosixTcpEstablished(&empty));
    const QStringList rows = L({"ESTAB 0 0 10.0.0.1:22 10.0.0.2:5000", "tcp 0 0 10.0.0.1:80 10.0.0.3:6000 TIME_WAIT",
                                "tcp6 0 0 ::1:80 ::1:7000 ESTABLISHED", "short line"});
    EXPECT_EQ(parsePosixTcpEstablished(&rows), 2);
    EXPECT_FALSE(parsePosixTcpEstablished(nullptr));

    const QStringList who = L({"run-level 5 2026-12-18", "alice pts/0 x", "alice pts/1 y", "lonely"});
    EXPECT_EQ(parseWho(&who).size(), 2) << "one entry per terminal; run levels and lone tokens are not users";

    QStringList many{QStringLiteral("PID PPID %CPU %MEM COMMAND")};
    for (int i = 0; i < 24; ++i) many << QStringLiteral("%1 1 %2 0.1 proc%1").arg(100 + i).arg(50 - i);
    many << QStringLiteral("900 1 0.0 0.0 sh") << QStringLiteral("901 900 0.0 0.0 ps");
    EXPECT_EQ(parsePs(&many, 900).size(), 20) << "cut to 20";
    const QStringList fourColumns = L({"PID %CPU %MEM COMMAND", "10 1,5 0.3 my tool", "11 x 0 bad"});
    const auto four = parsePs(&fourColumns, std::nullopt);
    ASSERT_EQ(four.size(), 1);
    EXPECT_EQ(four[0], (ProcessInfo{10, 1.5, 0.3, QStringLiteral("my tool")}));
    const QStringList collector = L({"900 1 0.0 0.0 sh", "901 900 0.0 0.0 ps", "902 901 0.0 0.0 grandchild"});
    EXPECT_TRUE(parsePs(&collector, 900).isEmpty()) << "the collector's whole tree at any depth";
    EXPECT_EQ(parsePs(&collector, std::nullopt).size(), 3) << "without its id nothing is excluded";
}

}  // namespace
}  // namespace qo
