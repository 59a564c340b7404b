#include "services/monitor/monitor_controller.h"

#include "core/clock.h"
#include "core/log.h"
#include "services/monitor/metrics_command.h"

#include <QCoroTask>

#include <algorithm>
#include <array>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("monitor");
const QString kBegin = QStringLiteral("===QO-BEGIN===");
const QString kEnd = QStringLiteral("===QO-END===");

constexpr std::array<std::chrono::seconds, 4> kRetryDelays = {std::chrono::seconds(5), std::chrono::seconds(15),
                                                              std::chrono::seconds(45), std::chrono::seconds(120)};

QCoro::Task<void> realDelay(std::chrono::milliseconds delay) {
    auto sleeping = sleepFor(Clock::system(), delay);
    co_await std::move(sleeping);
}

QString abbreviate(const std::exception_ptr &error) {
    QString text = failureTextOf(error).trimmed();
    const qsizetype feed = text.indexOf(QLatin1Char('\n'));
    if (feed >= 0) text = text.left(feed).trimmed();
    if (text.size() > MonitorController::kErrorTextLimit) text.truncate(MonitorController::kErrorTextLimit);
    return text;
}

bool containsAny(const QString &lower, std::initializer_list<const char *> words) {
    for (const char *w : words) {
        if (lower.contains(QLatin1String(w))) return true;
    }
    return false;
}

}  // namespace

const QString MonitorController::kUnsupportedOsText =
    QStringLiteral("Unsupported remote system: the probe could not identify it, so there is no collector to send.");

void MetricsSeries::add(HostSample sample) {
    m_samples.push_back(std::move(sample));
    while (m_samples.size() > static_cast<size_t>(kCapacity)) m_samples.pop_front();
}

MonitorController::MonitorController(ChannelFunction run, DetectOs detectOs, bool includeProcesses, Delay delay,
                                     QObject *parent)
    : QObject(parent),
      m_run(std::move(run)),
      m_detectOs(std::move(detectOs)),
      m_includeProcesses(includeProcesses),
      m_delay(delay ? std::move(delay) : Delay(realDelay)) {}

MonitorController::~MonitorController() {
    *m_alive = false;
    m_disposed = true;
    ++m_generation;
    Subscription subscription = std::move(m_subscription);
    subscription.cancel();
}

bool MonitorController::isHostKeyFailureError(const std::exception_ptr &error) {
    if (!error) return false;
    const FailureFacts facts = failureFactsOf(error);
    if (facts.hostKeyVerdict || facts.sshKind == SshErrorKind::hostKeyRefused) return true;
    const QString lower = failureTextOf(error).toLower();
    return containsAny(lower, {"hostkey", "host key"});
}

bool MonitorController::isAuthFailureError(const std::exception_ptr &error) {
    if (!error) return false;
    const FailureFacts facts = failureFactsOf(error);
    if (facts.sshKind == SshErrorKind::authDenied || facts.sshKind == SshErrorKind::authCancelled ||
        facts.sshKind == SshErrorKind::keyDecryptFailed || facts.sshKind == SshErrorKind::keyInvalid) {
        return true;
    }
    const QString lower = failureTextOf(error).toLower();
    return containsAny(lower, {"authentication", "auth fail", "sshauth", "permission denied", "publickey", "passphrase"});
}

void MonitorController::setState(MonitorState state) {
    m_state = state;
    Q_EMIT changed();
}

void MonitorController::showLock() {
    m_lastError = m_lockMessage;
    setState(MonitorState::error);
}

QCoro::Task<bool> MonitorController::start(int intervalSeconds) {
    if (m_disposed) co_return false;
    if (m_lock) {
        showLock();
        co_return false;
    }
    const bool running = m_subscription.isActive() || m_opening;
    if (running && intervalSeconds == m_intervalSeconds &&
        (m_state == MonitorState::connecting || m_state == MonitorState::live)) {
        co_return true;
    }
    m_intervalSeconds = intervalSeconds;
    m_retryAttempt = 0;
    m_lastError.reset();
    m_lastFacts = {};
    closeChannel();
    setState(MonitorState::connecting);
    auto opening = open();
    co_await std::move(opening);
    co_return true;
}

