#include "services/local_terminal/local_sshd_probe.h"

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <QStringDecoder>
#include <QTcpSocket>

#include <algorithm>
#include <stdexcept>

namespace qo {

QCoro::Task<std::unique_ptr<QAbstractSocket>> connectTcp(QString host, quint16 port,
                                                         std::chrono::milliseconds timeout) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, port);
    if (!co_await qCoro(socket.get()).waitForConnected(timeout)) {
        throw std::runtime_error(socket->errorString().toStdString());
    }
    co_return socket;
}

QCoro::Task<bool> probeLocalSshd(QString host, quint16 port, std::chrono::milliseconds timeout,
                                 SocketConnector connector) {
    std::unique_ptr<QAbstractSocket> socket;
    try {
        auto connecting = connector(host, port, timeout);
        socket = co_await std::move(connecting);
        if (!socket) co_return false;
        // The first line, decoded strictly as it arrives; a line ends at CR or LF, or with the stream.
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text;
        QElapsedTimer elapsed;
        elapsed.start();
        while (true) {
            const QByteArray chunk = socket->readAll();
            if (!chunk.isEmpty()) {
                text += decoder.decode(chunk);
                if (decoder.hasError()) break;
                const auto lineEnd =
                    std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c == u'\r' || c == u'\n'; });
                if (lineEnd != text.cend()) {
                    const qsizetype end = lineEnd - text.cbegin();
                    text.truncate(end);
                    socket->abort();
                    co_return text.startsWith(QStringLiteral("SSH-"));
                }
            }
            if (socket->state() != QAbstractSocket::ConnectedState) {
                // Closed: what came without a line end is the last line, if anything came.
                socket->abort();
                co_return text.startsWith(QStringLiteral("SSH-"));
            }
            const auto left = timeout - std::chrono::milliseconds(elapsed.elapsed());
            if (left <= std::chrono::milliseconds(0)) break;
            if (!co_await qCoro(socket.get()).waitForReadyRead(left) && socket->bytesAvailable() == 0 &&
                socket->state() == QAbstractSocket::ConnectedState) {
                break;
            }
        }
    } catch (...) {
    }
    if (socket) socket->abort();
    co_return false;
}

}  // namespace qo
