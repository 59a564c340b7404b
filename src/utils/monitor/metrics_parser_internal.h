#pragma once

// The pieces of the collector parser, for its own files and its tests. Every reader takes a
// section's lines, or nullptr when the block did not print that section, and never throws.

#include "utils/monitor/metrics_parser.h"

#include <QHash>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace qo::metrics_detail {

using Sections = QHash<QString, QStringList>;
using Lines = const QStringList *;

struct CpuUsage {
    std::optional<double> busy;
    std::optional<QList<double>> perCore;
};
struct MemoryUsage {
    std::optional<qint64> total;
    std::optional<qint64> used;
    std::optional<qint64> swapTotal;
    std::optional<qint64> swapUsed;
};
struct LoadAverage {
    std::optional<double> load1;
    std::optional<double> load5;
    std::optional<double> load15;
    std::optional<qint64> cpuCount;
};
struct NetTotals {
    qint64 rx = 0;
    qint64 tx = 0;
};
struct NetRate {
    qint64 rx = 0;
    qint64 tx = 0;
};
struct DiskUsage {
    qint64 total = 0;
    qint64 used = 0;
};
struct Battery {
    qint64 percent = 0;
    std::optional<bool> charging;
};
struct WindowsClock {
    DateTime now;
    std::optional<qint64> uptimeMicros;
};

// Text helpers.
QList<QStringView> splitWhitespace(QStringView text);
// A whole signed 64-bit integer: an optional sign and decimal digits; a longer number is none.
std::optional<qint64> parseInt(QStringView text);
// A plain decimal number ("0.52", "-3", "1e3"); none when it is not finite.
std::optional<double> parseDouble(QStringView text);

Sections splitSections(const QString &block);
std::optional<QString> firstNonEmpty(Lines lines);
std::optional<double> localeNumber(QStringView text);
std::optional<qint64> localeInt(QStringView text);
std::optional<qint64> parseSelfPid(Lines lines);
std::optional<double> hottestCelsius(Lines lines, const std::function<double(qint64)> &convert);
QString tcpEndpointKey(QStringView text);
// The keys of both endpoints of one connection, separated by a blank.
QString tcpConnectionKey(QStringView local, QStringView peer);

// Linux.
QList<QList<qint64>> parseProcStat(Lines lines);
std::optional<CpuUsage> cpuFromJiffies(const QList<QList<qint64>> &oldRows, const QList<QList<qint64>> &newRows);
std::optional<MemoryUsage> parseProcMeminfo(Lines lines);
std::optional<LoadAverage> parseLoadAverage(Lines lines);
std::optional<double> parseProcUptimeSeconds(Lines lines);
std::optional<NetTotals> parseProcNetDev(Lines lines);
std::optional<double> elapsedSeconds(const MetricsSnapshotState &oldState, const MetricsSnapshotState &newState);
std::optional<NetRate> netRate(const MetricsSnapshotState &oldState, const MetricsSnapshotState &newState,
                               std::optional<double> elapsed);
std::optional<DiskUsage> parseDfRoot(Lines lines);

// macOS.
std::optional<CpuUsage> parseBsdCpu(Lines lines);
std::optional<MemoryUsage> parseBsdMemory(Lines lines);
std::optional<double> parseBsdUptimeSeconds(Lines lines);

// POSIX detail sections.
std::optional<Battery> parsePosixBattery(Lines lines);
std::optional<qint64> parsePosixTcpEstablished(Lines lines);
QList<LoggedInUser> parseWho(Lines lines);
QList<ProcessInfo> parsePs(Lines lines, std::optional<qint64> selfPid);

// Windows.
ParseResult parseWindowsBlock(const Sections &sections, DateTime now);
std::optional<DateTime> parseDmtfDate(QStringView text);
WindowsClock parseWindowsClock(Lines lines, DateTime now);
std::optional<CpuUsage> parseWindowsCpu(Lines lines);
std::optional<MemoryUsage> parseWindowsMemory(Lines lines);
std::optional<DiskUsage> parseWindowsDisk(Lines lines);
std::optional<NetRate> parseWindowsNet(Lines lines);
std::optional<Battery> parseWindowsBattery(Lines lines);
std::optional<qint64> parseWindowsTcpEstablished(Lines lines);
QList<LoggedInUser> parseWindowsUsers(Lines lines);
QList<ProcessInfo> parseWindowsProcesses(Lines lines, std::optional<qint64> memTotalKb, std::optional<qint64> selfPid,
                                         DateTime hostNow);
double deciKelvinToC(qint64 reading);

// Checked 64-bit arithmetic: none when the result would not fit.
std::optional<qint64> checkedAdd(qint64 a, qint64 b);
std::optional<qint64> checkedSub(qint64 a, qint64 b);
// A double rounded to the nearest integer, halves away from zero; none outside the 64-bit range.
std::optional<qint64> roundToInt(double value);

}  // namespace qo::metrics_detail
