#include "services/tunnels/tunnel_service.h"

#include "core/errno_text.h"
#include "core/log.h"
#include "platform/net/descriptor_listener.h"
#include "platform/net/fd_stream.h"
#include "platform/net/net_error.h"
#include "platform/net/stream_pump.h"
#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_channel_stream.h"
#include "platform/ssh/ssh_client.h"
#include "platform/ssh/ssh_dynamic_forward.h"
#include "services/session/ssh_session.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace qo {

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

SshError connectionOver() { return SshError(SshErrorKind::disconnected, QStringLiteral("The connection is closed")); }

// A saved port as the socket calls take it; a number no socket can have is refused rather than
// wrapped into some other port.
quint16 checkedPort(qint64 port) {
    if (port < 0 || port > 65535) throw NetError(QStringLiteral("Port %1 is out of range").arg(port));
    return quint16(port);
}

// The host a forward's connections go to: a tunnel saved without one (or with an empty one, as older
// versions stored the empty host field) goes to "localhost", as the editor's hint promises.
QString destinationHostOf(const std::optional<QString> &host) {
    return host && !host->isEmpty() ? *host : QStringLiteral("localhost");
}

// A TCP connection to host:port from this machine, as a bare descriptor for a FdStream. Qt does the
// name lookup and tries each address in turn; there is no time-out beyond the system's own.
QCoro::Task<int> connectTcp(QString host, quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, port);
    while (socket->state() != QAbstractSocket::ConnectedState &&
           socket->state() != QAbstractSocket::UnconnectedState) {
        auto changed = qCoro(socket.get(), &QAbstractSocket::stateChanged);
        co_await std::move(changed);
    }
    if (socket->state() != QAbstractSocket::ConnectedState) throw NetError(socket->errorString());
    // Nothing has been read yet: the socket only just connected.
    const int fd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    const int error = errno;
    socket->abort();
    if (fd < 0) throw NetError(errnoText(error));
    co_return fd;
}

}  // namespace

// One running tunnel: its listener or forward, and the connections it carries. Destroying it ends
// every one of them.
class TunnelService::Running final : public QObject {
public:
    Running(Tunnel t, std::shared_ptr<SshClient> c) : tunnel(std::move(t)), client(std::move(c)) {}

    ~Running() override {
        // Connections end before the forwards they came through.
        for (QObject *o : std::exchange(open, {})) delete o;
        if (listener) listener->close();
        if (dynamic) dynamic->close();
    }

    // Ends everything but the remote forward, which the caller closes (that waits for the server).
    std::unique_ptr<SshRemoteForward> shutDown() {
        QObject::disconnect(endWatch);
        if (remote) remote->disconnect(this);
        if (listener) {
            listener->onIncoming = [](qintptr descriptor) { ::close(int(descriptor)); };
            listener->close();
        }
        for (QObject *o : std::exchange(open, {})) delete o;
        if (dynamic) dynamic->close();
        return std::move(remote);
    }

    void listenLocally() {
        const quint16 localPort = checkedPort(tunnel.localPort);
        // Without a port there is nowhere to forward to: refuse the start rather than run a
        // tunnel that drops every connection.
        if (!tunnel.remotePort || *tunnel.remotePort <= 0)
            throw NetError(QStringLiteral("The tunnel has no destination port"));
        destinationHost = destinationHostOf(tunnel.remoteHost);
        destinationPort = checkedPort(*tunnel.remotePort);
        listener = new DescriptorListener(this);
        listener->onIncoming = [this](qintptr descriptor) { acceptLocal(int(descriptor)); };
        if (!listener->listen(QHostAddress(kLoopback), localPort)) {
            throw NetError(listener->errorString());
        }
        endpoint = QStringLiteral("127.0.0.1:%1 → %2:%3")
                       .arg(listener->serverPort())
                       .arg(destinationHost)
                       .arg(destinationPort);
    }

