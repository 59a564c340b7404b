#include "platform/net/stream_pump.h"

#include "core/errno_text.h"
#include "platform/net/fd_stream.h"
#include "platform/net/net_error.h"

#include <QThread>

#include <cerrno>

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
}

void StreamPump::start() {
    if (m_a) m_a->setReading(true);
    if (m_b) m_b->setReading(true);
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

SocketPairPump::SocketPairPump(std::unique_ptr<ByteStream> transport, Thread thread, QObject *parent)
    : QObject(parent) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw NetError(QStringLiteral("socketpair: ") + errnoText(errno));
    }
    // Room for a few reads' worth in each direction, so neither side waits on the other's every turn.
    for (const int fd : fds) {
        const int size = 1024 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    m_outerFd = fds[1];
    m_pump = new StreamPump(new FdStream(fds[0]), transport.release());
    connect(m_pump, &StreamPump::finished, this, [this](const QString &error) {
        m_finished = true;
        m_error = error;
        Q_EMIT finished(error);
    });
    if (thread == Thread::caller) {
        m_pump->setParent(this);
        m_pump->start();
        return;
    }
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("socket-pump"));
    m_pump->moveToThread(m_thread);
    m_thread->start();
    QMetaObject::invokeMethod(m_pump, &StreamPump::start, Qt::QueuedConnection);
}

SocketPairPump::~SocketPairPump() {
    if (m_thread) {
        // The pump and its streams end in their own thread.
        StreamPump *pump = m_pump;
        QMetaObject::invokeMethod(
            pump, [pump] { delete pump; }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
    if (m_outerFd >= 0) ::close(m_outerFd);
}

int SocketPairPump::takeDescriptor() {
    const int fd = m_outerFd;
    m_outerFd = -1;
    return fd;
}

void SocketPairPump::close() {
    if (m_thread) {
        QMetaObject::invokeMethod(m_pump, &StreamPump::close, Qt::QueuedConnection);
    } else {
        m_pump->close();
    }
}

}  // namespace qo
