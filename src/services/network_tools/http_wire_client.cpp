#include "services/network_tools/http_wire_client.h"

#include <QPointer>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

#include <cstring>

namespace qo {

using namespace Qt::StringLiterals;

namespace {

enum class Phase { idle, connecting, head, body, done };
enum class Framing { none, length, chunked, untilClose };

}  // namespace

struct HttpWireClient::State : std::enable_shared_from_this<State> {
    HttpWireClient *owner = nullptr;
    QPointer<QSslSocket> socket;
    QTimer connectTimer;
    QByteArray request;
    QByteArray buffer;
    Phase phase = Phase::idle;
    Framing framing = Framing::none;
    qint64 remaining = 0;  // body bytes left (length) or of the current chunk (chunked)
    bool inChunkTrailer = false;
    bool headRequest = false;
    bool closed = false;
    QList<QSslError> sslErrors;

    void shut() {
        closed = true;
        phase = Phase::done;
        connectTimer.stop();
        if (QSslSocket *s = socket.data()) {
            socket.clear();
            QObject::disconnect(s, nullptr, nullptr, nullptr);
            s->abort();
            s->deleteLater();
        }
    }

    void fail(FailureKind kind, const QString &message) {
        if (closed) return;
        auto callback = owner ? owner->onFailure : nullptr;
        shut();
        if (callback) callback(kind, message);
    }

    void end() {
        if (closed) return;
        auto callback = owner ? owner->onEnd : nullptr;
        shut();
        if (callback) callback();
    }

    void deliver(const QByteArray &bytes) {
        if (bytes.isEmpty() || closed || !owner || !owner->onBody) return;
        owner->onBody(bytes);
    }

    void onReadable() {
        if (closed || !socket) return;
        buffer += socket->readAll();
        process();
    }

    void feed(const QByteArray &bytes) {
        if (closed) return;
        buffer += bytes;
        process();
    }

    void process() {
        auto keep = shared_from_this();
        if (phase == Phase::head) parseHead();
        if (phase == Phase::body && !closed) parseBody();
    }

    void parseHead() {
        // Interim heads (100 Continue) are skipped in a loop: a server sending many must not
        // deepen the stack.
        for (;;) {
            if (parseOneHead()) return;
        }
    }

