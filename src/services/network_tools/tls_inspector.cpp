#include "services/network_tools/tls_inspector.h"

#include "services/network_tools/settled_result.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <qcoro/qcorotask.h>

#include <openssl/bio.h>
#include <openssl/x509.h>

#include <memory>

namespace qo {

using namespace Qt::StringLiterals;

const QString TlsInspector::kHandshakeTimedOut = u"TLS handshake timed out — the port is open but not speaking TLS"_s;
const QString TlsInspector::kNoPeerCertificate = u"TLS handshake completed but peerCertificate is null"_s;

namespace {

// The distinguished name as OpenSSL renders it (RFC 2253 order and escaping, UTF-8 kept).
QString renderName(X509_NAME *name) {
    if (!name) return {};
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QString text = QString::fromUtf8(data, qsizetype(size));
    BIO_free(bio);
    return text;
}

DateTime fromQDateTime(const QDateTime &value) {
    return DateTime::fromMillisecondsSinceEpoch(value.toMSecsSinceEpoch(), true);
}

// One connection attempt: the socket, its two limits and the one result they race for.
struct TlsAttempt {
    std::shared_ptr<SettledResult<QSslCertificate>> result = std::make_shared<SettledResult<QSslCertificate>>();
    QPointer<QSslSocket> socket;
    std::unique_ptr<Timer> connectLimit;
    std::unique_ptr<Timer> totalLimit;

    // Ends the attempt: the timers stop and the socket goes at once, both directions.
    void finish() {
        if (connectLimit) connectLimit->stop();
        if (totalLimit) totalLimit->stop();
        if (QSslSocket *s = socket.data()) {
            socket.clear();
            QObject::disconnect(s, nullptr, nullptr, nullptr);
            s->abort();
            s->deleteLater();
        }
    }
};

}  // namespace

QString TlsInspector::formatFingerprint(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(':').toUpper());
}

QString TlsInspector::plainDateTime(const DateTime &value) {
    QString iso = value.toUtc().toIsoString();
    // toIsoString gives microseconds only when there are some; a bound has milliseconds.
    if (iso.size() > 24) iso = iso.left(23) + u'Z';
    return iso.replace(10, 1, u' ');
}

QString TlsInspector::summaryText(const TlsCertInfo &info) {
    QString out;
    out += u"Subject:    "_s + info.subject + u'\n';
    out += u"Issuer:     "_s + info.issuer + u'\n';
    out += u"Not Before: "_s + plainDateTime(info.notBefore) + u'\n';
    out += u"Not After:  "_s + plainDateTime(info.notAfter) + u'\n';
    out += u"SHA-1:      "_s + info.sha1 + u'\n';
    out += u"SHA-256:    "_s + info.sha256 + u'\n';
    out += u"DER size:   "_s + QString::number(info.derSize) + u" bytes\n"_s;
    return out;
}

TlsCertInfo TlsInspector::certToInfo(const QSslCertificate &certificate, const DateTime &now) {
    const QByteArray der = certificate.toDer();
    TlsCertInfo info;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    if (X509 *x = d2i_X509(nullptr, &p, long(der.size()))) {
        info.subject = renderName(X509_get_subject_name(x));
        info.issuer = renderName(X509_get_issuer_name(x));
        X509_free(x);
    }
    info.notBefore = fromQDateTime(certificate.effectiveDate());
    info.notAfter = fromQDateTime(certificate.expiryDate());
    info.sha1 = formatFingerprint(QCryptographicHash::hash(der, QCryptographicHash::Sha1));
    info.sha256 = formatFingerprint(QCryptographicHash::hash(der, QCryptographicHash::Sha256));
    info.derSize = der.size();
    // Integer division truncates toward zero: 12 h past expiry is day 0, 36 h past is -1.
    const qint64 leftMs = info.notAfter.millisecondsSinceEpoch() - now.millisecondsSinceEpoch();
    info.daysRemaining = leftMs / (24LL * 3600 * 1000);
    return info;
}

QCoro::Task<TlsCertInfo> TlsInspector::inspect(QString host, qint64 port, Clock &clock) {
    // A 16-bit cast would send 70000 to port 4464.
    if (port < 1 || port > 65535) throw ToolSocketError(u"Port must be 1-65535 (got %1)"_s.arg(port));

    auto attempt = std::make_shared<TlsAttempt>();
    auto *socket = new QSslSocket();
    attempt->socket = socket;
    // Accept whatever the server presents, on this socket only: QueryPeer still asks for the
    // certificate but never fails the handshake over its validation.
    QSslConfiguration config = socket->sslConfiguration();
    config.setPeerVerifyMode(QSslSocket::QueryPeer);
    socket->setSslConfiguration(config);

    std::weak_ptr<TlsAttempt> weak = attempt;
    QObject::connect(socket, &QSslSocket::sslErrors, socket,
                     [socket](const QList<QSslError> &) { socket->ignoreSslErrors(); });
    QObject::connect(socket, &QSslSocket::connected, socket, [weak] {
        if (auto a = weak.lock(); a && a->connectLimit) a->connectLimit->stop();
    });
    QObject::connect(socket, &QSslSocket::encrypted, socket, [weak] {
        auto a = weak.lock();
        if (!a || !a->socket) return;
        const QSslCertificate peer = a->socket->peerCertificate();
        a->finish();
        if (peer.isNull()) {
            a->result->fail(TlsInspectorException(kNoPeerCertificate));
        } else {
            a->result->succeed(peer);
        }
    });
    QObject::connect(socket, &QSslSocket::errorOccurred, socket, [weak](QAbstractSocket::SocketError) {
        auto a = weak.lock();
        if (!a || !a->socket) return;
        const QString message = a->socket->errorString();
        a->finish();
        a->result->fail(ToolSocketError(message));
    });

    attempt->connectLimit = clock.createTimer();
    attempt->connectLimit->onTimeout = [weak] {
        auto a = weak.lock();
        if (!a) return;
        a->finish();
        a->result->fail(ToolSocketError(u"Connection timed out"_s));
    };
    attempt->totalLimit = clock.createTimer();
    attempt->totalLimit->onTimeout = [weak] {
        auto a = weak.lock();
        if (!a) return;
        a->finish();
        a->result->fail(TlsInspectorException(kHandshakeTimedOut));
    };
    attempt->connectLimit->start(std::chrono::milliseconds(kConnectTimeoutMs), true);
    attempt->totalLimit->start(std::chrono::milliseconds(kHandshakeTimeoutMs), true);

    // The name goes out as the server name (SNI) unless it is an address.
    const QString target = host.trimmed();
    if (QHostAddress(target).isNull()) {
        socket->connectToHostEncrypted(target, quint16(port), target);
    } else {
        socket->connectToHostEncrypted(target, quint16(port));
    }

    auto waiting = attempt->result->wait();
    QSslCertificate certificate;
    try {
        certificate = co_await waiting;
    } catch (...) {
        attempt->finish();
        throw;
    }
    attempt->finish();
    co_return certToInfo(certificate, clock.nowUtc());
}

}  // namespace qo
