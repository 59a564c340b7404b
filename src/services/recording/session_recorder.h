#pragma once

#include "core/clock.h"
#include "services/recording/recording_file_writer.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// Records what one session prints into a plain-text log in the recordings folder: a header, the
// output without its control sequences, and a footer when it stops. The file is flushed every 2 s
// and at the stop. A recorder records once; the next recording takes a new recorder.
class SessionRecorder {
public:
    // What the recorder needs of a session.
    struct Source {
        QString connectionName;
        QString host;
        // Starts listening to the session's output text: onData for each chunk, onEnd once when the
        // output ends. Returns what stops the listening.
        std::function<std::function<void()>(std::function<void(const QString &)> onData, std::function<void()> onEnd)>
            listen;
    };

    static constexpr std::chrono::seconds kFlushInterval{2};

    explicit SessionRecorder(Source source, Clock &clock = Clock::system());
    // Stops a running recording, so that its footer is written and nothing buffered is lost.
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder &) = delete;
    SessionRecorder &operator=(const SessionRecorder &) = delete;

    // Starts recording into a new file and returns its path; while running, returns the current
    // file and changes nothing. Throws RecordingError when no file can be made.
    QCoro::Task<QString> start();
    // Stops and returns the file; nothing when never started. While not running it only returns the file.
    QCoro::Task<std::optional<QString>> stop();
    // Stops, then drops every byte-count listener.
    QCoro::Task<void> dispose();

    bool isRunning() const { return m_running; }
    std::optional<QString> file() const { return m_file; }

    // UTF-8 bytes of output written by the current or last recording (the header is not counted).
    qint64 bytesWritten() const { return m_bytesWritten; }
    // Called whenever bytesWritten changes; returns an id for removeBytesWrittenListener.
    int addBytesWrittenListener(std::function<void()> listener);
    void removeBytesWrittenListener(int id);

private:
    void onData(const QString &text);
    std::optional<QString> stopNow();
    void setBytesWritten(qint64 bytes);

    Source m_source;
    Clock &m_clock;
    std::optional<QString> m_file;
    std::unique_ptr<RecordingFileWriter> m_writer;
    std::function<void()> m_stopListening;
    std::unique_ptr<Timer> m_flushTimer;
    bool m_running = false;
    qint64 m_bytesWritten = 0;
    std::vector<std::pair<int, std::function<void()>>> m_listeners;
    int m_nextListenerId = 1;
    // Tells callbacks still queued somewhere that the recorder is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
