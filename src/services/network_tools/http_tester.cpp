#include "services/network_tools/http_tester.h"

#include "services/network_tools/settled_result.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace qo {

using namespace Qt::StringLiterals;

const QStringList HttpTester::kMethods = {u"GET"_s,    u"POST"_s, u"PUT"_s,    u"PATCH"_s,
                                          u"DELETE"_s, u"HEAD"_s, u"OPTIONS"_s};
const QString HttpTester::kTruncatedNote = u"\n\n--- response truncated at 5242880 bytes ---"_s;

namespace {

void replaceOrAppend(HttpHeaderList &list, const QString &name, const QString &value) {
    for (auto &entry : list) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    list.append({name, value});
}

// One request in flight: the client, the limits on the clock and the outcome.
struct TesterRun {
    HttpWireClient client;
    std::shared_ptr<SettledResult<HttpTesterResponse>> result = std::make_shared<SettledResult<HttpTesterResponse>>();
    std::unique_ptr<Timer> headLimit;
    std::unique_ptr<Timer> idleLimit;
    HttpTesterResponse response;
    QByteArray body;
    bool truncated = false;
    bool headSeen = false;

    void complete() {
        if (headLimit) headLimit->stop();
        if (idleLimit) idleLimit->stop();
        client.close();
        response.body = QString::fromUtf8(body);  // malformed input becomes U+FFFD
        if (truncated) response.body += HttpTester::kTruncatedNote;
        response.size = body.size();
        result->succeed(std::move(response));
    }
    void failWith(std::exception_ptr error) {
        if (headLimit) headLimit->stop();
        if (idleLimit) idleLimit->stop();
        client.close();
        result->fail(std::move(error));
    }
};

}  // namespace

bool HttpTester::sendsBody(const QString &method) {
    const QString m = method.toUpper();
    return m != u"GET"_s && m != u"HEAD"_s && m != u"OPTIONS"_s;
}

HttpHeaderList HttpTester::parseHeaders(const QString &text) {
    HttpHeaderList out;
    for (const QString &rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0) continue;
        const QString name = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        bool replaced = false;
        for (auto &entry : out) {
            if (entry.first == name) {
                entry.second = value;
                replaced = true;
                break;
            }
        }
        if (!replaced) out.append({name, value});
    }
    return out;
}

QCoro::Task<HttpTesterResponse> HttpTester::send(HttpTesterRequest request, Clock &clock) {
    const QUrl url(request.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        throw HttpTesterException(u"Invalid URL \"%1\" — needs scheme + host (https://…)"_s.arg(request.url));
    }
    const QString method = request.method.toUpper();
    if (!kMethods.contains(method)) throw HttpTesterException(u"Unsupported method \"%1\""_s.arg(method));

    const qint64 startedMs = clock.monotonicMs();
    HttpHeaderList headers;
    for (const auto &[rawName, value] : request.headers) {
        const QString name = rawName.trimmed();
        if (name.isEmpty()) continue;
        replaceOrAppend(headers, name, value);
    }
    QList<HttpWireClient::Header> wireHeaders;
    for (const auto &[name, value] : headers) wireHeaders.append({name.toUtf8(), value.toUtf8()});
    const QByteArray body = !request.body.isEmpty() && sendsBody(method) ? request.body.toUtf8() : QByteArray();

    auto run = std::make_shared<TesterRun>();
    std::weak_ptr<TesterRun> weak = run;
    Clock *clk = &clock;
    run->client.onHead = [weak, clk, startedMs](const HttpWireClient::Head &head) {
        auto r = weak.lock();
        if (!r) return;
        r->headSeen = true;
        r->headLimit->stop();
        r->response.elapsed = std::chrono::milliseconds(clk->monotonicMs() - startedMs);
        r->response.status = head.status;
        r->response.reason = head.reason;
        for (const auto &h : head.headers) {
            const QString name = QString::fromLatin1(h.name).toLower();
            const QString value = QString::fromUtf8(h.value);
            bool joined = false;
            for (auto &entry : r->response.headers) {
                if (entry.first == name) {
                    entry.second += u", "_s + value;
                    joined = true;
                    break;
                }
            }
            if (!joined) r->response.headers.append({name, value});
        }
        r->idleLimit->start(std::chrono::milliseconds(kTimeLimitMs), true);
    };
    run->client.onBody = [weak](const QByteArray &chunk) {
        auto r = weak.lock();
        if (!r) return;
        if (r->body.size() + chunk.size() > kBodyCap) {
            // Up to exactly the cap; the rest of the response is not downloaded.
            r->body += chunk.left(kBodyCap - r->body.size());
            r->truncated = true;
            r->complete();
            return;
        }
        r->body += chunk;
        r->idleLimit->start(std::chrono::milliseconds(kTimeLimitMs), true);
    };
    run->client.onEnd = [weak] {
        if (auto r = weak.lock()) r->complete();
    };
    run->client.onFailure = [weak](HttpWireClient::FailureKind kind, const QString &message) {
        auto r = weak.lock();
        if (!r) return;
        switch (kind) {
            case HttpWireClient::FailureKind::network:
                r->failWith(std::make_exception_ptr(HttpTesterException(u"Network error: "_s + message)));
                return;
            case HttpWireClient::FailureKind::protocol:
                r->failWith(std::make_exception_ptr(HttpTesterException(u"HTTP error: "_s + message)));
                return;
            case HttpWireClient::FailureKind::tls:
                r->failWith(std::make_exception_ptr(TlsHandshakeError(message)));
                return;
        }
    };
    run->headLimit = clock.createTimer();
    run->headLimit->onTimeout = [weak] {
        if (auto r = weak.lock()) {
            r->failWith(std::make_exception_ptr(HttpTesterException(u"Request timed out after 30s"_s)));
        }
    };
    run->idleLimit = clock.createTimer();
    run->idleLimit->onTimeout = [weak] {
        if (auto r = weak.lock()) {
            r->truncated = true;
            r->complete();
        }
    };
    // Set-up and head together: a server that never finishes connecting cannot hold the tester.
    run->headLimit->start(std::chrono::milliseconds(kTimeLimitMs), true);
    run->client.start(method, url, wireHeaders, body);

    auto waiting = run->result->wait();
    HttpTesterResponse response = co_await waiting;
    co_return response;
}

}  // namespace qo
