// The collector command: its exact POSIX and PowerShell forms, the refused interval, and the real
// POSIX collector run by /bin/sh on this machine, whose blocks the parser reads.

#include "services/monitor/metrics_command.h"

#include "utils/monitor/metrics_parser.h"

#include "support/qt_print.h"
#include "support/run_task.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace qo {
namespace {

QString sequence(bool processes) {
    QStringList s{QStringLiteral("echo \"===QO-BEGIN===\""),
                  QStringLiteral("echo \"===QO:self===\""),
                  QStringLiteral("echo $$"),
                  QStringLiteral("echo \"===QO:os===\""),
                  QStringLiteral("uname -s 2>/dev/null"),
                  QStringLiteral("echo \"===QO:stat===\""),
                  QStringLiteral("cat /proc/stat 2>/dev/null | head -40"),
                  QStringLiteral("top -l 2 -n 0 -s 1 2>/dev/null | head -40 | grep \"CPU usage\""),
                  QStringLiteral("echo \"===QO:mem===\""),
                  QStringLiteral("cat /proc/meminfo 2>/dev/null | head -20"),
                  QStringLiteral("vm_stat 2>/dev/null"),
                  QStringLiteral("sysctl -n hw.memsize vm.swapusage 2>/dev/null"),
                  QStringLiteral("echo \"===QO:load===\""),
                  QStringLiteral("cat /proc/loadavg 2>/dev/null"),
                  QStringLiteral("sysctl -n vm.loadavg hw.ncpu 2>/dev/null"),
                  QStringLiteral("nproc 2>/dev/null"),
                  QStringLiteral("echo \"===QO:uptime===\""),
                  QStringLiteral("cat /proc/uptime 2>/dev/null"),
                  QStringLiteral("uptime 2>/dev/null"),
                  QStringLiteral("echo \"===QO:net===\""),
                  QStringLiteral("cat /proc/net/dev 2>/dev/null"),
                  QStringLiteral("echo \"===QO:df===\""),
                  QStringLiteral("df -Pk 2>/dev/null"),
                  QStringLiteral("echo \"===QO:temp===\""),
                  QStringLiteral("cat /sys/class/thermal/thermal_zone*/temp 2>/dev/null"),
                  QStringLiteral("echo \"===QO:batt===\""),
                  QStringLiteral("cat /sys/class/power_supply/BAT*/capacity 2>/dev/null"),
                  QStringLiteral("cat /sys/class/power_supply/BAT*/status 2>/dev/null"),
                  QStringLiteral("pmset -g batt 2>/dev/null"),
                  QStringLiteral("echo \"===QO:tcp===\""),
                  QStringLiteral("ss -tn state established 2>/dev/null || netstat -tn 2>/dev/null || netstat -n -p tcp 2>/dev/null"),
                  QStringLiteral("echo \"===QO:who===\""),
                  QStringLiteral("who 2>/dev/null")};
    EXPECT_EQ(s.size(), 33);
    if (processes) {
        s << QStringLiteral("echo \"===QO:ps===\"")
          << QStringLiteral("ps -eo pid,ppid,pcpu,pmem,comm --sort=-pcpu 2>/dev/null | head -25");
    }
    s << QStringLiteral("echo \"===QO-END===\"");
    return s.join(QStringLiteral("; "));
}

TEST(MetricsCommandTest, ThePosixCommandRunsTheSequenceAtOnceAfterTwoSecondsAndEveryInterval) {
    for (const bool processes : {true, false}) {
        for (const RemoteOs os : {RemoteOs::posix, RemoteOs::unknown}) {
            const QString s = sequence(processes);
            const QString expected = QStringLiteral("sh -c 'export LC_ALL=C LANG=C; ") + s + QStringLiteral("; sleep 2; ") +
                                     s + QStringLiteral("; while true; do sleep 7; ") + s + QStringLiteral("; done'");
            const QString command = buildMetricsCommand(processes, 7, os);
            EXPECT_EQ(command, expected) << processes;
            EXPECT_EQ(command.count(s), 3);
            EXPECT_TRUE(command.endsWith(QStringLiteral("; done'")));
            EXPECT_EQ(command.contains(QStringLiteral("===QO:ps===")), processes);
            EXPECT_EQ(command.count(QLatin1Char('\'')), 2) << "the sequence holds no single quote";
        }
    }
}

QString decodeWindows(const QString &command) {
    const QString prefix = QStringLiteral("powershell -NoLogo -NonInteractive -EncodedCommand ");
    EXPECT_TRUE(command.startsWith(prefix));
    const QByteArray bytes = QByteArray::fromBase64(command.mid(prefix.size()).toLatin1());
    EXPECT_EQ(bytes.size() % 2, 0);
    QString script;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        script.append(QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8))));
    }
    return script;
}

