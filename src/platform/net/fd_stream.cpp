#include "platform/net/fd_stream.h"

#include "core/errno_text.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qo {

FdStream::FdStream(int fd, QObject *parent) : ByteStream(parent), m_fd(fd) {
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0) ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &FdStream::onReadable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &FdStream::onWritable);
    updateNotifiers();
}

FdStream::~FdStream() {
    // The notifiers go before the descriptor they watch.
    delete m_readNotifier;
    delete m_writeNotifier;
    if (m_fd >= 0) ::close(m_fd);
}

void FdStream::updateNotifiers() {
    if (m_fd < 0) return;
    m_readNotifier->setEnabled(m_reading && !isReadFinished());
    m_writeNotifier->setEnabled(!m_writeShut && !m_out.empty());
}

void FdStream::setReading(bool on) {
    m_reading = on;
    updateNotifiers();
}

void FdStream::onReadable() {
    // A few chunks per wake-up, then back to the event loop.
    for (int i = 0; i < 4 && m_reading && !isReadFinished() && m_fd >= 0; ++i) {
        QByteArray chunk(kReadChunk, Qt::Uninitialized);
        const ssize_t n = ::recv(m_fd, chunk.data(), static_cast<size_t>(chunk.size()), 0);
        if (n > 0) {
            chunk.truncate(n);
            Q_EMIT received(chunk);
            continue;
        }
        if (n == 0) {
            markReadFinished();
            closeIfDone();
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        fail(errno);
        return;
    }
    updateNotifiers();
}

void FdStream::write(const QByteArray &data) {
    if (isClosed() || m_finishWriting || m_writeShut || data.isEmpty()) return;
    m_out.push_back(data);
    m_pending += data.size();
    if (m_out.size() == 1 && !flush()) return;
    updateNotifiers();
}

bool FdStream::flush() {
    const qint64 before = m_pending;
    while (!m_out.empty()) {
        const QByteArray &head = m_out.front();
        const ssize_t n = ::send(m_fd, head.constData() + m_headOffset, static_cast<size_t>(head.size() - m_headOffset),
                                 MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            fail(errno);
            return false;
        }
        m_pending -= n;
        m_headOffset += n;
        if (m_headOffset == head.size()) {
            m_out.pop_front();
            m_headOffset = 0;
        }
    }
    if (m_out.empty() && m_finishWriting && !m_writeShut) {
        ::shutdown(m_fd, SHUT_WR);
        m_writeShut = true;
    }
    if (m_pending < before) Q_EMIT writeProgress();
    // A handler of writeProgress() may have closed the stream.
    if (isClosed()) return false;
    closeIfDone();
    return !isClosed();
}

void FdStream::onWritable() {
    if (flush()) updateNotifiers();
}

void FdStream::finishWriting() {
    if (isClosed() || m_finishWriting) return;
    m_finishWriting = true;
    if (flush()) updateNotifiers();
}

void FdStream::closeIfDone() {
    if (isReadFinished() && m_writeShut) close();
}

void FdStream::fail(int error) { closeWith(errnoText(error)); }

void FdStream::close() { closeWith({}); }

void FdStream::closeWith(const QString &error) {
    if (isClosed()) return;
    m_out.clear();
    m_pending = 0;
    if (m_fd >= 0) {
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
    }
    markClosed(error);
}

}  // namespace qo