    // True when done for now (waiting for bytes, failed, or the final head taken); false after an
    // interim head, so the next one is read.
    bool parseOneHead() {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (buffer.size() > 1024 * 1024) fail(FailureKind::protocol, u"Response head too large"_s);
            return true;
        }
        const QByteArray headBytes = buffer.left(headEnd);
        buffer.remove(0, headEnd + 4);
        const QList<QByteArray> lines = headBytes.split('\n');
        const QByteArray statusLine = lines.first().trimmed();
        // "HTTP/1.1 200 OK"
        const QList<QByteArray> parts = statusLine.split(' ');
        bool ok = false;
        const int status = parts.size() >= 2 ? parts[1].toInt(&ok) : 0;
        if (!statusLine.startsWith("HTTP/") || !ok || status < 100 || status > 999) {
            fail(FailureKind::protocol, u"Invalid response status line"_s);
            return true;
        }
        Head head;
        head.status = status;
        const qsizetype reasonAt = statusLine.indexOf(' ', statusLine.indexOf(' ') + 1);
        head.reason = reasonAt < 0 ? QString() : QString::fromLatin1(statusLine.mid(reasonAt + 1));
        qint64 contentLength = -1;
        bool chunked = false;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.isEmpty()) continue;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                fail(FailureKind::protocol, u"Invalid response header line"_s);
                return true;
            }
            Header h{line.left(colon).trimmed(), line.mid(colon + 1).trimmed()};
            const QByteArray lower = h.name.toLower();
            if (lower == "content-length") {
                bool lengthOk = false;
                contentLength = h.value.toLongLong(&lengthOk);
                if (!lengthOk || contentLength < 0) {
                    fail(FailureKind::protocol, u"Invalid Content-Length"_s);
                    return true;
                }
            } else if (lower == "transfer-encoding" && h.value.toLower().contains("chunked")) {
                chunked = true;
            }
            head.headers.append(h);
        }
        // An interim response (100 Continue): the real head follows.
        if (status < 200) return false;
        if (headRequest || status == 204 || status == 304) {
            framing = Framing::none;
        } else if (chunked) {
            framing = Framing::chunked;
            remaining = -1;
        } else if (contentLength >= 0) {
            framing = Framing::length;
            remaining = contentLength;
        } else {
            framing = Framing::untilClose;
        }
        phase = Phase::body;
        auto keep = shared_from_this();
        if (owner && owner->onHead) owner->onHead(head);
        if (closed) return true;
        if (framing == Framing::none || (framing == Framing::length && remaining == 0)) end();
        return true;
    }

    void parseBody() {
        switch (framing) {
            case Framing::none:
                end();
                return;
            case Framing::untilClose: {
                const QByteArray bytes = std::exchange(buffer, {});
                deliver(bytes);
                return;
            }
            case Framing::length: {
                const qint64 take = std::min<qint64>(remaining, buffer.size());
                const QByteArray bytes = buffer.left(take);
                buffer.remove(0, take);
                remaining -= take;
                deliver(bytes);
                if (!closed && remaining == 0) end();
                return;
            }
            case Framing::chunked:
                while (!closed) {
                    if (remaining < 0) {
                        const qsizetype eol = buffer.indexOf("\r\n");
                        if (eol < 0) return;
                        QByteArray sizeText = buffer.left(eol);
                        buffer.remove(0, eol + 2);
                        if (inChunkTrailer) {
                            // Trailer lines until the empty one.
                            if (sizeText.isEmpty()) {
                                end();
                                return;
                            }
                            continue;
                        }
                        const qsizetype semicolon = sizeText.indexOf(';');
                        if (semicolon >= 0) sizeText.truncate(semicolon);
                        bool ok = false;
                        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
                        if (!ok || size < 0) {
                            fail(FailureKind::protocol, u"Invalid chunk size"_s);
                            return;
                        }
                        if (size == 0) {
                            inChunkTrailer = true;
                            continue;
                        }
                        remaining = size;
                    }
                    if (remaining > 0) {
                        const qint64 take = std::min<qint64>(remaining, buffer.size());
                        if (take == 0) return;
                        const QByteArray bytes = buffer.left(take);
                        buffer.remove(0, take);
                        remaining -= take;
                        deliver(bytes);
                        if (closed) return;
                    }
                    if (remaining == 0) {
                        if (buffer.size() < 2) return;
                        buffer.remove(0, 2);  // the chunk's CRLF
                        remaining = -1;
                    }
                }
                return;
        }
    }

    void onDisconnected() {
        if (closed) return;
        // Whatever is still buffered belongs to the body.
        if (socket) buffer += socket->readAll();
        process();
        if (closed) return;
        if (phase == Phase::body && framing == Framing::untilClose) {
            end();
        } else if (phase == Phase::head || phase == Phase::connecting) {
            fail(FailureKind::protocol, u"Connection closed before full header was received"_s);
        } else {
            fail(FailureKind::protocol, u"Connection closed while receiving data"_s);
        }
    }

    void onError(QAbstractSocket::SocketError error) {
        if (closed || !socket) return;
        if (error == QAbstractSocket::RemoteHostClosedError) {
            onDisconnected();
            return;
        }
        if (error == QAbstractSocket::SslHandshakeFailedError) {
            QStringList texts;
            for (const QSslError &e : sslErrors) texts.append(e.errorString());
            fail(FailureKind::tls, texts.isEmpty() ? socket->errorString() : texts.join(u"; "_s));
            return;
        }
        fail(FailureKind::network, socket->errorString());
    }
};

HttpWireClient::HttpWireClient() : m_state(std::make_shared<State>()) { m_state->owner = this; }

HttpWireClient::~HttpWireClient() {
    m_state->owner = nullptr;
    m_state->shut();
}

void HttpWireClient::close() { m_state->shut(); }

void HttpWireClient::expectResponse(bool headRequest) {
    m_state->headRequest = headRequest;
    m_state->phase = Phase::head;
}

void HttpWireClient::feedResponse(const QByteArray &bytes) { m_state->feed(bytes); }