TEST(MetricsCommandTest, TheWindowsCommandDecodesBackToTheScriptLines) {
    for (const bool processes : {true, false}) {
        const QString script = decodeWindows(buildMetricsCommand(processes, 30, RemoteOs::windows));
        const QStringList lines = script.split(QLatin1Char('\n'));
        ASSERT_GT(lines.size(), 20);
        EXPECT_EQ(lines.first(), QStringLiteral("$ErrorActionPreference = 'SilentlyContinue'"));
        EXPECT_EQ(lines[5], QStringLiteral("while ($true) {"));
        EXPECT_EQ(lines[6], QStringLiteral("  Write-Output '===QO-BEGIN==='"));
        EXPECT_EQ(lines[lines.size() - 3], QStringLiteral("  Write-Output '===QO-END==='"));
        EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("  Start-Sleep -Seconds 30"));
        EXPECT_EQ(lines.last(), QStringLiteral("}"));
        EXPECT_FALSE(script.endsWith(QLatin1Char('\n')));
        EXPECT_TRUE(lines.contains(QStringLiteral("  query user 2>$null | Select-Object -Skip 1")));
        EXPECT_EQ(lines.contains(QStringLiteral("  Write-Output '===QO:ps==='")), processes);
        EXPECT_FALSE(script.contains(QStringLiteral("===QO:load===")));
    }
}

TEST(MetricsCommandTest, AnIntervalOfZeroOrBelowIsRefusedOneIsAccepted) {
    for (const int interval : {0, -5}) {
        try {
            buildMetricsCommand(true, interval, RemoteOs::posix);
            ADD_FAILURE() << interval << " was accepted";
        } catch (const MetricsIntervalError &e) {
            EXPECT_EQ(e.argumentName(), QStringLiteral("intervalSeconds"));
            EXPECT_EQ(e.message(), QStringLiteral("El intervalo debe ser un entero positivo"));
            EXPECT_EQ(e.invalidValue(), interval);
        }
    }
    EXPECT_NO_THROW(buildMetricsCommand(false, 1, RemoteOs::windows));
}

// Three blocks of the real collector on this machine, with its processes.
QStringList collectBlocks(int count) {
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), buildMetricsCommand(true, 1, RemoteOs::posix)});
    QString out;
    test::waitUntil(
        [&] {
            out += QString::fromUtf8(sh.readAllStandardOutput());
            return out.count(QStringLiteral("===QO-END===")) >= count;
        },
        std::chrono::seconds(30));
    sh.kill();
    sh.waitForFinished();
    QStringList blocks;
    qsizetype from = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype begin = out.indexOf(QStringLiteral("===QO-BEGIN==="), from);
        const qsizetype end = out.indexOf(QStringLiteral("===QO-END==="), from);
        if (begin < 0 || end < 0) break;
        blocks << out.mid(begin, end + 12 - begin);
        from = end + 12;
    }
    return blocks;
}

TEST(MetricsCommandTest, TheRealCollectorsBlocksGiveEveryLinuxFigureAndNeverItsOwnProcesses) {
    const QStringList blocks = collectBlocks(3);
    ASSERT_EQ(blocks.size(), 3);
    const ParseResult first = parseMetricsBlock(blocks[0], std::nullopt);
    EXPECT_FALSE(first.metrics) << "the first block primes";
    std::optional<MetricsSnapshotState> state = first.state;
    for (int i = 1; i < 3; ++i) {
        const ParseResult r = parseMetricsBlock(blocks[i], state);
        state = r.state;
        ASSERT_TRUE(r.metrics) << i;
        const HostMetrics &m = *r.metrics;
        EXPECT_TRUE(m.cpuPercent && *m.cpuPercent >= 0 && *m.cpuPercent <= 100) << i;
        EXPECT_TRUE(m.perCorePercent || QThread::idealThreadCount() == 1) << i;
        EXPECT_TRUE(m.memPercent()) << i;
        EXPECT_TRUE(m.swapTotalKb) << i;
        EXPECT_TRUE(m.diskPercent()) << i;
        EXPECT_TRUE(m.load1 && m.load5 && m.load15) << i;
        EXPECT_TRUE(m.cpuCount && *m.cpuCount >= 1) << i;
        EXPECT_TRUE(m.uptime && m.uptime->count() > 0) << i;
        EXPECT_TRUE(m.rxBytesPerSec && m.txBytesPerSec) << i;
        EXPECT_TRUE(m.tcpEstablished) << i;
        EXPECT_FALSE(m.processes.isEmpty()) << i;
        // who may print nothing here (no login sessions), so users are not asserted.
        for (const ProcessInfo &p : m.processes) {
            EXPECT_NE(p.command, QStringLiteral("ps")) << "the collector's own ps was listed";
            EXPECT_NE(p.command, QStringLiteral("head")) << "the collector's own head was listed";
        }
    }
}

}  // namespace
}  // namespace qo
