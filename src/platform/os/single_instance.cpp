#include "platform/os/single_instance.h"

#include "core/log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace qo {

namespace {

constexpr int kMaxPending = 32;
constexpr int kConnectMs = 1000;

QString component() { return QStringLiteral("single-instance"); }

// Only the same user's processes may hand links over.
bool peerIsSameUser(const QLocalSocket &socket) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

QStringList sshLinksIn(const QStringList &arguments) {
    QStringList links;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QStringLiteral("ssh:"), Qt::CaseInsensitive)) links << argument;
    }
    return links;
}

SingleInstance::SingleInstance(QString socketPath, QObject *parent) : QObject(parent), m_socketPath(std::move(socketPath)) {
    if (m_socketPath.isEmpty()) {
        // Qt keeps the runtime folder private to the user (mode 0700), so no one else can take the name.
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        m_socketPath = QDir(dir).filePath(QStringLiteral("quillorbit-links"));
    }
}

SingleInstance::~SingleInstance() {
    if (m_server) m_server->close();
}

bool SingleInstance::claim(const QStringList &links) {
    // Two starts at the same moment: one claims, the other finds it.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000)) debugLog(component(), QStringLiteral("no start lock; going on without it"));

    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    if (probe.waitForConnected(kConnectMs)) {
        QByteArray payload;
        for (const QString &link : links) {
            const QByteArray line = link.toUtf8();
            if (line.size() <= kMaxLinkBytes && !line.contains('\n')) payload += line + '\n';
        }
        if (!payload.isEmpty()) {
            probe.write(payload);
            probe.waitForBytesWritten(kConnectMs);
        }
        probe.disconnectFromServer();
        if (probe.state() != QLocalSocket::UnconnectedState) probe.waitForDisconnected(kConnectMs);
        return false;
    }

    // Nobody answers: whatever socket file is left belongs to a program that has ended.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        debugLog(component(), QStringLiteral("cannot listen on %1: %2").arg(m_socketPath, m_server->errorString()));
    } else {
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    }
    for (const QString &link : links) deliver(link);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            debugLog(component(), QStringLiteral("refused a connection from another user"));
            socket->abort();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        const auto readLines = [this, socket, buffer] {
            *buffer += socket->readAll();
            qsizetype end;
            while ((end = buffer->indexOf('\n')) >= 0) {
                const QByteArray line = buffer->left(end);
                buffer->remove(0, end + 1);
                if (!line.isEmpty() && line.size() <= kMaxLinkBytes) deliver(QString::fromUtf8(line));
            }
            // A line that never ends is not a link: stop reading from that peer.
            if (buffer->size() > kMaxLinkBytes) {
                buffer->clear();
                socket->abort();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, readLines);
        connect(socket, &QLocalSocket::disconnected, this, [this] { Q_EMIT activationRequested(); });
        readLines();
    }
}

void SingleInstance::deliver(const QString &link) {
    if (!m_links.hasListener()) {
        if (m_pending.size() < kMaxPending) m_pending << link;
        return;
    }
    m_links.add(link);
}

Subscription SingleInstance::listen(std::function<void(const QString &)> onLink) {
    Subscription subscription = m_links.stream().listen(onLink);
    const QStringList pending = std::exchange(m_pending, {});
    for (const QString &link : pending) onLink(link);
    return subscription;
}

}  // namespace qo
