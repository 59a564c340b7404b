#pragma once

// A telnet server run by the test itself: it says exactly the bytes the test gives, when the test
// gives them, and keeps every read of the client's bytes apart.

#include "support/run_task.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace qo::test {

inline QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

// A port on 127.0.0.1 where nobody listens (a moment ago somebody did).
inline quint16 closedTcpPort() {
    QTcpServer gone;
    gone.listen(QHostAddress::LocalHost, 0);
    return gone.serverPort();
}

class ScriptedTelnetServer {
public:
    ScriptedTelnetServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                ++m_connections;
                m_client = client;
                // The client ending its side ends ours, so clientGone() can see it.
                QObject::connect(client, &QTcpSocket::disconnected, client, [client] { client->close(); });
                QObject::connect(client, &QTcpSocket::readyRead, [this, client] {
                    const QByteArray data = client->readAll();
                    m_reads.append(data);
                    m_received += data;
                });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    bool waitForClient() {
        return waitUntil([this] { return !m_client.isNull(); });
    }
    void send(const QByteArray &bytes) {
        m_client->write(bytes);
        m_client->flush();
    }
    // Waits until the client has sent at least this many bytes in all.
    bool waitForReceived(qsizetype count) {
        return waitUntil([this, count] { return m_received.size() >= count; });
    }
    void closeClient() { m_client->disconnectFromHost(); }
    // The latest client closed its end (or was never there).
    bool clientGone() const { return m_client.isNull() || m_client->state() == QAbstractSocket::UnconnectedState; }

    const QByteArray &received() const { return m_received; }
    const QList<QByteArray> &reads() const { return m_reads; }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_received;
    QList<QByteArray> m_reads;
    int m_connections = 0;
};

}  // namespace qo::test
