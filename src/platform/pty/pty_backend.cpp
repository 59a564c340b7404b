#include "platform/pty/pty_backend.h"

namespace qo {

void PtyBackend::listen(std::function<void(const QByteArray &)> onData, std::function<void()> onDone) {
    m_onData = std::move(onData);
    m_onDone = std::move(onDone);
    m_listening = true;
    // Keep the backend alive while held chunks go out: a listener may drop the last reference.
    const auto self = weak_from_this().lock();
    while (!m_held.empty()) {
        const QByteArray chunk = std::move(m_held.front());
        m_held.pop_front();
        if (m_onData) m_onData(chunk);
    }
    if (m_outputClosed && m_onDone) std::exchange(m_onDone, nullptr)();
}

void PtyBackend::onExit(std::function<void(int)> callback) {
    if (m_exitCode) {
        if (callback) callback(*m_exitCode);
        return;
    }
    m_onExit = std::move(callback);
}

void PtyBackend::deliverOutput(const QByteArray &chunk) {
    if (m_outputClosed || chunk.isEmpty()) return;
    if (!m_listening) {
        m_held.push_back(chunk);
        return;
    }
    if (m_onData) m_onData(chunk);
}

void PtyBackend::closeOutput() {
    if (m_outputClosed) return;
    m_outputClosed = true;
    if (m_listening && m_onDone) std::exchange(m_onDone, nullptr)();
}

bool PtyBackend::noteChildExit(int code) {
    if (m_released || m_childExit) return false;
    m_childExit = code;
    return true;
}

bool PtyBackend::noteOutputEnded() {
    if (m_outputEnded) return false;
    m_outputEnded = true;
    return true;
}

void PtyBackend::finishIfDone() {
    if (m_outputEnded && m_childExit) finish(*m_childExit);
}

void PtyBackend::finish(int code) {
    // Holds the backend through the callbacks, including one it may have been holding itself for.
    const auto self = weak_from_this().lock();
    m_self.reset();
    release();
    closeOutput();
    if (m_exitCode) return;
    m_exitCode = code;
    if (m_onExit) std::exchange(m_onExit, nullptr)(code);
}

void PtyBackend::keepAliveUntilFinished() {
    if (!m_released) m_self = weak_from_this().lock();
}

void PtyBackend::startGraceTimer(Clock &clock, std::chrono::milliseconds delay, std::function<void()> onExpiry) {
    m_graceTimer = clock.createTimer();
    std::weak_ptr<PtyBackend> weak = weak_from_this();
    m_graceTimer->onTimeout = [this, weak, onExpiry = std::move(onExpiry)] {
        const auto self = weak.lock();
        if (self && !isReleased()) onExpiry();
    };
    m_graceTimer->start(delay, true);
}

void PtyBackend::release() {
    if (m_released) return;
    m_released = true;
    if (m_graceTimer) m_graceTimer->stop();
    releaseResources();
}

void PtyInputQueue::append(QByteArrayView bytes) {
    if (bytes.isEmpty()) return;
    m_chunks.emplace_back(bytes.data(), bytes.size());
}

void PtyInputQueue::clear() {
    m_chunks.clear();
    m_offset = 0;
}

qint64 PtyInputQueue::pendingBytes() const {
    qint64 total = -m_offset;
    for (const QByteArray &c : m_chunks) total += c.size();
    return m_chunks.empty() ? 0 : total;
}

PtyInputQueue::Flush PtyInputQueue::flush(const Writer &writer, qint64 limit) {
    Flush result;
    while (!m_chunks.empty() && result.written < limit) {
        const QByteArray &head = m_chunks.front();
        const std::optional<qint64> took = writer(QByteArrayView(head).sliced(m_offset));
        if (!took) {
            clear();
            result.failed = true;
            break;
        }
        if (*took < 1) break;
        m_offset += *took;
        if (m_offset >= head.size()) {
            m_chunks.pop_front();
            m_offset = 0;
        }
        result.written += *took;
    }
    return result;
}

}  // namespace qo
