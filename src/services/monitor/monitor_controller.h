#pragma once

#include "models/monitor/host_metrics.h"
#include "services/monitor/fleet_errors.h"
#include "services/monitor/text_stream.h"
#include "services/session/remote_os_probe.h"
#include "utils/monitor/metrics_parser.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

enum class MonitorState { connecting, live, error, paused };

// Why a controller stopped retrying: the user has to act first.
enum class MonitorLock { auth, hostKey, unsupportedOs };

// The recent samples of one channel, oldest first, at most 60 (two minutes at two seconds).
class MetricsSeries {
public:
    static constexpr int kCapacity = 60;
    int capacity() const { return kCapacity; }
    void add(HostSample sample);
    HostSample latest() const { return m_samples.empty() ? nullptr : m_samples.back(); }
    // A copy: it does not change when later samples arrive.
    QList<HostSample> samples() const { return QList<HostSample>(m_samples.begin(), m_samples.end()); }
    void clear() { m_samples.clear(); }

private:
    std::deque<HostSample> m_samples;
};

// Drives the collector of one host: asks for its system, starts the collector command over the
// channel function, cuts the output into blocks, parses each into a sample and keeps the recent
// ones. A dropped channel is retried after 5, 15, 45 and then every 120 s; it stops retrying
// ("locks") when the user must act: credentials refused twice in a row, a host-key problem, or a
// system the probe could not identify. It knows nothing of SSH: the channel and the probe come in
// as functions.
//
// Create it, start(interval); read state(), series(), lastSample() and lastError() on changed().
// pause() and start() again at will; dispose() (or destruction) ends it for good. UI thread only.
//
// Every wait carries the generation it started in: closing the channel bumps it, so a late chunk,
// error, end, probe answer or retry of an earlier channel changes nothing (a channel that opens too
// late is closed at once).
class MonitorController : public QObject {
    Q_OBJECT
public:
    using DetectOs = std::function<QCoro::Task<RemoteOs>()>;
    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    static constexpr qsizetype kBufferCap = 262'144;
    // Far above a block of tens of thousands of connections; a block past it is dropped.
    static constexpr qsizetype kBlockCap = 16 * 1024 * 1024;
    static constexpr int kErrorTextLimit = 160;
    static const QString kUnsupportedOsText;

    MonitorController(ChannelFunction run, DetectOs detectOs, bool includeProcesses = true, Delay delay = {},
                      QObject *parent = nullptr);
    ~MonitorController() override;

    // True when a collector for that interval runs or is being opened afterwards; false when the
    // controller is disposed or locked (then it shows the lock). The same interval while running
    // changes nothing; another one restarts the channel.
    QCoro::Task<bool> start(int intervalSeconds);
    // Stops the collector and shows `paused` (or the lock).
    void pause();
    // A failure outside the controller (the fleet's own connection attempts): `error`, no retry.
    void reportFailure(std::exception_ptr error);
    // Lifts an auth or host-key lock and forgets authentication failures; an unknown system stays.
    void clearCredentialLocks();
    // Lifts any lock and forgets authentication failures. Neither restarts the collector.
    void clearLock();
    // Ends the controller for good: nothing changes or notifies afterwards.
    QCoro::Task<void> dispose();

    MonitorState state() const { return m_state; }
    const MetricsSeries &series() const { return m_series; }
    // The newest sample ever parsed; kept when the channel is reopened or fails.
    HostSample lastSample() const { return m_lastSample; }
    // Short text of the last failure (its first line, at most 160 characters), or the lock's text.
    std::optional<QString> lastError() const { return m_lastError; }
    // What the last failure's type said (the SSH layer's kind, a host-key verdict), for classifying.
    FailureFacts lastErrorFacts() const { return m_lastFacts; }
    std::optional<MonitorLock> lock() const { return m_lock; }
    std::optional<RemoteOs> remoteOs() const { return m_remoteOs; }
    bool includeProcesses() const { return m_includeProcesses; }
    // Text received and not yet consumed (for tests and benchmarks of the buffer bounds).
    qsizetype bufferedCharacters() const { return m_buffer.size(); }

    // A host key was unknown, changed or refused: by the failure's type, else by its words.
    static bool isHostKeyFailureError(const std::exception_ptr &error);
    // Credentials were refused: by the failure's type, else by its words.
    static bool isAuthFailureError(const std::exception_ptr &error);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> open();
    QCoro::Task<void> retryAfterDelay();
    void ingest(const QString &chunk, quint64 generation);
    bool consumeBlock(const QString &block);
    void fail(std::exception_ptr error, quint64 generation);
    void closeChannel();
    void showLock();
    void setState(MonitorState state);

    ChannelFunction m_run;
    DetectOs m_detectOs;
    bool m_includeProcesses;
    Delay m_delay;
    MetricsSeries m_series;
    HostSample m_lastSample;
    MonitorState m_state = MonitorState::connecting;
    std::optional<QString> m_lastError;
    FailureFacts m_lastFacts;
    Subscription m_subscription;
    std::optional<MetricsSnapshotState> m_snapshot;
    QString m_buffer;
    // Where the last begin marker of the buffer starts, -1 without one.
    qsizetype m_lastBegin = -1;
    int m_intervalSeconds = 0;
    int m_retryAttempt = 0;
    int m_authFailures = 0;
    std::optional<MonitorLock> m_lock;
    std::optional<QString> m_lockMessage;
    bool m_opening = false;
    bool m_disposed = false;
    std::optional<RemoteOs> m_remoteOs;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
