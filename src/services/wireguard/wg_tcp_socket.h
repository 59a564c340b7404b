#pragma once

#include "platform/net/byte_stream.h"
#include "services/wireguard/wg_bindings.h"

#include <QList>
#include <QThread>

#include <deque>
#include <memory>

namespace qo {

namespace wgdetail {
struct StreamShared;
class ReaderThread;
class WriterThread;
}  // namespace wgdetail

// One TCP connection through a WireGuard device, as a ByteStream the pump hands to libssh. The shim's
// read and write calls block, so a reader thread loops on wg_read and a writer thread performs
// wg_write for one outgoing chunk at a time; both report to this object on its own thread through
// queued signals, and it never calls wg_read or wg_write itself.
class WgTcpSocket final : public ByteStream {
    Q_OBJECT
public:
    // Starts the two workers for a connection the shim has dialled.
    static std::unique_ptr<WgTcpSocket> create(int64_t connId, std::shared_ptr<const WgBindings> bindings);
    ~WgTcpSocket() override;

    int64_t connId() const { return m_connId; }

    void setReading(bool on) override;
    void write(const QByteArray &data) override;
    qint64 pendingWriteBytes() const override { return m_pendingBytes; }
    // The shim has no half-close: once what is pending is written, the connection closes.
    void finishWriting() override;
    // Closes the shim connection and lets both workers end; done (closed()) comes at once.
    void close() override;

    // Bytes per wg_read, and the most the reader may have handed over that were not yet delivered
    // (the stream's back-pressure towards the shim).
    static constexpr int kReadCapacity = 65536;
    static constexpr qint64 kReaderWindow = 1024 * 1024;
    // Queued outgoing chunks are joined up to this size per wg_write round.
    static constexpr qsizetype kMaxWriteChunk = 1024 * 1024;

private:
    WgTcpSocket(int64_t connId, std::shared_ptr<const WgBindings> bindings);
    void start();
    void onReaderChunk(const QByteArray &chunk);
    void onReaderText(const QString &text);
    void onWriterReply(const QString &reply);
    void deliverHeld();
    void sendNextChunk();
    void closeFromPeer();
    void teardown();
    void finishIfDrained();

    int64_t m_connId;
    std::shared_ptr<const WgBindings> m_bindings;
    std::shared_ptr<wgdetail::StreamShared> m_shared;
    // The workers' links to this object, cut at teardown so that messages on their way are dropped.
    // (Handles rather than pointers: the workers delete themselves, possibly on another thread.)
    QList<QMetaObject::Connection> m_workerLinks;
    // Chunks from the reader that wait for reading to be turned on.
    std::deque<QByteArray> m_held;
    bool m_reading = false;
    bool m_deliveryQueued = false;
    std::deque<QByteArray> m_outQueue;
    qint64 m_pendingBytes = 0;
    qint64 m_inFlight = -1;  // size of the chunk the writer works on, -1 when idle
    bool m_finishWriting = false;
    // No more traffic: set by close() and by the peer's end; later chunks and messages are dropped.
    bool m_shut = false;
    bool m_tornDown = false;
};

namespace wgdetail {

class ReaderThread final : public QThread {
    Q_OBJECT
public:
    ReaderThread(int64_t connId, std::shared_ptr<const WgBindings> bindings, std::shared_ptr<StreamShared> shared);

Q_SIGNALS:
    void chunk(const QByteArray &bytes);
    // "eof", or "error:" and the shim's text.
    void text(const QString &message);

protected:
    void run() override;

private:
    int64_t m_connId;
    std::shared_ptr<const WgBindings> m_bindings;
    std::shared_ptr<StreamShared> m_shared;
};

class WriterThread final : public QThread {
    Q_OBJECT
public:
    WriterThread(int64_t connId, std::shared_ptr<const WgBindings> bindings, std::shared_ptr<StreamShared> shared);

Q_SIGNALS:
    // "ack" once a chunk is written in full, or "error:" and the shim's text.
    void reply(const QString &message);

protected:
    void run() override;

private:
    int64_t m_connId;
    std::shared_ptr<const WgBindings> m_bindings;
    std::shared_ptr<StreamShared> m_shared;
};

}  // namespace wgdetail

}  // namespace qo
