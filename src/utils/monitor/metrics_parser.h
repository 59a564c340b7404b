#pragma once

#include "core/date_time.h"
#include "models/monitor/host_metrics.h"

#include <QList>
#include <QString>

#include <optional>

namespace qo {

// What one block of the collector's output leaves for the next block of the same channel: the
// counters that rates and CPU shares are computed from.
struct MetricsSnapshotState {
    // Linux jiffy counters: the aggregate row first, then one row per core; empty elsewhere.
    QList<QList<qint64>> cpuRows;
    // Sums of the received and sent byte counters (Linux only).
    std::optional<qint64> rxBytes;
    std::optional<qint64> txBytes;
    std::optional<double> uptimeSeconds;
    // Local wall-clock time when the block was parsed.
    DateTime takenAt;
};

struct ParseResult {
    // None for the first POSIX block of a channel: it only primes the counters.
    std::optional<HostMetrics> metrics;
    MetricsSnapshotState state;
};

// Reads one block of collector output (from its begin line through its end line) into a sample.
// `previous` is the state the previous block of the same channel left, none for the first block;
// `now` is the local time of this block. Never throws: what cannot be read stays absent.
ParseResult parseMetricsBlock(const QString &block, const std::optional<MetricsSnapshotState> &previous,
                              DateTime now = DateTime::nowLocal());

}  // namespace qo
