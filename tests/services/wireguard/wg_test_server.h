#pragma once

// A loopback TCP peer for streams dialled through the test shim: it echoes, or sends a payload and
// then closes, and records what it got.

#include <QTcpServer>
#include <QTcpSocket>

namespace qo::test {

class LoopbackPeer : public QObject {
public:
    enum class Mode { echo, sendThenClose, collect };
    explicit LoopbackPeer(Mode mode, QByteArray payload = {}) : m_mode(mode), m_payload(std::move(payload)) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                connect(s, &QTcpSocket::disconnected, this, [this] { ++disconnects; });
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray data = s->readAll();
                    received += data;
                    if (m_mode == Mode::echo) s->write(data);
                });
                if (m_mode == Mode::sendThenClose) {
                    s->write(m_payload);
                    s->disconnectFromHost();
                }
            }
        });
    }
    QString target() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    int connections = 0;
    int disconnects = 0;
    QByteArray received;

private:
    QTcpServer m_server;
    Mode m_mode;
    QByteArray m_payload;
};

}  // namespace qo::test
