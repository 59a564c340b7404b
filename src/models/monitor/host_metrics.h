#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>

namespace qo {

// One process of a host's busiest-first list.
struct ProcessInfo {
    qint64 pid = 0;
    // Percent of one CPU, so above 100 on a busy multi-core host.
    double cpuPercent = 0;
    // Share of physical memory, percent.
    double memPercent = 0;
    // The process name; may hold blanks or "|".
    QString command;

    bool operator==(const ProcessInfo &) const = default;
};

// One logged-in user: the terminal line on POSIX hosts, the session name on Windows.
struct LoggedInUser {
    QString name;
    std::optional<QString> terminal;

    bool operator==(const LoggedInUser &) const = default;
};

// One sample of one host, as the collector's parser reads it from a block. Every figure is optional:
// absent when the host did not report it or it could not be read. A sample carries no time of its own;
// whoever receives it stamps it. Sizes are KiB, rates bytes per second, shares percent (0 to 100).
struct HostMetrics {
    std::optional<double> cpuPercent;
    std::optional<QList<double>> perCorePercent;
    std::optional<qint64> memTotalKb;
    std::optional<qint64> memUsedKb;
    std::optional<qint64> swapTotalKb;
    std::optional<qint64> swapUsedKb;
    std::optional<qint64> diskTotalKb;
    std::optional<qint64> diskUsedKb;
    std::optional<double> load1;
    std::optional<double> load5;
    std::optional<double> load15;
    std::optional<qint64> cpuCount;
    std::optional<std::chrono::milliseconds> uptime;
    std::optional<qint64> rxBytesPerSec;
    std::optional<qint64> txBytesPerSec;
    // Busiest first, at most 20; empty when not asked for or not available.
    QList<ProcessInfo> processes;
    // The hottest reading, between 1 and 150 °C.
    std::optional<double> temperatureC;
    std::optional<qint64> batteryPercent;
    // Charging, full or on external power: true; discharging or not charging: false.
    std::optional<bool> batteryCharging;
    // Distinct established TCP connections.
    std::optional<qint64> tcpEstablished;
    QList<LoggedInUser> users;

    // Used over total in percent; absent unless both are known and the total is above 0.
    std::optional<double> memPercent() const { return percentOf(memUsedKb, memTotalKb); }
    std::optional<double> swapPercent() const { return percentOf(swapUsedKb, swapTotalKb); }
    std::optional<double> diskPercent() const { return percentOf(diskUsedKb, diskTotalKb); }

    bool operator==(const HostMetrics &) const = default;

private:
    static std::optional<double> percentOf(std::optional<qint64> used, std::optional<qint64> total) {
        if (!used || !total || *total <= 0) return std::nullopt;
        return static_cast<double>(*used) / static_cast<double>(*total) * 100.0;
    }
};

// A sample as the monitor hands it on: shared and never changed, so that a store can tell the very same
// sample offered twice from a new one with equal figures.
using HostSample = std::shared_ptr<const HostMetrics>;

}  // namespace qo
