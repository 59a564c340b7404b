#pragma once

// The TLS inspector: one TLS connection from the desktop to host:port, the server's leaf
// certificate summarised (names, validity, days left, SHA-1 and SHA-256 fingerprints, size), the
// connection closed. No application data is sent or read.
//
// Every certificate is accepted (expired, self-signed, wrong host, unknown issuer): showing the ones
// a normal client refuses is the point. That acceptance is set on the inspector's own socket only,
// never on the process-wide TLS default, so other clients still verify.
//
// Limits: the TCP connection within 5 s (else the socket error "Connection timed out"), connection
// and handshake together within 10 s (else TlsInspectorException). A port outside 1–65535, an
// unknown host, a refused or reset connection fail with ToolSocketError. Whatever happens, the
// socket is destroyed before inspect() returns; a late event of a timed-out attempt is dropped.

#include "core/clock.h"
#include "core/date_time.h"
#include "services/network_tools/tool_socket_error.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

class QSslCertificate;

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

struct TlsCertInfo {
    QString subject;
    QString issuer;
    DateTime notBefore;
    DateTime notAfter;
    QString sha1;
    QString sha256;
    qint64 derSize = 0;
    // Whole days from now until notAfter, truncated toward zero; negative once expired.
    qint64 daysRemaining = 0;
};

class TlsInspectorException : public std::runtime_error {
public:
    explicit TlsInspectorException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }
    QString textForm() const { return QStringLiteral("TlsInspectorException: ") + m_message; }

private:
    QString m_message;
};

class TlsInspector {
public:
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kHandshakeTimeoutMs = 10000;
    static const QString kHandshakeTimedOut;  // "TLS handshake timed out — the port is open but not speaking TLS"
    static const QString kNoPeerCertificate;  // "TLS handshake completed but peerCertificate is null"

    static QCoro::Task<TlsCertInfo> inspect(QString host, qint64 port, Clock &clock = Clock::system());
    static TlsCertInfo certToInfo(const QSslCertificate &certificate, const DateTime &now);
    // Two upper-case hexadecimal digits per byte, joined by ":".
    static QString formatFingerprint(const QByteArray &bytes);
    // "2024-05-01 10:00:00.000Z": the copy-all form of a bound.
    static QString plainDateTime(const DateTime &value);
    // The seven "Subject:    …" lines the screen copies, each ended by a line break.
    static QString summaryText(const TlsCertInfo &info);
};

}  // namespace qo
