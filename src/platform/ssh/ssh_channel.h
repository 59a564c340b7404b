#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

namespace detail {
class WorkerHandle;
struct ChannelSink;
class SshWorker;
}  // namespace detail

// One SSH channel (shell, exec, subsystem or TCP stream) as the UI thread sees it: a byte stream
// with back-pressure both ways. Incoming data waits here until read; while kReceiveBuffer bytes
// are unread the client stops reading the channel, so the server's window closes and it pauses.
// Writes queue here until the channel window takes them; bytesToWrite() tells how many wait, and a
// producer pauses on waitForBytesWritten(). Destroying the object closes the channel.
class SshChannel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReceiveBuffer = 8 * 1024 * 1024;

    ~SshChannel() override;

    // Standard output (or the stream's data) and standard error, as received so far.
    qint64 bytesAvailable() const { return m_out.size() - m_outPos; }
    QByteArray read(qint64 maxBytes);
    QByteArray readAll();
    qint64 stderrBytesAvailable() const { return m_err.size(); }
    QByteArray readAllStderr();

    // Suspends until data is available (true) or the peer sent EOF with nothing left unread (false).
    QCoro::Task<bool> waitForReadyRead();
    // Suspends until the channel has closed (the exit status is known by then).
    QCoro::Task<void> waitForFinished();

    // The peer sent end-of-file; buffered data may still be unread.
    bool isEof() const { return m_eof; }
    // The channel is closed: nothing more arrives, writes are dropped.
    bool isFinished() const { return m_finished; }
    // Why the channel ended abnormally (the connection dropped, a write failed); empty otherwise.
    QString errorText() const { return m_error; }
    std::optional<int> exitStatus() const { return m_exitStatus; }
    QString exitSignal() const { return m_exitSignal; }

    void write(const QByteArray &data);
    qint64 bytesToWrite() const { return m_toWrite; }
    // Suspends until at most `atMost` bytes wait to be written or the channel finished.
    QCoro::Task<void> waitForBytesWritten(qint64 atMost = 0);
    // Sends end-of-file once everything written so far has gone out.
    void sendEof();
    // Tells the remote pty its new size in cells; ignored by channels without a pty.
    void resizePty(int columns, int rows);
    // Closes the channel at once; unsent data is dropped. finished() follows.
    void close();

Q_SIGNALS:
    void readyRead();
    void bytesWritten(qint64 bytes);
    void eofReceived();
    void finished();

private:
    friend class SshClient;
    friend class SshRemoteForward;
    friend class detail::SshWorker;
    SshChannel(std::shared_ptr<detail::WorkerHandle> worker, quint64 id, std::shared_ptr<detail::ChannelSink> sink);

    // Called on the UI thread by what the worker posts.
    void deliverData(QByteArray out, QByteArray err);
    void deliverWritten(qint64 bytes);
    void deliverEof();
    void deliverFinished(std::optional<int> exitStatus, const QString &exitSignal, const QString &error);
    void giveCredit(qint64 bytes);

    std::shared_ptr<detail::WorkerHandle> m_worker;
    quint64 m_id;
    std::shared_ptr<detail::ChannelSink> m_sink;
    QByteArray m_out;
    qint64 m_outPos = 0;
    QByteArray m_err;
    qint64 m_toWrite = 0;
    qint64 m_creditPending = 0;  // consumed bytes not yet handed back to the worker
    bool m_eof = false;
    bool m_finished = false;
    bool m_closed = false;
    QString m_error;
    std::optional<int> m_exitStatus;
    QString m_exitSignal;
};

}  // namespace qo