    void watchRemote() {
        destinationHost = destinationHostOf(tunnel.remoteHost);
        destinationPort = tunnel.localPort;
        endpoint = remoteEndpoint(tunnel.remotePort.value_or(0), destinationHost, destinationPort);
        connect(remote.get(), &SshRemoteForward::newChannel, this, &Running::acceptRemote);
        // Channels that came while the forward was being registered.
        if (remote->hasPendingChannels()) QMetaObject::invokeMethod(this, &Running::acceptRemote, Qt::QueuedConnection);
    }

    int connectionCount() const { return int(open.size()) + (dynamic ? dynamic->connectionCount() : 0); }

    Tunnel tunnel;
    std::shared_ptr<SshClient> client;
    DescriptorListener *listener = nullptr;
    std::unique_ptr<SshDynamicForward> dynamic;
    std::unique_ptr<SshRemoteForward> remote;
    // A local socket waiting for its channel, or the pump that carries a connection.
    std::set<QObject *> open;
    QString endpoint;
    QString destinationHost;
    qint64 destinationPort = 0;
    QMetaObject::Connection endWatch;

private:
    void acceptLocal(int descriptor) {
        auto *socket = new FdStream(descriptor, this);
        open.insert(socket);
        auto forwarding = forwardLocal(socket);
    }

    // A connection to the local listener: a direct-tcpip channel to the destination, then a pump.
    // The socket holds what the client sends meanwhile.
    QCoro::Task<void> forwardLocal(FdStream *socket) {
        QPointer<Running> self(this);
        const std::shared_ptr<SshClient> via = client;
        std::unique_ptr<SshChannel> channel;
        try {
            auto opening = via->openDirectTcpip(destinationHost, quint16(destinationPort));
            channel = co_await std::move(opening);
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("túnel"), QStringLiteral("canal rechazado: ") + QString::fromUtf8(e.what()));
        }
        // The tunnel was stopped meanwhile (the socket went with it), or the channel failed.
        if (!self || !open.contains(socket)) co_return;
        if (!channel) {
            open.erase(socket);
            delete socket;
            co_return;
        }
        open.erase(socket);
        carry(socket, new SshChannelStream(std::move(channel)));
    }

    void acceptRemote() {
        while (auto channel = remote ? remote->nextPendingChannel() : nullptr) {
            auto forwarding = forwardRemote(std::move(channel));
        }
    }

    // A connection the server forwards: a TCP connection to the destination on this side, then a
    // pump. The channel holds what the remote client sends meanwhile; it goes when the connect fails.
    QCoro::Task<void> forwardRemote(std::unique_ptr<SshChannel> channel) {
        QPointer<Running> self(this);
        int fd = -1;
        try {
            auto connecting = connectTcp(destinationHost, checkedPort(destinationPort));
            fd = co_await std::move(connecting);
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("túnel"), QStringLiteral("destino rechazado: ") + QString::fromUtf8(e.what()));
            co_return;
        }
        if (!self) {
            ::close(fd);
            co_return;
        }
        carry(new FdStream(fd), new SshChannelStream(std::move(channel)));
    }

    // Moves bytes both ways until both sides have ended; an end of one side becomes the end of
    // writing on the other once its pending bytes are out, so half-closed connections work. The
    // pump pauses a side whose peer has too much waiting. A failure on either side ends both.
    void carry(ByteStream *socket, ByteStream *channel) {
        auto *pump = new StreamPump(socket, channel, this);
        open.insert(pump);
        connect(pump, &StreamPump::finished, this, [this, pump] {
            if (open.erase(pump)) pump->deleteLater();
        });
        auto onSideClosed = [pump](const QString &error) {
            if (!error.isEmpty()) pump->close();
        };
        connect(socket, &ByteStream::closed, pump, onSideClosed);
        connect(channel, &ByteStream::closed, pump, onSideClosed);
        pump->start();
    }
};