QCoro::Task<void> MonitorController::open() {
    const auto alive = m_alive;
    const quint64 generation = m_generation;
    m_opening = true;
    m_snapshot.reset();
    m_buffer.clear();
    m_lastBegin = -1;
    m_series.clear();

    RemoteOs os = RemoteOs::unknown;
    try {
        auto probing = m_detectOs();
        os = co_await std::move(probing);
    } catch (...) {
        if (!*alive) co_return;
        if (generation == m_generation) m_opening = false;
        fail(std::current_exception(), generation);
        co_return;
    }
    if (!*alive) co_return;
    // A newer channel owns the opening flag by now; only this generation's own is cleared.
    if (m_disposed || generation != m_generation) co_return;

    m_remoteOs = os;
    if (os == RemoteOs::unknown) {
        m_opening = false;
        m_lock = MonitorLock::unsupportedOs;
        m_lastError = kUnsupportedOsText;
        m_lockMessage = kUnsupportedOsText;
        m_lastFacts = {};
        setState(MonitorState::error);
        co_return;
    }

    TextStreamPtr stream;
    try {
        const QString command = buildMetricsCommand(m_includeProcesses, m_intervalSeconds, os);
        auto running = m_run(command);
        stream = co_await std::move(running);
    } catch (...) {
        if (!*alive) co_return;
        if (generation == m_generation) m_opening = false;
        fail(std::current_exception(), generation);
        co_return;
    }
    if (!*alive || m_disposed || generation != m_generation) {
        // Opened too late: nobody wants this channel any more.
        if (stream) stream->listen({}).cancel();
        co_return;
    }
    m_opening = false;
    if (!stream) {
        fail(nullptr, generation);
        co_return;
    }

    m_authFailures = 0;
    TextStream::Handlers handlers;
    handlers.onData = [this, alive, generation](const QString &chunk) {
        if (*alive) ingest(chunk, generation);
    };
    handlers.onError = [this, alive, generation](std::exception_ptr error) {
        if (*alive) fail(error, generation);
    };
    handlers.onDone = [this, alive, generation] {
        if (*alive) fail(nullptr, generation);
    };
    Subscription subscription = stream->listen(std::move(handlers));
    // What the stream held already may have ended this channel while it was handed over.
    if (generation != m_generation || m_disposed) {
        subscription.cancel();
        co_return;
    }
    m_subscription = std::move(subscription);
}

void MonitorController::ingest(const QString &chunk, quint64 generation) {
    if (m_disposed || generation != m_generation) return;
    const qsizetype oldSize = m_buffer.size();
    m_buffer.append(chunk);
    // Only the new text, and a marker that may straddle the old end, needs searching.
    qsizetype scan = std::max<qsizetype>(0, oldSize - (kBegin.size() - 1));
    qsizetype consumed = 0;
    bool sampled = false;
    for (;;) {
        const qsizetype end = m_buffer.indexOf(kEnd, scan);
        const qsizetype limit = end < 0 ? m_buffer.size() : end;
        for (qsizetype b = m_buffer.indexOf(kBegin, scan); b >= 0 && b <= limit; b = m_buffer.indexOf(kBegin, b + 1)) {
            m_lastBegin = b;
        }
        if (end < 0) break;
        const qsizetype after = end + kEnd.size();
        // A block without its begin, or the earlier of two begins before one end, is dropped.
        if (m_lastBegin >= 0) sampled = consumeBlock(m_buffer.mid(m_lastBegin, after - m_lastBegin)) || sampled;
        if (m_disposed || generation != m_generation) return;
        m_lastBegin = -1;
        consumed = after;
        scan = after;
    }
    if (consumed > 0) {
        m_buffer.remove(0, consumed);
        if (m_lastBegin >= 0) m_lastBegin -= consumed;
    }
    if (m_buffer.size() > kBufferCap) {
        // Text that never completes a block: keep only a block in progress, from its begin marker.
        if (m_lastBegin < 0) {
            m_buffer.clear();
        } else if (m_lastBegin > 0) {
            m_buffer.remove(0, m_lastBegin);
            m_lastBegin = 0;
        }
        if (m_buffer.size() > kBlockCap) {
            // A begin marker followed by endless text would grow without bound: drop that block and
            // wait for the next begin.
            debugLog(kComponent, QStringLiteral("bloque de más de %1 caracteres descartado").arg(kBlockCap));
            m_buffer.clear();
            m_lastBegin = -1;
        }
    }
    if (sampled) Q_EMIT changed();
}

