#pragma once

#include "core/clock.h"
#include "platform/net/byte_stream.h"
#include "platform/net/net_error.h"

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

#include <chrono>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// The parsed reply of a proxy to CONNECT.
struct ConnectResponse {
    int statusCode = 0;
    QString reason;
    // What came after the reply header: the first bytes from the target.
    QByteArray leftover;
};

// The proxy answered CONNECT with a status outside 200 to 299.
class HttpProxyException : public NetError {
public:
    HttpProxyException(int statusCode, const QString &reason);
    int statusCode() const { return m_statusCode; }
    QString reason() const { return m_reason; }

private:
    int m_statusCode;
    QString m_reason;
};

// What the connection editor's proxy test shows.
struct ProxyTestResult {
    bool ok = false;
    QString message;
};

// A proxy whose reply header grows past this without ending is refused.
inline constexpr qsizetype kMaxProxyReplyHeader = 64 * 1024;

// The CONNECT request for host:port (an IPv6 address in brackets), with Basic authorisation when a
// user name is given. Throws NetError when the host or the user name holds CR or LF, which would let
// them add lines of their own to the request.
QByteArray buildConnectRequest(const QString &targetHost, int targetPort, const std::optional<QString> &password,
                               const std::optional<QString> &userName);

// The reply, or nothing while its header is incomplete.
std::optional<ConnectResponse> parseConnectResponse(const QByteArray &received);

// A TCP connection to an HTTP proxy whose CONNECT to the target has succeeded. What SSH writes goes
// to the proxy unchanged; what arrives after the reply header, including bytes that came in the
// reply's own packet, is read from it in order.
class HttpProxySocket final : public ByteStream {
    Q_OBJECT
public:
    ~HttpProxySocket() override;

    // Opens the tunnel. The TCP connect and the wait for the reply each get the full time-out.
    // Fails with NetError (refused input, socket failures, time-outs, a closed or oversized reply)
    // or HttpProxyException (a refusing status).
    static QCoro::Task<std::unique_ptr<HttpProxySocket>> connect(QString proxyHost, int proxyPort, QString targetHost,
                                                                 int targetPort, std::optional<QString> userName,
                                                                 std::optional<QString> password,
                                                                 std::chrono::milliseconds timeout,
                                                                 Clock &clock = Clock::system());

    void setReading(bool on) override;
    void write(const QByteArray &data) override;
    qint64 pendingWriteBytes() const override;
    void finishWriting() override;
    void close() override;

    // How much the socket itself buffers while reading is off.
    static constexpr qint64 kReadBufferLimit = 256 * 1024;

Q_SIGNALS:
    void handshakeFinished();

private:
    explicit HttpProxySocket(Clock &clock);
    void startHandshake(const QString &proxyHost, int proxyPort, QByteArray request, std::chrono::milliseconds timeout);
    void onConnected();
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onTimeout();
    void finishHandshake(std::exception_ptr failure);
    void deliver();
    void scheduleDelivery();
    void shutDownWritingIfFlushed();

    Clock &m_clock;
    QTcpSocket *m_socket;
    std::unique_ptr<Timer> m_timer;
    QByteArray m_request;
    std::chrono::milliseconds m_timeout{0};
    QByteArray m_replyBuffer;
    std::optional<ConnectResponse> m_response;
    bool m_handshakeDone = false;
    std::exception_ptr m_failure;
    // Bytes that arrived with the reply header, delivered before anything else.
    QByteArray m_early;
    bool m_reading = false;
    bool m_deliveryQueued = false;
    bool m_finishWriting = false;
    bool m_writeShut = false;
    // The proxy ended the connection; what it sent before is still delivered first.
    bool m_peerEnded = false;
    QString m_peerError;
};

// The connection editor's proxy test: runs the handshake with a 10 s time-out and never fails.
QCoro::Task<ProxyTestResult> testHttpProxy(std::optional<QString> password, QString proxyHost, int proxyPort,
                                           QString targetHost, int targetPort, std::optional<QString> userName,
                                           Clock &clock = Clock::system());

}  // namespace qo
