#pragma once

// A TCP server on a loopback address that echoes every byte back on each accepted connection.

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace qo::test {

class EchoServer {
public:
    explicit EchoServer(const QHostAddress &address = QHostAddress::LocalHost) {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_accepted;
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [socket] { socket->write(socket->readAll()); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(address, 0);
    }
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    int accepted() const { return m_accepted; }

private:
    QTcpServer m_server;
    int m_accepted = 0;
};

}  // namespace qo::test
