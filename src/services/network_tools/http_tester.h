#pragma once

// The HTTP tester: one hand-made HTTP or HTTPS request from the desktop, its status line, response
// headers (the values of a repeated name joined by ", "), body (at most 5,242,880 bytes, decoded
// as UTF-8 with replacement), the time to the response head and the body size.
//
// HTTPS is verified against the system's CAs; a TLS failure passes through as TlsHandshakeError.
// No redirect is followed: a 3xx is the answer shown. Connection set-up, the request and the wait
// for the head share one 30 s limit; the body has a 30 s idle limit between chunks (a stall keeps
// what arrived and adds the truncation note). An invalid URL or method fails before any network
// activity.

#include "core/clock.h"
#include "services/network_tools/http_wire_client.h"

#include <QList>
#include <QString>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

using HttpHeaderList = QList<std::pair<QString, QString>>;

struct HttpTesterRequest {
    QString method;
    QString url;
    // In entry order; names are matched without regard to case.
    HttpHeaderList headers;
    QString body;
};

struct HttpTesterResponse {
    int status = 0;
    QString reason;
    // One entry per header name (lower-cased), in the order the response first gave it.
    HttpHeaderList headers;
    QString body;
    qint64 size = 0;
    std::chrono::milliseconds elapsed{0};
};

class HttpTesterException : public std::runtime_error {
public:
    explicit HttpTesterException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }
    QString textForm() const { return QStringLiteral("HttpTesterException: ") + m_message; }

private:
    QString m_message;
};

class HttpTester {
public:
    static const QStringList kMethods;  // GET POST PUT PATCH DELETE HEAD OPTIONS
    static constexpr qint64 kBodyCap = 5'242'880;
    static constexpr int kTimeLimitMs = 30'000;
    static const QString kTruncatedNote;  // "\n\n--- response truncated at 5242880 bytes ---"

    static QCoro::Task<HttpTesterResponse> send(HttpTesterRequest request, Clock &clock = Clock::system());

    // The header text of the screen ("Name: Value" per line) as a list: lines without a colon or
    // starting with one are skipped; a repeated name replaces the value and keeps its first place.
    static HttpHeaderList parseHeaders(const QString &text);
    // Whether the method sends its body (not GET, HEAD or OPTIONS).
    static bool sendsBody(const QString &method);
};

}  // namespace qo