bool MonitorController::consumeBlock(const QString &block) {
    ParseResult result = parseMetricsBlock(block, m_snapshot);
    m_snapshot = std::move(result.state);
    if (!result.metrics) return false;
    auto sample = std::make_shared<const HostMetrics>(std::move(*result.metrics));
    m_series.add(sample);
    m_lastSample = sample;
    m_retryAttempt = 0;
    m_lastError.reset();
    m_lastFacts = {};
    m_state = MonitorState::live;
    return true;
}

void MonitorController::fail(std::exception_ptr error, quint64 generation) {
    if (m_disposed || generation != m_generation) return;
    closeChannel();
    m_lastError = error ? std::optional<QString>(abbreviate(error)) : std::nullopt;
    m_lastFacts = failureFactsOf(error);
    bool locked = false;
    if (isHostKeyFailureError(error)) {
        m_lock = MonitorLock::hostKey;
        locked = true;
    } else if (isAuthFailureError(error)) {
        if (++m_authFailures >= 2) {
            m_lock = MonitorLock::auth;
            locked = true;
        }
    }
    if (locked) {
        m_lockMessage = m_lastError;
        setState(MonitorState::error);
        return;
    }
    setState(MonitorState::error);
    if (m_disposed || !*m_alive) return;
    // Runs on by itself; every later start, pause, failure or dispose makes it a no-op.
    [](MonitorController *self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        try {
            auto retrying = self->retryAfterDelay();
            co_await std::move(retrying);
        } catch (const std::exception &e) {
            if (*alive) debugLog(kComponent, QStringLiteral("reintento fallido: ") + QString::fromUtf8(e.what()));
        } catch (...) {
        }
    }(this, m_alive);
}

QCoro::Task<void> MonitorController::retryAfterDelay() {
    const auto alive = m_alive;
    const int attempt = m_retryAttempt++;
    const quint64 generation = m_generation;
    const std::chrono::milliseconds delay = kRetryDelays[std::min<size_t>(attempt, kRetryDelays.size() - 1)];
    auto waiting = m_delay(delay);
    co_await std::move(waiting);
    if (!*alive || m_disposed || generation != m_generation) co_return;
    setState(MonitorState::connecting);
    auto opening = open();
    co_await std::move(opening);
}

void MonitorController::closeChannel() {
    ++m_generation;
    Subscription subscription = std::move(m_subscription);
    m_opening = false;
    m_buffer.clear();
    m_lastBegin = -1;
    m_snapshot.reset();
    subscription.cancel();
}

void MonitorController::pause() {
    if (m_disposed) return;
    closeChannel();
    if (m_lock) {
        showLock();
        return;
    }
    m_lastError.reset();
    m_lastFacts = {};
    setState(MonitorState::paused);
}

void MonitorController::reportFailure(std::exception_ptr error) {
    if (m_disposed) return;
    closeChannel();
    m_lastError = abbreviate(error);
    m_lastFacts = failureFactsOf(error);
    setState(MonitorState::error);
}

void MonitorController::clearCredentialLocks() {
    if (m_lock == MonitorLock::auth || m_lock == MonitorLock::hostKey) {
        m_lock.reset();
        m_lockMessage.reset();
    }
    m_authFailures = 0;
}

void MonitorController::clearLock() {
    m_lock.reset();
    m_lockMessage.reset();
    m_authFailures = 0;
}

QCoro::Task<void> MonitorController::dispose() {
    if (m_disposed) co_return;
    m_disposed = true;
    Subscription subscription = std::move(m_subscription);
    ++m_generation;
    subscription.cancel();
    disconnect(this, &MonitorController::changed, nullptr, nullptr);
    co_return;
}

}  // namespace qo
