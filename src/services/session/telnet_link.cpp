#include "services/session/telnet_link.h"

#include "platform/net/net_error.h"
#include "platform/ssh/completion.h"

#include <QCoroTask>
#include <QPointer>

#include <utility>

namespace qo {

void checkHostName(const QString &host) {
    if (host.contains(QLatin1Char('\r')) || host.contains(QLatin1Char('\n'))) {
        throw NetError(QStringLiteral("The host name contains a line break"));
    }
}

TelnetLink::TelnetLink(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock), m_socket(new QTcpSocket(this)) {
    connect(m_socket, &QTcpSocket::connected, this, [this] { finishOpen({}); });
    connect(m_socket, &QTcpSocket::readyRead, this, &TelnetLink::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TelnetLink::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &TelnetLink::onDisconnected);
}

TelnetLink::~TelnetLink() {
    m_socket->disconnect(this);
    m_socket->abort();
    // A coroutine still waiting in open() must not wait forever.
    finishOpen(QStringLiteral("Connection closed"));
}

QCoro::Task<void> TelnetLink::open(QString host, qint64 port, std::chrono::milliseconds timeout) {
    checkHostName(host);
    if (port < 1 || port > 65535) throw NetError(QStringLiteral("Invalid port %1").arg(port));
    auto opening = std::make_shared<detail::Completion<void>>();
    m_opening = opening;
    m_timer = m_clock.createTimer();
    m_timer->onTimeout = [this] { finishOpen(QStringLiteral("Connection timed out")); };
    m_timer->start(timeout, true);
    m_socket->connectToHost(host, static_cast<quint16>(port));
    co_await opening;
}

void TelnetLink::finishOpen(const QString &error) {
    if (!m_opening) return;
    m_timer.reset();
    auto opening = std::exchange(m_opening, nullptr);
    if (!error.isEmpty()) {
        m_done = true;
        m_socket->abort();
        detail::postToUi([opening, error] { opening->fail(std::make_exception_ptr(NetError(error))); });
        return;
    }
    // The waiting caller resumes from the event queue, never inside the socket's own signal, and
    // text is delivered only once it has resumed.
    detail::postToUi([opening, self = QPointer<TelnetLink>(this)] {
        if (!self || self->m_done) {
            opening->fail(std::make_exception_ptr(NetError(QStringLiteral("Connection closed"))));
            return;
        }
        self->m_open = true;
        QMetaObject::invokeMethod(self, &TelnetLink::onReadyRead, Qt::QueuedConnection);
        opening->succeed({});
    });
}

bool TelnetLink::isConnected() const { return m_open && !m_done; }

void TelnetLink::sendText(const QString &text) {
    if (!isConnected() || text.isEmpty()) return;
    m_socket->write(text.toUtf8());
}

void TelnetLink::destroy() {
    if (m_opening) {
        finishOpen(QStringLiteral("Connection closed"));
        return;
    }
    m_done = true;
    m_socket->abort();
}

void TelnetLink::onReadyRead() {
    if (!isConnected()) return;
    const QByteArray chunk = m_socket->readAll();
    if (chunk.isEmpty()) return;
    TelnetParser::Result result = m_parser.feed(chunk);
    if (!result.replies.isEmpty()) m_socket->write(result.replies);
    const QString text = m_decoder.decode(result.data);
    if (!text.isEmpty()) Q_EMIT textReceived(text);
}

void TelnetLink::onSocketError(QAbstractSocket::SocketError error) {
    if (m_opening) {
        finishOpen(m_socket->errorString());
        return;
    }
    if (!isConnected()) return;
    // The server closing its end is the ordinary end of a session, not a failure.
    end(error == QAbstractSocket::RemoteHostClosedError ? QString() : m_socket->errorString());
}

void TelnetLink::onDisconnected() {
    if (isConnected()) end({});
}

void TelnetLink::end(const QString &error) {
    // Data that came just before the end still belongs to the session.
    onReadyRead();
    if (m_done) return;
    m_done = true;
    const QString rest = m_decoder.finish();
    if (!rest.isEmpty()) Q_EMIT textReceived(rest);
    if (error.isEmpty()) {
        Q_EMIT ended();
    } else {
        Q_EMIT failed(error);
    }
}

}  // namespace qo
