#include "platform/ssh/ssh_channel.h"

#include "platform/ssh/ssh_worker.h"

#include <QPointer>
#include <QCoroTask>

namespace qo {

SshChannel::SshChannel(std::shared_ptr<detail::WorkerHandle> worker, quint64 id,
                       std::shared_ptr<detail::ChannelSink> sink)
    : m_worker(std::move(worker)), m_id(id), m_sink(std::move(sink)) {
    m_sink->owner = this;
}

SshChannel::~SshChannel() {
    m_sink->owner = nullptr;
    if (!m_finished) {
        const quint64 id = m_id;
        m_worker->post([id](detail::SshWorker &w) { w.channelClose(id); });
        // No signal from here: a slot would read an object being torn down. Coroutines waiting on
        // this channel wake up on destroyed() and see it gone.
        m_finished = true;
    }
}

QByteArray SshChannel::read(qint64 maxBytes) {
    const qint64 n = std::min(maxBytes, bytesAvailable());
    if (n <= 0) return {};
    QByteArray chunk = m_out.mid(m_outPos, n);
    m_outPos += n;
    // Compact once the consumed head dominates, so a slow reader does not copy on every call.
    if (m_outPos == m_out.size()) {
        m_out.clear();
        m_outPos = 0;
    } else if (m_outPos > m_out.size() / 2) {
        m_out.remove(0, m_outPos);
        m_outPos = 0;
    }
    giveCredit(n);
    return chunk;
}

QByteArray SshChannel::readAll() {
    QByteArray all = m_outPos == 0 ? std::exchange(m_out, {}) : m_out.mid(m_outPos);
    m_out.clear();
    m_outPos = 0;
    giveCredit(all.size());
    return all;
}

QByteArray SshChannel::readAllStderr() {
    QByteArray all = std::exchange(m_err, {});
    giveCredit(all.size());
    return all;
}

void SshChannel::giveCredit(qint64 bytes) {
    if (bytes <= 0 || m_finished) return;
    // Handed back in batches of an eighth of the buffer: the worker stops only when the reader
    // holds the whole buffer, and then at least a batch is owed, so batching never stalls it.
    m_creditPending += bytes;
    if (m_creditPending < kReceiveBuffer / 8) return;
    const quint64 id = m_id;
    const qint64 credit = std::exchange(m_creditPending, 0);
    m_worker->post([id, credit](detail::SshWorker &w) { w.channelConsumed(id, credit); });
}

QCoro::Task<bool> SshChannel::waitForReadyRead() {
    QPointer<SshChannel> self(this);
    while (self && bytesAvailable() == 0 && stderrBytesAvailable() == 0 && !m_finished && !m_eof) {
        co_await detail::nextSignal(this, &SshChannel::readyRead);
    }
    // readyRead also fires (with nothing new) when the channel reaches its end.
    co_return self && (bytesAvailable() > 0 || stderrBytesAvailable() > 0);
}

QCoro::Task<void> SshChannel::waitForFinished() {
    QPointer<SshChannel> self(this);
    while (self && !m_finished) co_await detail::nextSignal(this, &SshChannel::finished);
}

void SshChannel::write(const QByteArray &data) {
    if (data.isEmpty() || m_finished || m_closed) return;
    m_toWrite += data.size();
    // Queued in the channel's outbox; one event takes everything written before it runs.
    bool post = false;
    {
        std::lock_guard lock(m_sink->mutex);
        m_sink->outbox.push_back(data);
        post = !m_sink->outPosted;
        m_sink->outPosted = true;
    }
    if (post) {
        const quint64 id = m_id;
        m_worker->post([id, sink = m_sink](detail::SshWorker &w) { w.channelTakeWrites(id, sink); });
    }
}

QCoro::Task<void> SshChannel::waitForBytesWritten(qint64 atMost) {
    QPointer<SshChannel> self(this);
    while (self && m_toWrite > atMost && !m_finished) {
        co_await detail::nextSignal(this, &SshChannel::bytesWritten);
    }
}

void SshChannel::sendEof() {
    if (m_finished || m_closed) return;
    const quint64 id = m_id;
    m_worker->post([id](detail::SshWorker &w) { w.channelSendEof(id); });
}

void SshChannel::resizePty(int columns, int rows) {
    if (m_finished || m_closed) return;
    const quint64 id = m_id;
    m_worker->post([id, columns, rows](detail::SshWorker &w) { w.channelResize(id, columns, rows); });
}

void SshChannel::close() {
    if (m_finished || m_closed) return;
    m_closed = true;
    const quint64 id = m_id;
    if (!m_worker->post([id](detail::SshWorker &w) { w.channelClose(id); })) {
        deliverFinished(std::nullopt, {}, QStringLiteral("The connection is closed"));
    }
}

void SshChannel::deliverData(QByteArray out, QByteArray err) {
    if (m_finished) return;
    // Taken over without a copy when nothing is waiting unread.
    if (m_out.isEmpty()) {
        m_out = std::move(out);
        m_outPos = 0;
    } else {
        m_out.append(out);
    }
    if (m_err.isEmpty()) {
        m_err = std::move(err);
    } else {
        m_err.append(err);
    }
    Q_EMIT readyRead();
}

void SshChannel::deliverWritten(qint64 bytes) {
    m_toWrite = std::max<qint64>(0, m_toWrite - bytes);
    Q_EMIT bytesWritten(bytes);
}

void SshChannel::deliverEof() {
    if (m_eof || m_finished) return;
    m_eof = true;
    QPointer<SshChannel> self(this);
    Q_EMIT eofReceived();
    if (self) Q_EMIT readyRead();
}

void SshChannel::deliverFinished(std::optional<int> exitStatus, const QString &exitSignal, const QString &error) {
    if (m_finished) return;
    m_finished = true;
    m_eof = true;
    m_exitStatus = exitStatus;
    m_exitSignal = exitSignal;
    m_error = error;
    m_toWrite = 0;
    // A handler may delete the channel; stop emitting once it is gone.
    QPointer<SshChannel> self(this);
    Q_EMIT readyRead();
    if (self) Q_EMIT bytesWritten(0);
    if (self) Q_EMIT finished();
}

}  // namespace qo
