#include "platform/ssh/ssh_dynamic_forward.h"

#include "platform/net/descriptor_listener.h"
#include "platform/net/fd_stream.h"
#include "platform/net/net_error.h"
#include "platform/net/stream_pump.h"
#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_channel_stream.h"
#include "platform/ssh/ssh_client.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QtEndian>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace qo {

namespace {

constexpr quint8 kVersion = 5;
constexpr quint8 kNoAuthentication = 0x00;
constexpr quint8 kNoAcceptableMethod = 0xFF;
constexpr quint8 kConnect = 1;
constexpr quint8 kIpv4 = 1;
constexpr quint8 kDomainName = 3;
constexpr quint8 kIpv6 = 4;

quint8 byteAt(const QByteArray &bytes, qsizetype i) { return quint8(bytes.at(i)); }

// The answer to a greeting: the version and the method chosen.
QByteArray methodChoice(quint8 method) {
    QByteArray bytes(2, char(kVersion));
    bytes[1] = char(method);
    return bytes;
}

// The size of a whole request with this address type, or 0 while it cannot be known yet.
qsizetype requestSize(const QByteArray &buffer) {
    switch (byteAt(buffer, 3)) {
        case kIpv4:
            return 10;
        case kIpv6:
            return 22;
        case kDomainName:
            return buffer.size() < 5 ? 0 : byteAt(buffer, 4) + 7;
        default:
            return 0;
    }
}

}  // namespace

// One SOCKS client: its greeting and request, then a pump between its socket and a direct-tcpip
// channel. Closes once and then tells the forward, which deletes it.
class SshDynamicForward::Connection final : public QObject {
public:
    Connection(SshDynamicForward *forward, int descriptor) : QObject(forward), m_forward(forward) {
        m_socket = new FdStream(descriptor, this);
        connect(m_socket, &ByteStream::received, this, &Connection::onReceived);
        connect(m_socket, &ByteStream::readFinished, this, &Connection::close);
        connect(m_socket, &ByteStream::closed, this, &Connection::close);
        m_timer = forward->m_clock.createTimer();
        m_timer->onTimeout = [this] { fail(ttlExpired); };
        m_timer->start(kHandshakeTimeout, true);
        m_socket->setReading(true);
    }

    // Ends the connection once: timer, socket and channel go, and the forward forgets it.
    void close() {
        if (m_state == State::closed) return;
        m_state = State::closed;
        m_timer->stop();
        if (m_pump) {
            m_pump->disconnect(this);
            m_pump->close();
        } else {
            m_socket->disconnect(this);
            m_socket->close();
        }
        m_forward->drop(this);
    }

private:
    enum class State { greeting, request, connecting, streaming, closed };

    void onReceived(const QByteArray &data) {
        m_buffer += data;
        if (m_state == State::greeting) readGreeting();
        if (m_state == State::request) readRequest();
    }

    void readGreeting() {
        if (m_buffer.size() < 2) return;
        const qsizetype size = 2 + byteAt(m_buffer, 1);
        if (m_buffer.size() < size) return;
        const bool acceptable =
            byteAt(m_buffer, 0) == kVersion && m_buffer.mid(2, size - 2).contains(char(kNoAuthentication));
        m_buffer.remove(0, size);
        if (!acceptable) {
            m_socket->write(methodChoice(kNoAcceptableMethod));
            close();
            return;
        }
        m_socket->write(methodChoice(kNoAuthentication));
        m_state = State::request;
    }

    void readRequest() {
        if (m_buffer.size() < 4) return;
        const quint8 version = byteAt(m_buffer, 0);
        const quint8 command = byteAt(m_buffer, 1);
        const quint8 type = byteAt(m_buffer, 3);
        const bool knownType = type == kIpv4 || type == kDomainName || type == kIpv6;
        const qsizetype size = requestSize(m_buffer);
        if (knownType && (size == 0 || m_buffer.size() < size)) return;
        if (version != kVersion) return fail(generalFailure);
        if (command != kConnect) return fail(commandNotSupported);
        if (!knownType) return fail(addressTypeNotSupported);

        QString host;
        if (type == kIpv4) {
            host = QHostAddress(qFromBigEndian<quint32>(m_buffer.constData() + 4)).toString();
        } else if (type == kIpv6) {
            Q_IPV6ADDR address;
            std::copy_n(m_buffer.constData() + 4, 16, reinterpret_cast<char *>(address.c));
            host = QHostAddress(address).toString();
        } else {
            host = QString::fromUtf8(m_buffer.constData() + 5, byteAt(m_buffer, 4));
        }
        const quint16 port = quint16(byteAt(m_buffer, size - 2) << 8 | byteAt(m_buffer, size - 1));
        // Whatever came after the request is the first data for the destination.
        m_buffer.remove(0, size);

        if (m_forward->connectionCount() > kMaxConnections) return fail(connectionRefused);
        m_state = State::connecting;
        m_socket->setReading(false);
        openChannel(host, port);
    }

