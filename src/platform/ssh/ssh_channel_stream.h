#pragma once

#include "platform/net/byte_stream.h"

#include <memory>

namespace qo {

class SshChannel;

// A direct-tcpip channel as a ByteStream: a jump host's channel that the socket-pair pump hands to
// the SSH client of the host behind it, or a SOCKS client's stream. The channel's own receive buffer
// is the back-pressure towards the server: while reading is off, nothing is taken from it.
class SshChannelStream final : public ByteStream {
    Q_OBJECT
public:
    explicit SshChannelStream(std::unique_ptr<SshChannel> channel, QObject *parent = nullptr);
    ~SshChannelStream() override;

    void setReading(bool on) override;
    void write(const QByteArray &data) override;
    qint64 pendingWriteBytes() const override;
    void finishWriting() override;
    void close() override;

    // Bytes handed over per received() signal at most.
    static constexpr qint64 kChunk = 1024 * 1024;

private:
    void scheduleDrain();
    void drain();

    std::unique_ptr<SshChannel> m_channel;
    bool m_reading = false;
    bool m_drainQueued = false;
};

}  // namespace qo
