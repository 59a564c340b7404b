#include "platform/ssh/ssh_channel_stream.h"

#include "platform/ssh/ssh_channel.h"

#include <QPointer>
#include <QTimer>

namespace qo {

SshChannelStream::SshChannelStream(std::unique_ptr<SshChannel> channel, QObject *parent)
    : ByteStream(parent), m_channel(std::move(channel)) {
    connect(m_channel.get(), &SshChannel::readyRead, this, &SshChannelStream::scheduleDrain);
    connect(m_channel.get(), &SshChannel::finished, this, &SshChannelStream::scheduleDrain);
    connect(m_channel.get(), &SshChannel::bytesWritten, this, [this](qint64) { Q_EMIT writeProgress(); });
}

SshChannelStream::~SshChannelStream() {
    if (m_channel) m_channel->disconnect(this);
}

void SshChannelStream::setReading(bool on) {
    m_reading = on;
    if (on) scheduleDrain();
}

void SshChannelStream::write(const QByteArray &data) {
    if (isClosed()) return;
    m_channel->write(data);
}

qint64 SshChannelStream::pendingWriteBytes() const { return m_channel->bytesToWrite(); }

void SshChannelStream::finishWriting() { m_channel->sendEof(); }

void SshChannelStream::close() {
    if (isClosed()) return;
    m_channel->close();
    markClosed();
}

// Delivery always comes from the event loop, never from inside setReading() or a channel signal, so
// receivers may turn reading off or close the stream while handling a chunk.
void SshChannelStream::scheduleDrain() {
    if (m_drainQueued || isClosed()) return;
    m_drainQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_drainQueued = false;
        drain();
    });
}

void SshChannelStream::drain() {
    QPointer<SshChannelStream> self(this);
    while (self && m_reading && !isClosed() && m_channel->bytesAvailable() > 0) {
        // What the worker delivered goes on whole, without a copy; a backlog goes in pieces, so the
        // receiver's high-water mark still bounds what waits there.
        Q_EMIT received(m_channel->bytesAvailable() <= kChunk ? m_channel->readAll() : m_channel->read(kChunk));
    }
    if (!self || isClosed()) return;
    // A tunnel carries no standard error; reading it keeps the channel's end from waiting on it.
    m_channel->readAllStderr();
    if (m_channel->bytesAvailable() > 0) return;
    if (m_channel->isFinished()) {
        markClosed(m_channel->errorText());
    } else if (m_channel->isEof()) {
        markReadFinished();
    }
}

}  // namespace qo
