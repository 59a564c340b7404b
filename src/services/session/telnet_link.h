#pragma once

#include "core/clock.h"
#include "utils/telnet/telnet_parser.h"
#include "utils/text/utf8_stream_decoder.h"

#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <chrono>
#include <memory>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

namespace detail {
template <typename T>
class Completion;
}

// One telnet connection below a session: a TCP socket whose incoming bytes lose their telnet
// commands (every option is refused) and arrive as text, and whose outgoing text is sent as UTF-8.
// Everything happens on the thread the object lives in.
class TelnetLink : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kConnectTimeout{15};

    explicit TelnetLink(Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~TelnetLink() override;

    // Opens the TCP connection. Throws NetError for a host name holding CR or LF or a port outside
    // 1..65535 (before anything reaches the network), a failed name lookup, a refused connection and
    // the time-out. Received text is delivered from then on.
    QCoro::Task<void> open(QString host, qint64 port, std::chrono::milliseconds timeout = kConnectTimeout);

    // Sends the text as UTF-8; does nothing unless connected. Failures are dropped.
    void sendText(const QString &text);
    // Tears the connection down at once; no signal follows.
    void destroy();

    bool isConnected() const;

Q_SIGNALS:
    // Data from the server without telnet commands, decoded as UTF-8 (malformed bytes become
    // U+FFFD; a character split between reads is joined).
    void textReceived(const QString &text);
    // The server closed the connection. Comes once, after the last text, and never after failed().
    void ended();
    // The connection failed after it was open. Comes once, and never after ended().
    void failed(const QString &error);

private:
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void finishOpen(const QString &error);
    // Delivers what is left in the decoder and reports the end once.
    void end(const QString &error);

    Clock &m_clock;
    QTcpSocket *m_socket;
    std::unique_ptr<Timer> m_timer;
    std::shared_ptr<detail::Completion<void>> m_opening;
    TelnetParser m_parser;
    Utf8StreamDecoder m_decoder;
    bool m_open = false;
    bool m_done = false;
};

// Refuses a host name that holds CR or LF: such a name is never handed to the network.
void checkHostName(const QString &host);

}  // namespace qo
