#include "services/wireguard/wg_tcp_socket.h"

#include "core/log.h"
#include "services/wireguard/wg_workers.h"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace qo {

namespace wgdetail {

// What the socket and its two workers share; everything else crosses as copies inside signals.
struct StreamShared {
    std::mutex mutex;
    std::condition_variable wake;
    // Bytes the reader handed over that the socket has not delivered yet.
    qint64 readerOutstanding = 0;
    bool stopping = false;
    // Chunks for the writer; an empty optional tells it to end.
    std::deque<std::optional<QByteArray>> commands;
};

ReaderThread::ReaderThread(int64_t connId, std::shared_ptr<const WgBindings> bindings,
                           std::shared_ptr<StreamShared> shared)
    : m_connId(connId), m_bindings(std::move(bindings)), m_shared(std::move(shared)) {}

void ReaderThread::run() {
    std::vector<uint8_t> buffer(WgTcpSocket::kReadCapacity);
    for (;;) {
        {
            std::unique_lock lock(m_shared->mutex);
            m_shared->wake.wait(lock, [this] {
                return m_shared->stopping || m_shared->readerOutstanding < WgTcpSocket::kReaderWindow;
            });
            if (m_shared->stopping) return;
        }
        const int32_t n = m_bindings->wgRead(m_connId, buffer.data(), WgTcpSocket::kReadCapacity);
        if (n > 0) {
            {
                std::lock_guard lock(m_shared->mutex);
                m_shared->readerOutstanding += n;
            }
            Q_EMIT chunk(QByteArray(reinterpret_cast<const char *>(buffer.data()), n));
            continue;
        }
        if (n == 0) {
            Q_EMIT text(QStringLiteral("eof"));
        } else {
            Q_EMIT text(QStringLiteral("error:") + m_bindings->lastError());
        }
        return;
    }
}

WriterThread::WriterThread(int64_t connId, std::shared_ptr<const WgBindings> bindings,
                           std::shared_ptr<StreamShared> shared)
    : m_connId(connId), m_bindings(std::move(bindings)), m_shared(std::move(shared)) {}

void WriterThread::run() {
    for (;;) {
        std::optional<QByteArray> command;
        {
            std::unique_lock lock(m_shared->mutex);
            m_shared->wake.wait(lock, [this] { return !m_shared->commands.empty(); });
            command = std::move(m_shared->commands.front());
            m_shared->commands.pop_front();
        }
        if (!command) return;
        QByteArray &data = *command;
        auto *bytes = reinterpret_cast<uint8_t *>(data.data());
        qsizetype written = 0;
        QString result = QStringLiteral("ack");
        // The shim may take less than offered: go on from where it stopped.
        while (written < data.size()) {
            const auto length =
                static_cast<int32_t>(std::min<qsizetype>(data.size() - written, std::numeric_limits<int32_t>::max()));
            const int32_t n = m_bindings->wgWrite(m_connId, bytes + written, length);
            if (n < 1) {
                result = QStringLiteral("error:") + m_bindings->lastError();
                break;
            }
            written += n;
        }
        Q_EMIT reply(result);
    }
}

}  // namespace wgdetail

WgTcpSocket::WgTcpSocket(int64_t connId, std::shared_ptr<const WgBindings> bindings)
    : m_connId(connId), m_bindings(std::move(bindings)), m_shared(std::make_shared<wgdetail::StreamShared>()) {}

std::unique_ptr<WgTcpSocket> WgTcpSocket::create(int64_t connId, std::shared_ptr<const WgBindings> bindings) {
    std::unique_ptr<WgTcpSocket> socket(new WgTcpSocket(connId, std::move(bindings)));
    socket->start();
    return socket;
}

void WgTcpSocket::start() {
    // The workers are not children: each deletes itself once its loop has ended, which may be after
    // this socket is gone.
    auto *reader = new wgdetail::ReaderThread(m_connId, m_bindings, m_shared);
    reader->setObjectName(QStringLiteral("wg-reader-%1").arg(m_connId));
    connect(reader, &wgdetail::ReaderThread::chunk, this, &WgTcpSocket::onReaderChunk, Qt::QueuedConnection);
    connect(reader, &wgdetail::ReaderThread::text, this, &WgTcpSocket::onReaderText, Qt::QueuedConnection);
    trackWgWorker(reader);
    m_reader = reader;

    auto *writer = new wgdetail::WriterThread(m_connId, m_bindings, m_shared);
    writer->setObjectName(QStringLiteral("wg-writer-%1").arg(m_connId));
    connect(writer, &wgdetail::WriterThread::reply, this, &WgTcpSocket::onWriterReply, Qt::QueuedConnection);
    trackWgWorker(writer);
    m_writer = writer;

    reader->start();
    writer->start();
}

