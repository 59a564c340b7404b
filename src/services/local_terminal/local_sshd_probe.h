#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QAbstractSocket;

namespace qo {

// Opens a connection; returns the connected socket or throws when it cannot connect in time.
using SocketConnector = std::function<QCoro::Task<std::unique_ptr<QAbstractSocket>>(QString host, quint16 port,
                                                                                    std::chrono::milliseconds timeout)>;

// A plain TCP connection.
QCoro::Task<std::unique_ptr<QAbstractSocket>> connectTcp(QString host, quint16 port, std::chrono::milliseconds timeout);

// Whether an SSH server answers on the own machine: the first line it sends starts with "SSH-".
// Never throws: a refused connection, a time-out (for the connect and again for the first line),
// bytes that are not UTF-8 or a connection closed before any line all answer false.
QCoro::Task<bool> probeLocalSshd(QString host = QStringLiteral("127.0.0.1"), quint16 port = 22,
                                 std::chrono::milliseconds timeout = std::chrono::milliseconds(800),
                                 SocketConnector connector = connectTcp);

}  // namespace qo
