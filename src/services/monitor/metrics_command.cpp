#include "services/monitor/metrics_command.h"

#include <QByteArray>
#include <QStringList>

namespace qo {

namespace {

QString posixEcho(const QString &marker) { return QStringLiteral("echo \"") + marker + QLatin1Char('"'); }

QString header(const char *name) { return QStringLiteral("===QO:") + QLatin1String(name) + QStringLiteral("==="); }

QString posixCommand(bool includeProcesses, int intervalSeconds) {
    // Every data command drops its error output, so a tool missing on this system prints nothing and
    // its section stays empty. None of them may hold a single quote: the whole sequence goes inside
    // the single-quoted argument of sh -c.
    QStringList s{
        posixEcho(QString::fromUtf16(metrics_markers::kBegin)),
        posixEcho(header("self")),
        QStringLiteral("echo $$"),
        posixEcho(header("os")),
        QStringLiteral("uname -s 2>/dev/null"),
        posixEcho(header("stat")),
        QStringLiteral("cat /proc/stat 2>/dev/null | head -40"),
        QStringLiteral("top -l 2 -n 0 -s 1 2>/dev/null | head -40 | grep \"CPU usage\""),
        posixEcho(header("mem")),
        QStringLiteral("cat /proc/meminfo 2>/dev/null | head -20"),
        QStringLiteral("vm_stat 2>/dev/null"),
        QStringLiteral("sysctl -n hw.memsize vm.swapusage 2>/dev/null"),
        posixEcho(header("load")),
        QStringLiteral("cat /proc/loadavg 2>/dev/null"),
        QStringLiteral("sysctl -n vm.loadavg hw.ncpu 2>/dev/null"),
        QStringLiteral("nproc 2>/dev/null"),
        posixEcho(header("uptime")),
        QStringLiteral("cat /proc/uptime 2>/dev/null"),
        QStringLiteral("uptime 2>/dev/null"),
        posixEcho(header("net")),
        QStringLiteral("cat /proc/net/dev 2>/dev/null"),
        posixEcho(header("df")),
        QStringLiteral("df -Pk 2>/dev/null"),
        posixEcho(header("temp")),
        QStringLiteral("cat /sys/class/thermal/thermal_zone*/temp 2>/dev/null"),
        posixEcho(header("batt")),
        QStringLiteral("cat /sys/class/power_supply/BAT*/capacity 2>/dev/null"),
        QStringLiteral("cat /sys/class/power_supply/BAT*/status 2>/dev/null"),
        QStringLiteral("pmset -g batt 2>/dev/null"),
        posixEcho(header("tcp")),
        QStringLiteral("ss -tn state established 2>/dev/null || netstat -tn 2>/dev/null || netstat -n -p tcp 2>/dev/null"),
        posixEcho(header("who")),
        QStringLiteral("who 2>/dev/null"),
    };
    if (includeProcesses) {
        s << posixEcho(header("ps"))
          << QStringLiteral("ps -eo pid,ppid,pcpu,pmem,comm --sort=-pcpu 2>/dev/null | head -25");
    }
    s << posixEcho(QString::fromUtf16(metrics_markers::kEnd));
    const QString sequence = s.join(QStringLiteral("; "));
    // The C locale makes every tool write "." as decimal separator and English words.
    return QStringLiteral("sh -c 'export LC_ALL=C LANG=C; ") + sequence + QStringLiteral("; sleep 2; ") + sequence +
           QStringLiteral("; while true; do sleep ") + QString::number(intervalSeconds) + QStringLiteral("; ") +
           sequence + QStringLiteral("; done'");
}

QString psWrite(const QString &marker) { return QStringLiteral("Write-Output '") + marker + QLatin1Char('\''); }

QString windowsCommand(bool includeProcesses, int intervalSeconds) {
    QStringList body{
        psWrite(QString::fromUtf16(metrics_markers::kBegin)),
        psWrite(header("self")),
        QStringLiteral("Write-Output $PID"),
        psWrite(header("os")),
        QStringLiteral("Write-Output 'Windows'"),
        QStringLiteral("$os = Get-WmiObject Win32_OperatingSystem"),
        psWrite(header("stat")),
        QStringLiteral("Get-WmiObject Win32_PerfFormattedData_PerfOS_Processor | ForEach-Object { $_.Name + '|' + "
                       "$_.PercentProcessorTime + '|' + $_.PercentUserTime + '|' + $_.PercentPrivilegedTime }"),
        psWrite(header("mem")),
        QStringLiteral("Write-Output ('TotalVisibleMemorySize|' + $os.TotalVisibleMemorySize)"),
        QStringLiteral("Write-Output ('FreePhysicalMemory|' + $os.FreePhysicalMemory)"),
        QStringLiteral("Write-Output ('SizeStoredInPagingFiles|' + $os.SizeStoredInPagingFiles)"),
        QStringLiteral("Write-Output ('FreeSpaceInPagingFiles|' + $os.FreeSpaceInPagingFiles)"),
        psWrite(header("uptime")),
        QStringLiteral("Write-Output ('LastBootUpTime|' + $os.LastBootUpTime)"),
        QStringLiteral("Write-Output ('LocalDateTime|' + $os.LocalDateTime)"),
        psWrite(header("net")),
        QStringLiteral("Get-WmiObject Win32_PerfFormattedData_Tcpip_NetworkInterface | ForEach-Object { $_.Name + '|' + "
                       "$_.BytesReceivedPersec + '|' + $_.BytesSentPersec }"),
        psWrite(header("df")),
        QStringLiteral("Get-WmiObject Win32_LogicalDisk | Where-Object { $_.DeviceID -eq $env:SystemDrive } | "
                       "ForEach-Object { $_.DeviceID + '|' + $_.Size + '|' + $_.FreeSpace }"),
        psWrite(header("temp")),
        QStringLiteral("Get-WmiObject -Namespace root/WMI MSAcpi_ThermalZoneTemperature | ForEach-Object { "
                       "$_.CurrentTemperature }"),
        psWrite(header("batt")),
        QStringLiteral("Get-WmiObject Win32_Battery | ForEach-Object { $_.EstimatedChargeRemaining.ToString() + '|' + "
                       "$_.BatteryStatus }"),
        psWrite(header("tcp")),
        QStringLiteral("Get-NetTCPConnection -State Established | ForEach-Object { $_.LocalAddress + ':' + "
                       "$_.LocalPort + '|' + $_.RemoteAddress + ':' + $_.RemotePort }"),
        psWrite(header("who")),
        QStringLiteral("query user 2>$null | Select-Object -Skip 1"),
    };
    if (includeProcesses) {
        body << psWrite(header("ps"))
             << QStringLiteral("Get-Process | Sort-Object CPU -Descending | Select-Object -First 25 | ForEach-Object { "
                               "$_.Id.ToString() + '|' + $_.CPU + '|' + $_.WorkingSet64 + '|' + "
                               "$_.StartTime.ToString('o') + '|' + $_.ProcessName }");
    }
    body << psWrite(QString::fromUtf16(metrics_markers::kEnd))
         << QStringLiteral("Start-Sleep -Seconds ") + QString::number(intervalSeconds);

    QStringList lines{
        QStringLiteral("$ErrorActionPreference = 'SilentlyContinue'"),
        QStringLiteral("$enc = New-Object System.Text.UTF8Encoding $false"),
        QStringLiteral("$OutputEncoding = $enc"),
        QStringLiteral("try { [Console]::OutputEncoding = $enc } catch { }"),
        QStringLiteral("[System.Threading.Thread]::CurrentThread.CurrentCulture = "
                       "[System.Globalization.CultureInfo]::InvariantCulture"),
        QStringLiteral("while ($true) {"),
    };
    for (const QString &line : body) lines << QStringLiteral("  ") + line;
    lines << QStringLiteral("}");
    const QString script = lines.join(QLatin1Char('\n'));

    // -EncodedCommand takes UTF-16LE without a byte-order mark, code unit by code unit.
    QByteArray utf16;
    utf16.reserve(script.size() * 2);
    for (QChar c : script) {
        const char16_t unit = c.unicode();
        utf16.append(static_cast<char>(unit & 0xff));
        utf16.append(static_cast<char>(unit >> 8));
    }
    return QStringLiteral("powershell -NoLogo -NonInteractive -EncodedCommand ") + QString::fromLatin1(utf16.toBase64());
}

}  // namespace

MetricsIntervalError::MetricsIntervalError(int value)
    : std::invalid_argument("Invalid argument (intervalSeconds): El intervalo debe ser un entero positivo: " +
                            std::to_string(value)),
      m_value(value) {}

QString buildMetricsCommand(bool includeProcesses, int intervalSeconds, RemoteOs os) {
    if (intervalSeconds <= 0) throw MetricsIntervalError(intervalSeconds);
    if (os == RemoteOs::windows) return windowsCommand(includeProcesses, intervalSeconds);
    return posixCommand(includeProcesses, intervalSeconds);
}

}  // namespace qo
