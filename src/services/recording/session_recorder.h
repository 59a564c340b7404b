#pragma once

#include "core/clock.h"
#include "core/observable.h"
#include "services/recording/recording_file_writer.h"

#include <QString>

#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SSHSession;

// Records what one session prints into a plain-text log in the recordings folder: a header, the
// output without its control sequences, and a footer when it stops. The file is flushed every 2 s
// and at the stop. A recorder records once; the next recording takes a new recorder.
class SessionRecorder {
public:
    static constexpr std::chrono::seconds kFlushInterval{2};

    explicit SessionRecorder(std::shared_ptr<SSHSession> session, Clock &clock = Clock::system());
    // Stops a running recording, so that its footer is written and nothing buffered is lost.
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder &) = delete;
    SessionRecorder &operator=(const SessionRecorder &) = delete;

    // Starts recording the session's output into a new file and returns its path; while running,
    // returns the current file and changes nothing. Throws RecordingError when no file can be made.
    // A recording stops by itself when the session's output ends.
    QCoro::Task<QString> start();
    // Stops and returns the file; nothing when never started. While not running it only returns the file.
    QCoro::Task<std::optional<QString>> stop();
    // Stops; the byte count changes no more after it.
    QCoro::Task<void> dispose();

    bool isRunning() const { return m_writer != nullptr; }
    std::optional<QString> file() const { return m_file; }
    // UTF-8 bytes of output written by the current or last recording (the header is not counted).
    Observable<qint64> &bytesWritten() { return m_bytesWritten; }
    const Observable<qint64> &bytesWritten() const { return m_bytesWritten; }
    // Why the recording stopped by itself when its file could not be written (a full disk); the
    // byte count is then what reached the disk.
    Observable<std::optional<QString>> &writeFailure() { return m_writeFailure; }

private:
    void onData(const QString &text);
    std::optional<QString> stopNow();
    void stopOnWriteFailure();

    std::shared_ptr<SSHSession> m_session;
    Clock &m_clock;
    std::optional<QString> m_file;
    // Set exactly while a recording runs.
    std::unique_ptr<RecordingFileWriter> m_writer;
    Subscription m_listening;
    std::unique_ptr<Timer> m_flushTimer;
    // A stopped flush timer, kept until the next start: a recording may stop inside its callback.
    std::unique_ptr<Timer> m_stoppedTimer;
    Observable<qint64> m_bytesWritten{0};
    Observable<std::optional<QString>> m_writeFailure;
};

}  // namespace qo
