#pragma once

#include "core/clock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class QTcpServer;

namespace qo {

class SshClient;

// A SOCKS5 proxy on a local port whose connections go out through the SSH server, as `ssh -D`
// does. Only CONNECT without authentication is offered; every other request is answered with the
// matching error and closed. Each accepted connection has kHandshakeTimeout to finish its request
// and at most kMaxConnections of one forward exist at a time. Lives on the client's thread.
class SshDynamicForward : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 128;
    static constexpr std::chrono::milliseconds kHandshakeTimeout{10'000};
    static constexpr std::chrono::milliseconds kConnectTimeout{15'000};

    // The reply codes a client can see.
    enum Reply : quint8 {
        succeeded = 0x00,
        generalFailure = 0x01,
        hostUnreachable = 0x04,
        connectionRefused = 0x05,
        ttlExpired = 0x06,
        commandNotSupported = 0x07,
        addressTypeNotSupported = 0x08,
    };

    // Listens on address:port (port 0: the system chooses). Throws NetError with the socket's error
    // text when the address cannot be bound. The client must outlive the forward.
    static std::unique_ptr<SshDynamicForward> listen(SshClient &client, const QString &address, quint16 port,
                                                     Clock &clock = Clock::system());
    ~SshDynamicForward() override;

    quint16 boundPort() const { return m_port; }
    // Connections in their handshake or streaming.
    int connectionCount() const { return int(m_connections.size()); }
    bool isClosed() const { return m_closed; }
    // Stops accepting, closes the listener and every connection. Safe to call more than once.
    void close();

private:
    class Connection;
    SshDynamicForward(SshClient &client, Clock &clock);
    void accept(qintptr descriptor);
    void drop(Connection *connection);

    SshClient &m_client;
    Clock &m_clock;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    bool m_closed = false;
    std::vector<Connection *> m_connections;
};

}  // namespace qo
