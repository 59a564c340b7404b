#pragma once

// What the network tools (iperf3, DNS, TCP ping, port scanner, whois) share: their failure type with
// its "ClassName: message" text form, the secure random source they draw identifiers from, a TCP
// connect bounded by a clock's time-out, and the text a screen shows for any failure.

#include "core/clock.h"

#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// A network tool's own failure: one message; its text form is the class name, ": " and the message.
class NetToolException : public std::runtime_error {
public:
    NetToolException(const QString &className, const QString &message)
        : std::runtime_error((className + QStringLiteral(": ") + message).toStdString()),
          m_className(className),
          m_message(message) {}
    const QString &message() const { return m_message; }
    QString toString() const { return m_className + QStringLiteral(": ") + m_message; }

private:
    QString m_className;
    QString m_message;
};

// Fills `size` bytes at `data` from a cryptographically secure source.
using SecureRandomSource = std::function<void(unsigned char *data, qsizetype size)>;
// The operating system's source (OpenSSL's generator, seeded by the kernel).
SecureRandomSource systemSecureRandom();

// A platform socket failure (refused, unreachable, name not found, time-out); the text is the
// socket's own error string.
class SocketFailure : public std::runtime_error {
public:
    explicit SocketFailure(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// Connects to host:port (a name is resolved by the platform) within `timeout` on the clock; throws
// SocketFailure with the socket's error text, or "Connection timed out" when the time ran out. The
// returned socket has no parent.
QCoro::Task<std::unique_ptr<QTcpSocket>> connectToolSocket(QString host, quint16 port,
                                                           std::chrono::milliseconds timeout, Clock &clock);
// The same to an address already resolved.
QCoro::Task<std::unique_ptr<QTcpSocket>> connectToolSocket(QHostAddress address, quint16 port,
                                                           std::chrono::milliseconds timeout, Clock &clock);

// The text a tool screen shows for a failure: the text form of a tool's own exception, the text of a
// platform failure, or the message of anything else.
QString toolFailureText(std::exception_ptr error);

}  // namespace qo
