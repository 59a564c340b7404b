#include "services/recording/session_recorder.h"

#include "core/log.h"
#include "services/session/ssh_session.h"

#include <QCoroTask>

namespace qo {

SessionRecorder::SessionRecorder(std::shared_ptr<SSHSession> session, Clock &clock)
    : m_session(std::move(session)), m_clock(clock) {}

SessionRecorder::~SessionRecorder() { stopNow(); }

QCoro::Task<QString> SessionRecorder::start() {
    // Copies: QCoro 0.8 moves from a non-const lvalue given to co_return, which would empty m_file.
    if (isRunning()) co_return QString(*m_file);
    // Everything that can fail comes first, so a failed start leaves the recorder as it was.
    std::unique_ptr<RecordingFileWriter> writer =
        RecordingFileWriter::create(m_session->connection.name, m_session->connection.host, m_clock.nowLocal());
    m_file = writer->filePath();
    m_writer = std::move(writer);
    m_bytesWritten.set(0);
    m_stoppedTimer.reset();

    m_flushTimer = m_clock.createTimer();
    m_flushTimer->onTimeout = [this] {
        if (m_writer && !m_writer->flush()) stopOnWriteFailure();
    };
    m_flushTimer->start(kFlushInterval, false);
    // The subscription is ours and ends with us, so the callbacks never outlive the recorder. The
    // output of a session that is already closed ends at once, and so does the recording.
    m_listening = m_session->output().listen([this](const QString &text) { onData(text); }, [this] { stopNow(); });
    co_return QString(*m_file);
}

void SessionRecorder::onData(const QString &text) {
    if (!m_writer) return;
    const qint64 added = m_writer->append(text);
    if (m_writer->failure()) {
        stopOnWriteFailure();
        return;
    }
    if (added > 0) m_bytesWritten.set(m_bytesWritten.value() + added);
}

// A file that takes no more bytes (a full disk) ends the recording: counting on would report text
// that never reached the disk.
void SessionRecorder::stopOnWriteFailure() {
    if (!m_writer) return;
    const QString reason = m_writer->failure().value_or(QStringLiteral("write failed"));
    const qint64 onDisk = m_writer->bodyBytesOnDisk();
    debugLog(QStringLiteral("SessionRecorder"), QStringLiteral("recording stopped: ") + reason);
    stopNow();
    m_bytesWritten.set(onDisk);
    m_writeFailure.set(reason);
}

QCoro::Task<std::optional<QString>> SessionRecorder::stop() { co_return stopNow(); }

std::optional<QString> SessionRecorder::stopNow() {
    if (!isRunning()) return m_file;
    // Taken first: the recording counts as stopped from here on.
    std::unique_ptr<RecordingFileWriter> writer = std::move(m_writer);
    if (m_flushTimer) {
        m_flushTimer->stop();
        m_stoppedTimer = std::move(m_flushTimer);
    }
    m_listening.cancel();
    writer->finish(m_clock.nowLocal());
    return m_file;
}

QCoro::Task<void> SessionRecorder::dispose() {
    stopNow();
    co_return;
}

}  // namespace qo
