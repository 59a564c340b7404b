#include "platform/net/stream_pump.h"

#include "platform/net/fd_stream.h"
#include "platform/net/net_error.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace qo {

StreamPump::StreamPump(ByteStream *a, ByteStream *b, QObject *parent) : QObject(parent), m_a(a), m_b(b) {
    a->setParent(this);
    b->setParent(this);
    link(a, b);
    link(b, a);
    connect(a, &ByteStream::closed, this, &StreamPump::onClosed);
    connect(b, &ByteStream::closed, this, &StreamPump::onClosed);
    a->setReading(true);
    b->setReading(true);
}

StreamPump::~StreamPump() {
    // The streams are children; their end signals must not reach a half-destroyed pump.
    if (m_a) m_a->disconnect(this);
    if (m_b) m_b->disconnect(this);
}

void StreamPump::link(ByteStream *from, ByteStream *to) {
    // `throttled`: reading on `from` is off because `to` has too much waiting.
    auto throttled = std::make_shared<bool>(false);
    connect(from, &ByteStream::received, this, [from, to, throttled](const QByteArray &data) {
        if (to->isClosed()) return;  // nobody left to take it
        to->write(data);
        if (!*throttled && to->pendingWriteBytes() > kHighWater) {
            *throttled = true;
            from->setReading(false);
        }
    });
    auto resume = [from, to, throttled] {
        if (!*throttled) return;
        if (!to->isClosed() && to->pendingWriteBytes() > kLowWater) return;
        *throttled = false;
        if (!from->isClosed()) from->setReading(true);
    };
    connect(to, &ByteStream::writeProgress, this, resume);
    // A closed receiver takes nothing: keep reading so the sender's end is still seen.
    connect(to, &ByteStream::closed, this, resume);
    connect(from, &ByteStream::readFinished, this, [to] { to->finishWriting(); });
}

void StreamPump::onClosed(const QString &error) {
    if (m_error.isEmpty()) m_error = error;
    if (m_finished) return;
    if ((m_a && !m_a->isClosed()) || (m_b && !m_b->isClosed())) return;
    m_finished = true;
    Q_EMIT finished(m_error);
}

void StreamPump::close() {
    if (m_a) m_a->close();
    if (m_b) m_b->close();
}

SocketPairPump::SocketPairPump(std::unique_ptr<ByteStream> transport, QObject *parent) : QObject(parent) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw NetError(QStringLiteral("socketpair: ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    m_outerFd = fds[1];
    auto *inner = new FdStream(fds[0]);
    m_pump = new StreamPump(inner, transport.release(), this);
    connect(m_pump, &StreamPump::finished, this, &SocketPairPump::finished);
}

SocketPairPump::~SocketPairPump() {
    if (m_outerFd >= 0) ::close(m_outerFd);
}

int SocketPairPump::takeDescriptor() {
    const int fd = m_outerFd;
    m_outerFd = -1;
    return fd;
}

ByteStream *SocketPairPump::transport() const { return m_pump->second(); }

}  // namespace qo
