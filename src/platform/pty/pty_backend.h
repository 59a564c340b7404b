#pragma once

#include "core/clock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// A pseudo-terminal operation that failed. The text reaches the user inside the session's
// "Local terminal failed" line.
class PtyError : public std::runtime_error {
public:
    explicit PtyError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// What a local shell is started with.
struct PtySpawnRequest {
    QString executable;
    QStringList arguments;
    QString workingDirectory;
    int columns = 80;
    int rows = 24;
};

// The pseudo terminal under one running local shell, as the session layer sees it: output bytes,
// the exit code, and input, resize and kill. The output always ends before the exit code is given,
// so the last bytes a shell printed reach the screen before its exit line.
//
// Backends are shared: create them with std::make_shared. Every callback runs on the thread that
// owns the backend (the UI thread).
class PtyBackend : public std::enable_shared_from_this<PtyBackend> {
public:
    virtual ~PtyBackend() = default;
    PtyBackend(const PtyBackend &) = delete;
    PtyBackend &operator=(const PtyBackend &) = delete;

    // Output has one listener. Chunks that arrive before listen() are held and handed over by it;
    // onDone runs once when the output has ended (at once when it already has).
    void listen(std::function<void(const QByteArray &chunk)> onData, std::function<void()> onDone);
    // Runs the callback once with the child's exit code (at once when it is already known).
    void onExit(std::function<void(int code)> callback);

    bool isOutputClosed() const { return m_outputClosed; }
    std::optional<int> exitCode() const { return m_exitCode; }

    // Queues bytes for the child's input; ignored once killed, ended or after a failed write.
    virtual void write(QByteArrayView bytes) = 0;
    // Sets the terminal size; ignored for a zero size and once the child has ended.
    virtual void resize(int columns, int rows) = 0;
    // Ends the child. The backend still finishes through the exit code, at the latest after a grace
    // period.
    virtual void kill() = 0;

protected:
    PtyBackend() = default;

    // Hands a chunk to the listener (or holds it); ignored once the output is closed.
    void deliverOutput(const QByteArray &chunk);

    // A backend finishes when both the child's exit and the end of its output have been seen, in
    // either order: it releases its resources, ends the output and then gives the exit code.
    // Each returns false when the event is a repeat or comes after the backend was released.
    bool noteChildExit(int code);
    bool noteOutputEnded();
    void finishIfDone();
    // Finishes now, whatever has been seen.
    void finish(int code);
    // Frees the backend's resources, once; every operation is a no-op afterwards.
    void release();
    // A killed backend sees its kill through (grace period included) even when nobody holds it any
    // more; it lets go of itself when it finishes.
    void keepAliveUntilFinished();
    // Runs onExpiry once after `delay`, unless the backend has been released or freed by then. A
    // second call replaces the first timer.
    void startGraceTimer(Clock &clock, std::chrono::milliseconds delay, std::function<void()> onExpiry);
    virtual void releaseResources() = 0;

    bool isReleased() const { return m_released; }
    bool hasOutputEnded() const { return m_outputEnded; }
    // The exit code the system reported, once it has.
    std::optional<int> childExit() const { return m_childExit; }

private:
    void closeOutput();

    std::function<void(const QByteArray &)> m_onData;
    std::function<void()> m_onDone;
    std::function<void(int)> m_onExit;
    std::deque<QByteArray> m_held;
    bool m_listening = false;
    bool m_outputClosed = false;
    std::optional<int> m_exitCode;
    bool m_released = false;
    bool m_outputEnded = false;
    std::optional<int> m_childExit;
    std::shared_ptr<PtyBackend> m_self;
    std::unique_ptr<Timer> m_graceTimer;
};

// Starts a shell in a new pseudo terminal; fails with PtyError.
using PtySpawnFunction = std::function<QCoro::Task<std::shared_ptr<PtyBackend>>(PtySpawnRequest request)>;

// Input bytes not yet taken by the child, first in first out. A terminal's input must never be
// reordered or split differently than it was typed, so a partly written chunk keeps its offset.
class PtyInputQueue {
public:
    // How many bytes of one flush went out, and whether writing failed (the queue is then empty).
    struct Flush {
        qint64 written = 0;
        bool failed = false;
    };
    // Takes as many bytes as it can of what it is given; 0 (or less) when the channel is full for
    // now, nothing when writing failed.
    using Writer = std::function<std::optional<qint64>(QByteArrayView bytes)>;

    void append(QByteArrayView bytes);
    void clear();
    bool isEmpty() const { return m_chunks.empty(); }
    qint64 pendingBytes() const;

    // Writes the queued bytes in order until the queue is empty, the writer takes nothing, or
    // `limit` bytes have gone out. A failed write clears the queue.
    Flush flush(const Writer &writer, qint64 limit);

private:
    std::deque<QByteArray> m_chunks;
    qint64 m_offset = 0;
};

}  // namespace qo
