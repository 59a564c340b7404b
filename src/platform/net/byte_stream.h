#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace qo {

// One end of a byte pipe that a pump can drive: a proxy's TCP socket, a stream through a WireGuard
// device, one end of a socket pair, a jump host's channel. Every call and signal happens on the
// thread the object lives in.
class ByteStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Turns delivery of received() on or off. A new stream holds what arrives until reading is
    // turned on, so bytes that came early are delivered first and in order. While reading is off the
    // stream stops taking bytes from its transport once a small buffer is full.
    virtual void setReading(bool on) = 0;
    // Queues bytes for sending; never blocks. Bytes written after finishWriting() or close() are dropped.
    virtual void write(const QByteArray &data) = 0;
    // Bytes handed to write() that the transport has not taken yet.
    virtual qint64 pendingWriteBytes() const = 0;
    // Nothing more will be written: the peer sees the end of the stream once the pending bytes are out.
    virtual void finishWriting() = 0;
    // Ends both directions at once and drops what is pending. Safe to call more than once.
    virtual void close() = 0;

    bool isReadFinished() const { return m_readFinished; }
    bool isClosed() const { return m_closed; }
    // Empty unless the stream ended with a failure.
    QString closeError() const { return m_closeError; }

Q_SIGNALS:
    void received(const QByteArray &data);
    // The peer sends nothing more (end of stream, a failure or close()). Comes once, before closed().
    void readFinished();
    // pendingWriteBytes() went down.
    void writeProgress();
    // Both directions are over; `error` is empty for an orderly end. Comes once.
    void closed(const QString &error);

protected:
    // Emit the two end signals at most once each, in their order.
    void markReadFinished();
    void markClosed(const QString &error = {});

private:
    bool m_readFinished = false;
    bool m_closed = false;
    QString m_closeError;
};

}  // namespace qo