    QCoro::Task<void> openChannel(QString host, quint16 port) {
        QPointer<Connection> self(this);
        SshClient &client = m_forward->m_client;
        std::unique_ptr<SshChannel> channel;
        try {
            auto opening = client.openDirectTcpip(host, port, kConnectTimeout);
            channel = co_await std::move(opening);
        } catch (const std::exception &) {
            if (self && m_state == State::connecting) fail(hostUnreachable);
            co_return;
        }
        // A connection closed meanwhile lets the channel go with `channel`.
        if (!self || m_state != State::connecting) co_return;
        startStreaming(std::move(channel));
    }

    void startStreaming(std::unique_ptr<SshChannel> channel) {
        m_timer->stop();
        m_state = State::streaming;
        // The reply goes out before anything the channel sends.
        m_socket->write(reply(succeeded));
        m_socket->disconnect(this);
        auto *tunnel = new SshChannelStream(std::move(channel));
        if (!m_buffer.isEmpty()) tunnel->write(std::exchange(m_buffer, {}));
        // The pump ends each direction on its own, so a client that stops sending after its
        // request still gets the whole answer.
        m_pump = new StreamPump(m_socket, tunnel, this);
        connect(m_pump, &StreamPump::finished, this, &Connection::close);
        auto onSideClosed = [this](const QString &error) {
            if (!error.isEmpty()) close();
        };
        connect(m_socket, &ByteStream::closed, this, onSideClosed);
        connect(tunnel, &ByteStream::closed, this, onSideClosed);
        m_pump->start();
    }

    void fail(Reply code) {
        if (m_state == State::closed || m_state == State::streaming) return;
        m_socket->write(reply(code));
        close();
    }

    static QByteArray reply(Reply code) {
        // BND.ADDR 0.0.0.0 and BND.PORT 0: the client learns nothing of our end.
        QByteArray bytes(10, '\0');
        bytes[0] = char(kVersion);
        bytes[1] = char(code);
        bytes[3] = char(kIpv4);
        return bytes;
    }

    SshDynamicForward *m_forward;
    FdStream *m_socket = nullptr;
    StreamPump *m_pump = nullptr;
    std::unique_ptr<Timer> m_timer;
    QByteArray m_buffer;
    State m_state = State::greeting;
};

SshDynamicForward::SshDynamicForward(SshClient &client, Clock &clock) : m_client(client), m_clock(clock) {}

std::unique_ptr<SshDynamicForward> SshDynamicForward::listen(SshClient &client, const QString &address, quint16 port,
                                                             Clock &clock) {
    std::unique_ptr<SshDynamicForward> forward(new SshDynamicForward(client, clock));
    auto *server = new DescriptorListener;
    server->setParent(forward.get());
    server->onIncoming = [f = forward.get()](qintptr descriptor) { f->accept(descriptor); };
    if (!server->listen(QHostAddress(address), port)) throw NetError(server->errorString());
    forward->m_server = server;
    forward->m_port = server->serverPort();
    return forward;
}

SshDynamicForward::~SshDynamicForward() { close(); }

void SshDynamicForward::accept(qintptr descriptor) {
    if (m_closed) {
        ::close(int(descriptor));
        return;
    }
    m_connections.push_back(new Connection(this, int(descriptor)));
}

void SshDynamicForward::drop(Connection *connection) {
    const auto it = std::find(m_connections.begin(), m_connections.end(), connection);
    if (it == m_connections.end()) return;
    m_connections.erase(it);
    // Its own signal handlers may still be on the stack.
    connection->deleteLater();
}

void SshDynamicForward::close() {
    if (m_closed) return;
    m_closed = true;
    if (m_server) m_server->close();
    const std::vector<Connection *> open = m_connections;
    for (Connection *connection : open) connection->close();
    m_connections.clear();
}

}  // namespace qo