void HttpWireClient::feedResponseEnd() { m_state->onDisconnected(); }

bool HttpWireClient::isClosed() const { return m_state->closed; }

bool HttpWireClient::isValidHeaderName(const QByteArray &name) {
    if (name.isEmpty()) return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    }
    return true;
}

bool HttpWireClient::isValidHeaderValue(const QByteArray &value) {
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '\r' || u == '\n' || u == 0 || (u < 32 && u != '\t') || u == 127) return false;
    }
    return true;
}

void HttpWireClient::start(const QString &method, const QUrl &url, const QList<Header> &headers, const QByteArray &body,
                           int connectTimeoutMs) {
    State &s = *m_state;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s) {
        throw HttpRequestRefused(u"Unsupported scheme '%1' in URI %2"_s.arg(url.scheme(), url.toString()));
    }
    const bool tls = scheme == u"https"_s;
    const int port = url.port(tls ? 443 : 80);
    const QString host = url.host();

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray request = method.toLatin1() + ' ' + target + " HTTP/1.1\r\n";
    bool hasHost = false;
    for (const Header &h : headers) {
        if (!isValidHeaderName(h.name))
            throw HttpRequestRefused(u"Invalid HTTP header field name: \"%1\""_s.arg(QString::fromUtf8(h.name)));
        if (!isValidHeaderValue(h.value))
            throw HttpRequestRefused(u"Invalid HTTP header field value: \"%1\""_s.arg(QString::fromUtf8(h.value)));
        if (h.name.toLower() == "host") hasHost = true;
    }
    if (!hasHost) {
        QByteArray hostHeader = url.host(QUrl::FullyEncoded).toLatin1();
        if (hostHeader.contains(':')) hostHeader = '[' + hostHeader + ']';
        if (url.port() != -1 && url.port() != (tls ? 443 : 80)) hostHeader += ':' + QByteArray::number(url.port());
        request += "Host: " + hostHeader + "\r\n";
    }
    for (const Header &h : headers) request += h.name + ": " + h.value + "\r\n";
    if (!body.isEmpty()) request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    s.request = request;
    s.headRequest = method.compare(u"HEAD"_s, Qt::CaseInsensitive) == 0;

    auto *socket = new QSslSocket();
    s.socket = socket;
    s.phase = Phase::connecting;
    std::weak_ptr<State> weak = m_state;
    QObject::connect(socket, &QSslSocket::sslErrors, socket, [weak](const QList<QSslError> &errors) {
        if (auto st = weak.lock()) st->sslErrors = errors;
    });
    const auto sendRequest = [weak] {
        auto st = weak.lock();
        if (!st || st->closed || !st->socket) return;
        st->connectTimer.stop();
        st->phase = Phase::head;
        st->socket->write(st->request);
        st->socket->flush();
    };
    QObject::connect(socket, &QSslSocket::connected, socket, [weak, tls, sendRequest] {
        auto st = weak.lock();
        if (!st) return;
        st->connectTimer.stop();
        if (st->socket) st->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (!tls) sendRequest();
    });
    if (tls) QObject::connect(socket, &QSslSocket::encrypted, socket, sendRequest);
    QObject::connect(socket, &QSslSocket::readyRead, socket, [weak] {
        if (auto st = weak.lock()) st->onReadable();
    });
    QObject::connect(socket, &QSslSocket::disconnected, socket, [weak] {
        if (auto st = weak.lock()) st->onDisconnected();
    });
    QObject::connect(socket, &QSslSocket::errorOccurred, socket, [weak](QAbstractSocket::SocketError e) {
        if (auto st = weak.lock()) st->onError(e);
    });
    if (connectTimeoutMs > 0) {
        s.connectTimer.setSingleShot(true);
        QObject::connect(&s.connectTimer, &QTimer::timeout, socket, [weak] {
            if (auto st = weak.lock()) st->fail(FailureKind::network, u"Connection timed out"_s);
        });
        s.connectTimer.start(connectTimeoutMs);
    }
    if (tls) {
        socket->connectToHostEncrypted(host, quint16(port));
    } else {
        socket->connectToHost(host, quint16(port));
    }
}

}  // namespace qo
