#pragma once

#include "boxstore/box_impl.h"
#include "core/clock.h"
#include "core/date_time.h"
#include "core/write_chain.h"
#include "models/monitor/host_metrics.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// One stored minute of one host: the averages of that minute's samples, each absent when no sample
// of the minute carried it.
struct MetricsHistorySample {
    // The start of the minute, UTC.
    DateTime time;
    std::optional<double> cpu;
    std::optional<double> mem;
    std::optional<double> swap;
    std::optional<double> disk;
    std::optional<double> load;
    std::optional<double> rx;
    std::optional<double> tx;
    std::optional<double> temp;

    bool operator==(const MetricsHistorySample &) const = default;
};

// A day of per-minute history for every watched host, in the box "metrics_history": key connection
// id + "#" + UTC epoch minute, value 32 bytes of eight little-endian float32 averages (CPU, memory,
// swap and disk percent, 1-minute load, received and sent bytes per second, temperature), NaN where
// the minute had no value. The fleet records every new sample; a minute is written when the host's
// next sample falls into a later minute and on flush(). Minutes older than 1440 minutes are purged.
//
// Create it, start openMetricsHistory() without waiting; until the box is open (and for the whole run
// when it cannot be), everything is a no-op and samplesFor() is empty. Box writes run one at a time
// in call order; a failed one is logged and the next ones go on. UI thread only.
class MetricsHistoryStore {
public:
    static const QString kBoxName;  // "metrics_history"
    static constexpr qint64 kWindowMinutes = 1440;

    explicit MetricsHistoryStore(Clock &clock = Clock::system());
    ~MetricsHistoryStore();
    MetricsHistoryStore(const MetricsHistoryStore &) = delete;
    MetricsHistoryStore &operator=(const MetricsHistoryStore &) = delete;

    // Opens the box, rebuilds the index of stored minutes and purges old ones. An open failure passes on.
    QCoro::Task<void> init();
    bool isOpen() const { return static_cast<bool>(m_box); }

    // Adds the sample to the host's current minute; the very sample offered again is not counted
    // twice. Completes when the write of a minute this call closed is done, else at once.
    QCoro::Task<void> record(QString connectionId, HostSample metrics);
    // Writes every open minute now; they stay open and are written again, complete, when they close.
    QCoro::Task<void> flush();
    // Forgets every host not in the set, with its stored minutes; their open minutes are dropped.
    QCoro::Task<void> retainHosts(QSet<QString> connectionIds);
    // Erases all history and compacts the box.
    QCoro::Task<void> clearAll();
    // The host's stored minutes of the last day, oldest first (the open minute is not among them).
    QList<MetricsHistorySample> samplesFor(const QString &connectionId) const;

    // The key of one host's minute.
    static QString keyOf(const QString &connectionId, qint64 minute);
    // The stored form of one minute's eight values (NaN for a missing one), and back.
    static QByteArray encodeValues(const std::array<std::optional<double>, 8> &values);
    static std::optional<MetricsHistorySample> decode(qint64 minute, const BoxValue &value);

private:
    struct MinuteAccumulator {
        qint64 minute = 0;
        std::array<double, 8> sums{};
        std::array<int, 8> counts{};
        void add(const HostMetrics &metrics);
        std::optional<QByteArray> encode() const;
    };

    qint64 currentMinute() const;
    QCoro::Task<void> enqueue(WriteChain::Job job);
    QCoro::Task<void> persist(QString connectionId, MinuteAccumulator accumulator, bool purge);
    QCoro::Task<void> purge();
    // One stored minute of a host, with the value as it is in the box (what samplesFor reads, without
    // a look-up per minute in a box of tens of thousands of keys).
    struct StoredMinute {
        qint64 minute = 0;
        BoxValue value;
    };
    void remember(const QString &connectionId, qint64 minute, const BoxValue &value);
    void rebuildIndex();

    Clock &m_clock;
    BoxPtr m_box;
    // Per host, its stored minutes in ascending order: the only way the store finds a host's records.
    QHash<QString, QList<StoredMinute>> m_minutes;
    QHash<QString, MinuteAccumulator> m_accumulators;
    QHash<QString, HostSample> m_lastRecorded;
    std::unique_ptr<WriteChain> m_writes;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Opens the store's box at start-up; a failure is logged and the store runs without history.
QCoro::Task<void> openMetricsHistory(MetricsHistoryStore &store);

}  // namespace qo