TunnelService::TunnelService(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

TunnelService::~TunnelService() = default;

QString TunnelService::remoteEndpoint(qint64 serverPort, const QString &host, qint64 localPort) {
    return QStringLiteral(":%1 (server) → %2:%3").arg(serverPort).arg(host).arg(localPort);
}

bool TunnelService::isRunning(const QString &id) const { return m_running.count(id) != 0; }

bool TunnelService::isStarting(const QString &id) const { return m_starting.count(id) != 0; }

std::optional<QString> TunnelService::endpointFor(const QString &id) const {
    const auto it = m_running.find(id);
    if (it == m_running.end()) return std::nullopt;
    return it->second->endpoint;
}

int TunnelService::openConnectionCount(const QString &id) const {
    const auto it = m_running.find(id);
    return it == m_running.end() ? 0 : it->second->connectionCount();
}

QCoro::Task<void> TunnelService::start(Tunnel tunnel, std::shared_ptr<SshClient> client) {
    const QString id = tunnel.id;
    // A second start while the first still sets up would leave one listener or forward orphaned.
    if (m_running.count(id) || m_starting.count(id)) co_return;
    if (!client || !client->isAuthenticated()) throw connectionOver();
    QPointer<TunnelService> self(this);
    m_starting.insert(id);
    auto running = std::make_unique<Running>(tunnel, client);
    try {
        switch (tunnel.type) {
        case TunnelType::dynamic:
            running->dynamic = SshDynamicForward::listen(*client, kLoopback, checkedPort(tunnel.localPort), m_clock);
            running->endpoint = QStringLiteral("socks5://127.0.0.1:%1").arg(running->dynamic->boundPort());
            break;
        case TunnelType::remote: {
            // An empty bind address: the server listens on its loopback only unless it is set up
            // to offer the port to others.
            auto listening = client->listenRemote(QString(), checkedPort(tunnel.remotePort.value_or(0)));
            running->remote = co_await std::move(listening);
            if (self) running->watchRemote();
            break;
        }
        case TunnelType::local:
            running->listenLocally();
            break;
        }
    } catch (...) {
        if (self) m_starting.erase(id);
        throw;
    }
    if (!self) co_return;
    m_starting.erase(id);
    if (!client->isAuthenticated()) {
        // The connection ended while the forward was being set up: no end signal will come for it.
        auto remote = running->shutDown();
        running.reset();
        if (remote) {
            auto closing = remote->close();
            co_await std::move(closing);
        }
        throw connectionOver();
    }
    Running *r = running.get();
    r->endWatch = connect(
        client.get(), &SshClient::ended, this, [this, id, r] { onClientEnded(id, r); }, Qt::QueuedConnection);
    m_running.emplace(id, std::move(running));
    Q_EMIT changed();
}

void TunnelService::onClientEnded(const QString &id, const Running *running) {
    const auto it = m_running.find(id);
    if (it == m_running.end() || it->second.get() != running) return;
    auto stopping = stop(id);
}

QCoro::Task<void> TunnelService::stop(QString id) {
    const auto it = m_running.find(id);
    if (it == m_running.end()) co_return;
    std::unique_ptr<Running> running = std::move(it->second);
    m_running.erase(it);
    QPointer<TunnelService> self(this);
    std::unique_ptr<SshRemoteForward> remote = running->shutDown();
    running.reset();
    if (remote) {
        try {
            auto closing = remote->close();
            co_await std::move(closing);
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("túnel"), QStringLiteral("no se pudo cancelar el reenvío remoto: ") +
                                                   QString::fromUtf8(e.what()));
        }
    }
    if (self) Q_EMIT changed();
}

QCoro::Task<TunnelStart> TunnelServiceRunner::start(Tunnel tunnel, std::shared_ptr<SSHSession> session) {
    if (!session || !session->client) co_return TunnelStart::noSession;
    // Another start of it is under way (or done): its own caller reports how it went.
    if (m_service.isRunning(tunnel.id) || m_service.isStarting(tunnel.id)) co_return TunnelStart::underway;
    auto starting = m_service.start(std::move(tunnel), session->client);
    co_await std::move(starting);
    co_return TunnelStart::started;
}

QCoro::Task<void> TunnelServiceRunner::stop(QString id) { return m_service.stop(std::move(id)); }

std::optional<QString> TunnelServiceRunner::endpointFor(const QString &id) const { return m_service.endpointFor(id); }

}  // namespace qo
