#include "services/tunnels/browser_preview.h"

#include "services/session/ssh_session.h"
#include "services/tunnels/tunnel_service.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QTcpServer>

namespace qo {

BrowserPreview::BrowserPreview(TunnelService &tunnels, UrlOpener open) : m_tunnels(tunnels), m_open(std::move(open)) {}

QString BrowserPreview::tunnelId(const QString &connectionKey, quint16 port) {
    return QStringLiteral("preview-") + connectionKey + QLatin1Char('-') + QString::number(port);
}

quint16 BrowserPreview::freeLocalPort(quint16 wanted) {
    for (const quint16 port : {wanted, quint16(0)}) {
        QTcpServer probe;
        if (probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), port)) return probe.serverPort();
    }
    return wanted;
}

QCoro::Task<std::optional<quint16>> BrowserPreview::open(std::shared_ptr<SSHSession> session, QString connectionKey,
                                                         quint16 remotePort, NotifyFn notify, QString failed) {
    if (!session || !session->client) {
        notify(failed);
        co_return std::nullopt;
    }
    const QString id = tunnelId(connectionKey, remotePort);
    const auto known = m_localPorts.find(id);
    std::optional<quint16> local;
    if (known != m_localPorts.end()) local = known->second;
    if (!m_tunnels.isRunning(id) || !local) {
        bool started = false;
        try {
            auto stopping = m_tunnels.stop(id);
            co_await std::move(stopping);
            local = freeLocalPort(remotePort);
            Tunnel tunnel;
            tunnel.id = id;
            tunnel.name = QStringLiteral("preview :") + QString::number(remotePort);
            tunnel.type = TunnelType::local;
            tunnel.localPort = *local;
            tunnel.remoteHost = QStringLiteral("localhost");
            tunnel.remotePort = remotePort;
            tunnel.connectionId = session->connection.id;
            auto starting = m_tunnels.start(tunnel, session->client);
            co_await std::move(starting);
            m_localPorts[id] = *local;
            started = true;
        } catch (const std::exception &) {
            started = false;
        }
        if (!started) {
            m_localPorts.erase(id);
            notify(failed);
            co_return std::nullopt;
        }
    }
    openTunnelInBrowser(nullptr, *local, notify, m_open, failed);
    co_return local;
}

}  // namespace qo
