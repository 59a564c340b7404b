#include "platform/net/http_proxy.h"

#include "core/errno_text.h"
#include "platform/net/fd_stream.h"

#include <QCoroSignal>
#include <QCoroTask>

#include <cerrno>

#include <fcntl.h>

namespace qo {

namespace {

bool hasLineBreak(const QString &text) { return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')); }

const QByteArray kHeaderEnd = QByteArrayLiteral("\r\n\r\n");

}  // namespace

HttpProxyException::HttpProxyException(int statusCode, const QString &reason)
    : NetError(QStringLiteral("HTTP proxy refused CONNECT: ") + QString::number(statusCode) +
               (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason)),
      m_statusCode(statusCode),
      m_reason(reason) {}

QByteArray buildConnectRequest(const QString &targetHost, int targetPort, const std::optional<QString> &password,
                               const std::optional<QString> &userName) {
    if (hasLineBreak(targetHost)) throw NetError(QStringLiteral("The target host name contains a line break"));
    if (userName && hasLineBreak(*userName)) {
        throw NetError(QStringLiteral("The proxy user name contains a line break"));
    }
    // An IPv6 address needs brackets, or its colons run into the port's.
    const bool ipv6 = targetHost.contains(QLatin1Char(':')) && !targetHost.startsWith(QLatin1Char('['));
    const QString host = ipv6 ? QLatin1Char('[') + targetHost + QLatin1Char(']') : targetHost;
    const QString target = host + QLatin1Char(':') + QString::number(targetPort);
    QString text = QStringLiteral("CONNECT ") + target + QStringLiteral(" HTTP/1.1\r\n");
    text += QStringLiteral("Host: ") + target + QStringLiteral("\r\n");
    if (userName && !userName->isEmpty()) {
        const QByteArray credentials = (*userName + QLatin1Char(':') + password.value_or(QString())).toUtf8();
        text += QStringLiteral("Proxy-Authorization: Basic ") + QString::fromLatin1(credentials.toBase64()) +
                QStringLiteral("\r\n");
    }
    text += QStringLiteral("\r\n");
    return text.toUtf8();
}

std::optional<ConnectResponse> parseConnectResponse(const QByteArray &received) {
    const qsizetype end = received.indexOf(kHeaderEnd);
    if (end < 0) return std::nullopt;
    const QString header = QString::fromLatin1(received.constData(), end);
    ConnectResponse response;
    response.leftover = received.mid(end + kHeaderEnd.size());
    const qsizetype lineEnd = header.indexOf(QLatin1String("\r\n"));
    const QString statusLine = lineEnd < 0 ? header : header.left(lineEnd);
    const QStringList fields = statusLine.split(QLatin1Char(' '));
    if (fields.size() > 1) {
        bool ok = false;
        const int code = fields[1].toInt(&ok, 10);
        response.statusCode = ok ? code : 0;
    }
    if (fields.size() > 2) response.reason = fields.mid(2).join(QLatin1Char(' '));
    return response;
}

HttpProxySocket::HttpProxySocket(Clock &clock) : m_clock(clock), m_socket(new QTcpSocket(this)) {
    QObject::connect(m_socket, &QTcpSocket::connected, this, &HttpProxySocket::onConnected);
    QObject::connect(m_socket, &QTcpSocket::readyRead, this, &HttpProxySocket::onReadyRead);
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpProxySocket::onSocketError);
}

HttpProxySocket::~HttpProxySocket() {
    m_socket->disconnect(this);
    m_socket->abort();
    if (m_tunnel) m_tunnel->disconnect(this);
}

void HttpProxySocket::startHandshake(const QString &proxyHost, int proxyPort, QByteArray request,
                                     std::chrono::milliseconds timeout) {
    m_request = std::move(request);
    m_timeout = timeout;
    m_timer = m_clock.createTimer();
    m_timer->onTimeout = [this] { onTimeout(); };
    m_timer->start(m_timeout, true);
    m_socket->connectToHost(proxyHost, static_cast<quint16>(proxyPort));
}

void HttpProxySocket::onConnected() {
    if (m_handshakeDone) return;
    m_socket->write(m_request);
    m_socket->flush();
    // The reply gets the full time-out of its own.
    m_timer->start(m_timeout, true);
}

void HttpProxySocket::onReadyRead() {
    if (m_handshakeDone) return;
    m_replyBuffer += m_socket->readAll();
    auto response = parseConnectResponse(m_replyBuffer);
    const qsizetype headerSize =
        response ? m_replyBuffer.size() - response->leftover.size() - kHeaderEnd.size() : m_replyBuffer.size();
    if (headerSize > kMaxProxyReplyHeader) {
        finishHandshake(std::make_exception_ptr(NetError(
            QStringLiteral("The HTTP proxy's reply header is longer than %1 bytes").arg(kMaxProxyReplyHeader))));
        return;
    }
    if (!response) return;
    m_response = std::move(response);
    m_replyBuffer.clear();
    finishHandshake(nullptr);
}

void HttpProxySocket::onSocketError(QAbstractSocket::SocketError error) {
    if (m_handshakeDone) return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // A reply may have come just before the close.
        if (m_socket->bytesAvailable() > 0) onReadyRead();
        if (!m_handshakeDone) {
            finishHandshake(std::make_exception_ptr(NetError(QStringLiteral("Proxy closed before CONNECT response"))));
        }
        return;
    }
    finishHandshake(std::make_exception_ptr(NetError(m_socket->errorString())));
}

