#include "services/monitor/metrics_history_store.h"

#include "boxstore/ledra_impl.h"
#include "core/log.h"

#include <QCoroTask>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("histórico");
// The NaN every missing value is written as (bytes 00 00 C0 FF).
constexpr quint32 kNaNBits = 0xFFC00000u;

void writeFloat(char *at, std::optional<double> value) {
    quint32 bits = kNaNBits;
    if (value) {
        const float f = static_cast<float>(*value);
        std::memcpy(&bits, &f, sizeof bits);
    }
    qToLittleEndian(bits, at);
}

}  // namespace

const QString MetricsHistoryStore::kBoxName = QStringLiteral("metrics_history");

MetricsHistoryStore::MetricsHistoryStore(Clock &clock)
    : m_clock(clock), m_writes(std::make_unique<WriteChain>(kComponent, QStringLiteral("fallo escribiendo: "))) {}

MetricsHistoryStore::~MetricsHistoryStore() { *m_alive = false; }

QString MetricsHistoryStore::keyOf(const QString &connectionId, qint64 minute) {
    return connectionId + QLatin1Char('#') + QString::number(minute);
}

qint64 MetricsHistoryStore::currentMinute() const { return m_clock.nowUtc().millisecondsSinceEpoch() / 60'000; }

void MetricsHistoryStore::MinuteAccumulator::add(const HostMetrics &m) {
    const std::optional<double> values[8] = {
        m.cpuPercent,
        m.memPercent(),
        m.swapPercent(),
        m.diskPercent(),
        m.load1,
        m.rxBytesPerSec ? std::optional<double>(static_cast<double>(*m.rxBytesPerSec)) : std::nullopt,
        m.txBytesPerSec ? std::optional<double>(static_cast<double>(*m.txBytesPerSec)) : std::nullopt,
        m.temperatureC,
    };
    for (int i = 0; i < 8; ++i) {
        if (!values[i] || !std::isfinite(*values[i])) continue;
        sums[i] += *values[i];
        counts[i] += 1;
    }
}

std::optional<QByteArray> MetricsHistoryStore::MinuteAccumulator::encode() const {
    std::array<std::optional<double>, 8> values;
    bool any = false;
    for (int i = 0; i < 8; ++i) {
        if (counts[i] > 0) {
            values[i] = sums[i] / counts[i];
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return encodeValues(values);
}

QByteArray MetricsHistoryStore::encodeValues(const std::array<std::optional<double>, 8> &values) {
    QByteArray bytes(32, '\0');
    for (int i = 0; i < 8; ++i) writeFloat(bytes.data() + 4 * i, values[i]);
    return bytes;
}

std::optional<MetricsHistorySample> MetricsHistoryStore::decode(qint64 minute, const BoxValue &value) {
    if (!value.isBytes()) return std::nullopt;
    const QByteArray bytes = value.toBytes();
    std::array<std::optional<double>, 8> v;
    bool any = false;
    for (int i = 0; i < 8; ++i) {
        if (bytes.size() < 4 * (i + 1)) break;
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + 4 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isnan(f)) continue;
        v[i] = static_cast<double>(f);
        any = true;
    }
    if (!any) return std::nullopt;
    MetricsHistorySample s;
    s.time = DateTime::fromMillisecondsSinceEpoch(minute * 60'000, true);
    s.cpu = v[0];
    s.mem = v[1];
    s.swap = v[2];
    s.disk = v[3];
    s.load = v[4];
    s.rx = v[5];
    s.tx = v[6];
    s.temp = v[7];
    return s;
}

QCoro::Task<void> MetricsHistoryStore::init() {
    const auto alive = m_alive;
    if (Ledra().homePath().isEmpty()) Ledra().initForApp();
    auto opening = Ledra().openBox(kBoxName);
    BoxPtr box = co_await std::move(opening);
    if (!*alive) co_return;
    m_box = box;
    rebuildIndex();
    auto purging = enqueue([this]() -> QCoro::Task<void> {
        auto running = purge();
        co_await std::move(running);
    });
    co_await std::move(purging);
}

QCoro::Task<void> openMetricsHistory(MetricsHistoryStore &store) {
    try {
        auto opening = store.init();
        co_await std::move(opening);
    } catch (const std::exception &e) {
        debugLog(kComponent, QStringLiteral("no se pudo abrir la caja, se sigue sin él: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        debugLog(kComponent, QStringLiteral("no se pudo abrir la caja, se sigue sin él: ?"));
    }
}

QCoro::Task<void> MetricsHistoryStore::enqueue(WriteChain::Job job) {
    auto queued = m_writes->enqueue(std::move(job));
    co_await std::move(queued);
}

QCoro::Task<void> MetricsHistoryStore::record(QString connectionId, HostSample metrics) {
    if (!m_box || !metrics) co_return;
    const auto last = m_lastRecorded.constFind(connectionId);
    if (last != m_lastRecorded.cend() && last->get() == metrics.get()) co_return;
    m_lastRecorded.insert(connectionId, metrics);
    const qint64 minute = currentMinute();

    std::optional<QCoro::Task<void>> closing;
    const auto open = m_accumulators.find(connectionId);
    if (open != m_accumulators.end() && open->minute != minute) {
        MinuteAccumulator closed = *open;
        m_accumulators.erase(open);
        closing.emplace(enqueue([this, connectionId, closed]() -> QCoro::Task<void> {
            auto writing = persist(connectionId, closed, true);
            co_await std::move(writing);
        }));
    }
    auto current = m_accumulators.find(connectionId);
    if (current == m_accumulators.end()) {
        MinuteAccumulator fresh;
        fresh.minute = minute;
        current = m_accumulators.insert(connectionId, fresh);
    }
    current->add(*metrics);
    if (closing) co_await std::move(*closing);
}

QCoro::Task<void> MetricsHistoryStore::persist(QString connectionId, MinuteAccumulator accumulator, bool purgeAfter) {
    const auto alive = m_alive;
    if (!m_box) co_return;
    if (const std::optional<QByteArray> bytes = accumulator.encode()) {
        const BoxValue value(*bytes);
        auto putting = m_box->put(keyOf(connectionId, accumulator.minute), value);
        co_await std::move(putting);
        if (!*alive) co_return;
        remember(connectionId, accumulator.minute, value);
    }
    if (purgeAfter) {
        auto purging = purge();
        co_await std::move(purging);
    }
}

void MetricsHistoryStore::remember(const QString &connectionId, qint64 minute, const BoxValue &value) {
    QList<StoredMinute> &list = m_minutes[connectionId];
    if (list.isEmpty() || list.last().minute < minute) {
        list.append(StoredMinute{minute, value});
        return;
    }
    const auto at = std::lower_bound(list.begin(), list.end(), minute,
                                     [](const StoredMinute &m, qint64 wanted) { return m.minute < wanted; });
    if (at != list.end() && at->minute == minute) {
        // A flushed minute written again, complete.
        at->value = value;
    } else {
        list.insert(at, StoredMinute{minute, value});
    }
}

QCoro::Task<void> MetricsHistoryStore::purge() {
    if (!m_box) co_return;
    const qint64 oldest = currentMinute() - kWindowMinutes;
    QList<BoxKey> keys;
    for (auto it = m_minutes.begin(); it != m_minutes.end();) {
        QList<StoredMinute> &list = it.value();
        qsizetype drop = 0;
        while (drop < list.size() && list[drop].minute < oldest) {
            keys.append(keyOf(it.key(), list[drop].minute));
            ++drop;
        }
        if (drop > 0) list.remove(0, drop);
        if (list.isEmpty() && drop > 0) {
            it = m_minutes.erase(it);
        } else {
            ++it;
        }
    }
    if (keys.isEmpty()) co_return;
    auto deleting = m_box->deleteAll(keys);
    co_await std::move(deleting);
}

void MetricsHistoryStore::rebuildIndex() {
    m_minutes.clear();
    const QList<BoxKey> keys = m_box->keys();
    const QList<BoxValue> values = m_box->values();
    for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i) {
        const BoxKey &key = keys[i];
        if (!key.isString()) continue;
        const QString &text = key.toString();
        const qsizetype hash = text.lastIndexOf(QLatin1Char('#'));
        if (hash <= 0) continue;
        bool ok = false;
        const qint64 minute = QStringView(text).mid(hash + 1).toLongLong(&ok);
        if (!ok) continue;
        remember(text.left(hash), minute, values[i]);
    }
    for (QList<StoredMinute> &list : m_minutes) {
        std::sort(list.begin(), list.end(), [](const StoredMinute &a, const StoredMinute &b) { return a.minute < b.minute; });
    }
}

QCoro::Task<void> MetricsHistoryStore::flush() {
    if (!m_box || m_accumulators.isEmpty()) co_return;
    const QHash<QString, MinuteAccumulator> open = m_accumulators;
    auto writing = enqueue([this, open]() -> QCoro::Task<void> {
        for (auto it = open.cbegin(); it != open.cend(); ++it) {
            auto one = persist(it.key(), it.value(), false);
            co_await std::move(one);
        }
        auto purging = purge();
        co_await std::move(purging);
    });
    co_await std::move(writing);
}

QCoro::Task<void> MetricsHistoryStore::retainHosts(QSet<QString> connectionIds) {
    if (!m_box) co_return;
    QSet<QString> forget;
    for (auto it = m_minutes.cbegin(); it != m_minutes.cend(); ++it) {
        if (!connectionIds.contains(it.key())) forget.insert(it.key());
    }
    for (auto it = m_accumulators.cbegin(); it != m_accumulators.cend(); ++it) {
        if (!connectionIds.contains(it.key())) forget.insert(it.key());
    }
    if (forget.isEmpty()) co_return;
    for (const QString &id : forget) {
        m_accumulators.remove(id);
        m_lastRecorded.remove(id);
    }
    auto forgetting = enqueue([this, forget]() -> QCoro::Task<void> {
        QList<BoxKey> keys;
        for (const QString &id : forget) {
            for (const StoredMinute &stored : m_minutes.take(id)) keys.append(keyOf(id, stored.minute));
        }
        if (keys.isEmpty()) co_return;
        auto deleting = m_box->deleteAll(keys);
        co_await std::move(deleting);
    });
    co_await std::move(forgetting);
}

QCoro::Task<void> MetricsHistoryStore::clearAll() {
    if (!m_box) co_return;
    m_accumulators.clear();
    m_lastRecorded.clear();
    auto clearing = enqueue([this]() -> QCoro::Task<void> {
        const auto alive = m_alive;
        auto emptying = m_box->clear();
        co_await std::move(emptying);
        auto compacting = m_box->compact();
        co_await std::move(compacting);
        if (*alive) m_minutes.clear();
    });
    co_await std::move(clearing);
}

QList<MetricsHistorySample> MetricsHistoryStore::samplesFor(const QString &connectionId) const {
    QList<MetricsHistorySample> out;
    if (!m_box) return out;
    const auto it = m_minutes.constFind(connectionId);
    if (it == m_minutes.cend()) return out;
    const qint64 oldest = currentMinute() - kWindowMinutes;
    out.reserve(it->size());
    for (const StoredMinute &stored : *it) {
        if (stored.minute < oldest) continue;
        if (auto sample = decode(stored.minute, stored.value)) out.append(*sample);
    }
    return out;
}

}  // namespace qo
