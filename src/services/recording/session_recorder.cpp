#include "services/recording/session_recorder.h"

#include "core/log.h"

#include <QCoroTask>

namespace qo {

SessionRecorder::SessionRecorder(Source source, Clock &clock) : m_source(std::move(source)), m_clock(clock) {}

SessionRecorder::~SessionRecorder() {
    *m_alive = false;
    stopNow();
}

QCoro::Task<QString> SessionRecorder::start() {
    // Copies: QCoro 0.8 moves from a non-const lvalue given to co_return, which would empty m_file.
    if (m_running) co_return QString(*m_file);
    // Everything that can fail comes first, so a failed start leaves the recorder as it was.
    std::unique_ptr<RecordingFileWriter> writer =
        RecordingFileWriter::create(m_source.connectionName, m_source.host, m_clock.nowLocal());
    m_file = writer->filePath();
    m_writer = std::move(writer);
    m_running = true;
    setBytesWritten(0);

    std::weak_ptr<bool> alive = m_alive;
    m_stopListening = m_source.listen(
        [this, alive](const QString &text) {
            if (alive.lock()) onData(text);
        },
        [this, alive] {
            if (alive.lock()) stopNow();
        });
    m_flushTimer = m_clock.createTimer();
    m_flushTimer->onTimeout = [this] {
        if (m_writer && !m_writer->flush()) debugLog(QStringLiteral("SessionRecorder"), QStringLiteral("flush failed"));
    };
    m_flushTimer->start(kFlushInterval, false);
    co_return QString(*m_file);
}

void SessionRecorder::onData(const QString &text) {
    if (!m_writer || !m_running) return;
    const qint64 added = m_writer->append(text);
    if (added > 0) setBytesWritten(m_bytesWritten + added);
}

QCoro::Task<std::optional<QString>> SessionRecorder::stop() { co_return stopNow(); }

std::optional<QString> SessionRecorder::stopNow() {
    if (!m_running) return m_file;
    m_running = false;
    m_flushTimer.reset();
    if (auto stopListening = std::exchange(m_stopListening, nullptr)) stopListening();
    std::unique_ptr<RecordingFileWriter> writer = std::move(m_writer);
    writer->finish(m_clock.nowLocal());
    return m_file;
}

QCoro::Task<void> SessionRecorder::dispose() {
    stopNow();
    m_listeners.clear();
    co_return;
}

int SessionRecorder::addBytesWrittenListener(std::function<void()> listener) {
    const int id = m_nextListenerId++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void SessionRecorder::removeBytesWrittenListener(int id) {
    std::erase_if(m_listeners, [id](const auto &entry) { return entry.first == id; });
}

void SessionRecorder::setBytesWritten(qint64 bytes) {
    if (bytes == m_bytesWritten) return;
    m_bytesWritten = bytes;
    // A listener may remove itself or others while being told.
    const auto listeners = m_listeners;
    for (const auto &entry : listeners) entry.second();
}

}  // namespace qo