WgTcpSocket::~WgTcpSocket() { teardown(); }

void WgTcpSocket::setReading(bool on) {
    m_reading = on;
    if (!on || m_held.empty() || m_deliveryQueued) return;
    // Delivered from the event loop, never from inside the caller's own handler.
    m_deliveryQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_deliveryQueued = false;
            deliverHeld();
        },
        Qt::QueuedConnection);
}

void WgTcpSocket::onReaderChunk(const QByteArray &chunk) {
    if (m_shut) return;
    m_held.push_back(chunk);
    deliverHeld();
}

void WgTcpSocket::deliverHeld() {
    while (m_reading && !m_held.empty() && !isClosed()) {
        const QByteArray chunk = std::move(m_held.front());
        m_held.pop_front();
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->readerOutstanding -= chunk.size();
        }
        m_shared->wake.notify_all();
        Q_EMIT received(chunk);
    }
    // The peer's end comes after the last of its bytes.
    if (m_shut && m_held.empty() && !isClosed()) markClosed();
}

void WgTcpSocket::onReaderText(const QString &text) {
    if (m_shut) return;
    if (text == QLatin1String("eof") || text.startsWith(QLatin1String("error"))) closeFromPeer();
}

void WgTcpSocket::write(const QByteArray &data) {
    if (m_shut || m_finishWriting || isClosed() || data.isEmpty()) return;
    m_outQueue.push_back(data);
    m_pendingBytes += data.size();
    sendNextChunk();
}

void WgTcpSocket::sendNextChunk() {
    // One chunk in flight per socket: the next one goes once the writer has answered.
    if (m_inFlight >= 0 || m_outQueue.empty() || m_shut) return;
    QByteArray chunk = std::move(m_outQueue.front());
    m_outQueue.pop_front();
    while (!m_outQueue.empty() && chunk.size() + m_outQueue.front().size() <= kMaxWriteChunk) {
        chunk += m_outQueue.front();
        m_outQueue.pop_front();
    }
    m_inFlight = chunk.size();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->commands.emplace_back(std::move(chunk));
    }
    m_shared->wake.notify_all();
}

void WgTcpSocket::onWriterReply(const QString &reply) {
    if (m_shut || m_inFlight < 0) return;
    const qint64 size = std::exchange(m_inFlight, -1);
    if (reply != QLatin1String("ack")) {
        debugLog(QStringLiteral("WgTcpSocket"),
                 QStringLiteral("escritura fallida en la conexión %1: %2").arg(m_connId).arg(reply));
        closeFromPeer();
        return;
    }
    m_pendingBytes -= size;
    Q_EMIT writeProgress();
    if (isClosed()) return;
    sendNextChunk();
    finishIfDrained();
}

void WgTcpSocket::finishWriting() {
    if (isClosed() || m_finishWriting) return;
    m_finishWriting = true;
    finishIfDrained();
}

void WgTcpSocket::finishIfDrained() {
    if (m_finishWriting && m_pendingBytes == 0 && !isClosed()) close();
}

void WgTcpSocket::closeFromPeer() {
    if (m_shut) return;
    m_shut = true;
    teardown();
    m_outQueue.clear();
    m_pendingBytes = 0;
    m_inFlight = -1;
    deliverHeld();
}

void WgTcpSocket::close() {
    if (isClosed()) return;
    m_shut = true;
    teardown();
    m_held.clear();
    m_outQueue.clear();
    m_pendingBytes = 0;
    m_inFlight = -1;
    markClosed();
}

void WgTcpSocket::teardown() {
    if (m_tornDown) return;
    m_tornDown = true;
    // Ends a wg_read blocked on the connection; harmless when the device is already freed.
    m_bindings->wgConnClose(m_connId);
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->commands.emplace_back(std::nullopt);
    }
    m_shared->wake.notify_all();
    // Messages still on their way are dropped.
    if (m_reader) m_reader->disconnect(this);
    if (m_writer) m_writer->disconnect(this);
}

}  // namespace qo
