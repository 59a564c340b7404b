#pragma once

#include "platform/net/byte_stream.h"

#include <QSocketNotifier>

#include <deque>

namespace qo {

// A ByteStream over a stream socket's descriptor (one end of a socket pair, a TCP socket). It owns
// the descriptor, switches it to non-blocking mode and closes it when done.
class FdStream final : public ByteStream {
    Q_OBJECT
public:
    explicit FdStream(int fd, QObject *parent = nullptr);
    ~FdStream() override;

    void setReading(bool on) override;
    void write(const QByteArray &data) override;
    qint64 pendingWriteBytes() const override { return m_pending; }
    void finishWriting() override;
    void close() override;

    int fd() const { return m_fd; }

    // Bytes read per call of read(2); a wake-up reads at most a few of these so that other events
    // get their turn.
    static constexpr qint64 kReadChunk = 64 * 1024;

private:
    void onReadable();
    void onWritable();
    // Sends queued bytes until the socket would block; false when the stream failed meanwhile.
    bool flush();
    void fail(int error);
    // Drops what is pending, closes the descriptor and reports the end; `error` is empty for an orderly one.
    void closeWith(const QString &error);
    void closeIfDone();
    void updateNotifiers();

    int m_fd = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    std::deque<QByteArray> m_out;
    qsizetype m_headOffset = 0;
    qint64 m_pending = 0;
    bool m_reading = false;
    bool m_finishWriting = false;
    bool m_writeShut = false;
};

}  // namespace qo
