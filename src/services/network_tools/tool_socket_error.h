#pragma once

// A failure of the desktop's own sockets in a network tool (refused, unreachable, timed out, a
// short send, a port out of range): the socket layer's message, shown by its text form.

#include <QString>

#include <stdexcept>

namespace qo {

class ToolSocketError : public std::runtime_error {
public:
    explicit ToolSocketError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }
    QString textForm() const { return QStringLiteral("SocketException: ") + m_message; }

private:
    QString m_message;
};

}  // namespace qo
