#pragma once

// A small HTTP/1.1 client for the HTTP tester and the download test: one request on one new
// connection (plain TCP, or TLS verified against the system's CAs), the request bytes exactly as
// given (plus Host, and Content-Length when there is a body), the response head with every header
// line as received (duplicates included), then the body as it arrives (Content-Length, chunked,
// or up to the close). It follows no redirect and decodes no content encoding.
//
// Use: set the callbacks, start(); onHead comes once, then onBody per chunk, then onEnd; or
// onFailure at any point. close() shuts the connection at once (both directions) and silences the
// callbacks; so does destroying the client. UI thread only.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>

class QSslSocket;

namespace qo {

// A request the client will not send: a scheme other than http and https, or a header with a
// line break or another character a header may not hold.
class HttpRequestRefused : public std::invalid_argument {
public:
    explicit HttpRequestRefused(const QString &message)
        : std::invalid_argument(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }
    QString textForm() const { return QStringLiteral("ArgumentError: ") + m_message; }

private:
    QString m_message;
};

// The TLS handshake failed (an untrusted or mismatched certificate, a protocol error).
class TlsHandshakeError : public std::runtime_error {
public:
    explicit TlsHandshakeError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }
    QString textForm() const { return QStringLiteral("HandshakeException: ") + m_message; }

private:
    QString m_message;
};

class HttpWireClient {
public:
    struct Header {
        QByteArray name;
        QByteArray value;
    };
    struct Head {
        int status = 0;
        QString reason;
        QList<Header> headers;
    };
    enum class FailureKind {
        network,   // resolution, refused, reset, unreachable, connect time-out
        protocol,  // a malformed response, the connection closed before the head or mid-body
        tls,       // the TLS handshake failed
    };

    HttpWireClient();
    ~HttpWireClient();
    HttpWireClient(const HttpWireClient &) = delete;
    HttpWireClient &operator=(const HttpWireClient &) = delete;

    // Throws HttpRequestRefused before any connection for a scheme or header it cannot send.
    void start(const QString &method, const QUrl &url, const QList<Header> &headers, const QByteArray &body,
               int connectTimeoutMs = 0);
    void close();
    bool isClosed() const;

    std::function<void(const Head &)> onHead;
    std::function<void(const QByteArray &)> onBody;
    std::function<void()> onEnd;
    std::function<void(FailureKind, const QString &)> onFailure;

    // The response side alone, fed by hand instead of a socket (tests and fuzzing): the client
    // waits for a head as if a request had gone out; feed bytes, then the close of the connection.
    void expectResponse(bool headRequest = false);
    void feedResponse(const QByteArray &bytes);
    void feedResponseEnd();

    // Whether a header name or value can be sent as it stands.
    static bool isValidHeaderName(const QByteArray &name);
    static bool isValidHeaderValue(const QByteArray &value);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace qo
