#pragma once

#include "platform/net/byte_stream.h"

#include <QPointer>

#include <memory>

namespace qo {

// Moves bytes both ways between two ByteStreams until both have closed. A side whose peer has more
// than kHighWater bytes waiting stops reading until that drops to kLowWater, so a slow consumer
// slows the producer instead of filling memory. The end of one side's stream becomes the end of
// writing on the other, after what is pending has gone out.
class StreamPump : public QObject {
    Q_OBJECT
public:
    // Takes both streams as children and starts reading from them at once.
    StreamPump(ByteStream *a, ByteStream *b, QObject *parent = nullptr);
    ~StreamPump() override;

    ByteStream *first() const { return m_a; }
    ByteStream *second() const { return m_b; }
    bool isFinished() const { return m_finished; }
    // The first failure either side reported, empty when both ended in order.
    QString error() const { return m_error; }
    // Ends both sides at once.
    void close();

    static constexpr qint64 kHighWater = 1024 * 1024;
    static constexpr qint64 kLowWater = 256 * 1024;

Q_SIGNALS:
    // Both sides have closed.
    void finished(const QString &error);

private:
    void link(ByteStream *from, ByteStream *to);
    void onClosed(const QString &error);

    QPointer<ByteStream> m_a;
    QPointer<ByteStream> m_b;
    bool m_finished = false;
    QString m_error;
};

// The bridge between a transport and libssh, which takes a socket descriptor: a socket pair whose
// one end goes to libssh and whose other end is pumped to and from the transport. Bytes the
// transport received before the pump started (a proxy's reply packet also carrying the server's
// banner) come first.
class SocketPairPump : public QObject {
    Q_OBJECT
public:
    // Takes the transport. Throws NetError when no socket pair can be made.
    explicit SocketPairPump(std::unique_ptr<ByteStream> transport, QObject *parent = nullptr);
    ~SocketPairPump() override;

    // The descriptor for libssh. Whoever takes it closes it, after ssh_free(): libssh 0.10.6 leaves a
    // descriptor given through SSH_OPTIONS_FD open. The pump closes it only when nobody took it.
    int takeDescriptor();
    StreamPump *pump() const { return m_pump; }
    ByteStream *transport() const;
    bool isFinished() const { return m_pump->isFinished(); }
    void close() { m_pump->close(); }

Q_SIGNALS:
    void finished(const QString &error);

private:
    StreamPump *m_pump = nullptr;
    int m_outerFd = -1;
};

}  // namespace qo