void HttpProxySocket::onTimeout() {
    if (m_handshakeDone) return;
    const bool connected = m_socket->state() == QAbstractSocket::ConnectedState;
    finishHandshake(
        std::make_exception_ptr(NetError(connected ? QStringLiteral("The HTTP proxy did not answer CONNECT in time")
                                                   : QStringLiteral("Timed out connecting to the HTTP proxy"))));
}

void HttpProxySocket::finishHandshake(std::exception_ptr failure) {
    if (m_handshakeDone) return;
    m_handshakeDone = true;
    m_timer.reset();
    if (failure) {
        m_failure = failure;
        m_socket->abort();
    }
    Q_EMIT handshakeFinished();
}

void HttpProxySocket::openTunnel() {
    // Qt keeps no bytes of its own at this point: every read went into the reply buffer.
    const int fd = ::fcntl(static_cast<int>(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    m_socket->disconnect(this);
    m_socket->abort();
    if (fd < 0) {
        markClosed(errnoText(errno));
        return;
    }
    m_tunnel = new FdStream(fd, this);
    QObject::connect(m_tunnel, &ByteStream::received, this, &ByteStream::received);
    QObject::connect(m_tunnel, &ByteStream::writeProgress, this, &ByteStream::writeProgress);
    QObject::connect(m_tunnel, &ByteStream::readFinished, this, [this] {
        // The proxy's last bytes may still wait in the early buffer.
        if (m_early.isEmpty()) markReadFinished();
    });
    QObject::connect(m_tunnel, &ByteStream::closed, this, [this](const QString &error) {
        if (m_early.isEmpty()) markClosed(error);
    });
}

QCoro::Task<std::unique_ptr<HttpProxySocket>> HttpProxySocket::connect(
    QString proxyHost, int proxyPort, QString targetHost, int targetPort, std::optional<QString> userName,
    std::optional<QString> password, std::chrono::milliseconds timeout, Clock &clock) {
    // Refused input fails here, before anything reaches the network.
    QByteArray request = buildConnectRequest(targetHost, targetPort, password, userName);
    std::unique_ptr<HttpProxySocket> socket(new HttpProxySocket(clock));
    socket->startHandshake(proxyHost, proxyPort, std::move(request), timeout);
    if (!socket->m_handshakeDone) {
        auto finished = qCoro(socket.get(), &HttpProxySocket::handshakeFinished);
        co_await std::move(finished);
    }
    if (socket->m_failure) std::rethrow_exception(socket->m_failure);
    const ConnectResponse response = *socket->m_response;
    if (response.statusCode < 200 || response.statusCode > 299) {
        socket->m_socket->abort();
        throw HttpProxyException(response.statusCode, response.reason);
    }
    socket->m_early = response.leftover;
    socket->openTunnel();
    co_return std::move(socket);
}

void HttpProxySocket::setReading(bool on) {
    m_reading = on;
    if (!m_tunnel) return;
    if (m_early.isEmpty()) {
        m_tunnel->setReading(on);
        return;
    }
    if (!on || m_earlyQueued) return;
    // The early bytes go first, from the event loop rather than inside the caller's handler.
    m_earlyQueued = true;
    QMetaObject::invokeMethod(this, &HttpProxySocket::deliverEarly, Qt::QueuedConnection);
}

void HttpProxySocket::deliverEarly() {
    m_earlyQueued = false;
    if (!m_reading || isClosed() || m_early.isEmpty()) return;
    Q_EMIT received(std::exchange(m_early, QByteArray()));
    if (!m_tunnel || isClosed()) return;
    // The tunnel may have ended while its last bytes waited here.
    if (m_tunnel->isClosed()) {
        markClosed(m_tunnel->closeError());
    } else if (m_tunnel->isReadFinished()) {
        markReadFinished();
    } else {
        m_tunnel->setReading(m_reading);
    }
}

void HttpProxySocket::write(const QByteArray &data) {
    if (m_tunnel) m_tunnel->write(data);
}

qint64 HttpProxySocket::pendingWriteBytes() const { return m_tunnel ? m_tunnel->pendingWriteBytes() : 0; }

void HttpProxySocket::finishWriting() {
    if (m_tunnel) m_tunnel->finishWriting();
}

void HttpProxySocket::close() {
    if (isClosed()) return;
    m_early.clear();
    if (m_tunnel) {
        m_tunnel->close();
    } else {
        m_socket->abort();
    }
    markClosed();
}

QCoro::Task<ProxyTestResult> testHttpProxy(std::optional<QString> password, QString proxyHost, int proxyPort,
                                           QString targetHost, int targetPort, std::optional<QString> userName,
                                           Clock &clock) {
    try {
        auto connecting = HttpProxySocket::connect(proxyHost, proxyPort, targetHost, targetPort, userName, password,
                                                   std::chrono::seconds(10), clock);
        auto socket = co_await std::move(connecting);
        socket->close();
        co_return ProxyTestResult{true, QStringLiteral("OK")};
    } catch (const HttpProxyException &e) {
        co_return ProxyTestResult{false, (QString::number(e.statusCode()) + QLatin1Char(' ') + e.reason()).trimmed()};
    } catch (const NetError &e) {
        co_return ProxyTestResult{false, e.text()};
    } catch (const std::exception &e) {
        co_return ProxyTestResult{false, QString::fromUtf8(e.what())};
    }
}

}  // namespace qo
