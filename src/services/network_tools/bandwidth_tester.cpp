#include "services/network_tools/bandwidth_tester.h"

#include "services/network_tools/http_wire_client.h"
#include "services/network_tools/tool_socket_error.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>

#include <deque>
#include <variant>

namespace qo {

using namespace Qt::StringLiterals;

const QString BandwidthTester::kUserAgent = u"Mozilla/5.0 (compatible; Quillorbit/1.0; +https://quillorbit.app)"_s;

namespace {

struct Done {};
using Event = std::variant<BandwidthSample, std::exception_ptr, Done>;

class DownloadRun : public BandwidthTestRun, public std::enable_shared_from_this<DownloadRun> {
public:
    DownloadRun(QString url, Clock &clock) : m_url(std::move(url)), m_clock(clock) {}

    void start() {
        std::weak_ptr<DownloadRun> weak = weak_from_this();
        m_client.onHead = [weak](const HttpWireClient::Head &head) {
            if (auto run = weak.lock()) run->onHead(head);
        };
        m_client.onBody = [weak](const QByteArray &chunk) {
            if (auto run = weak.lock()) run->m_bytes += chunk.size();
        };
        m_client.onEnd = [weak] {
            if (auto run = weak.lock()) run->close();
        };
        m_client.onFailure = [weak](HttpWireClient::FailureKind kind, const QString &message) {
            auto run = weak.lock();
            if (!run) return;
            if (kind == HttpWireClient::FailureKind::tls) {
                run->close(std::make_exception_ptr(TlsHandshakeError(message)));
            } else if (kind == HttpWireClient::FailureKind::network) {
                run->close(std::make_exception_ptr(ToolSocketError(message)));
            } else {
                run->close(std::make_exception_ptr(BandwidthTestError(message, run->m_url)));
            }
        };
        m_headLimit = m_clock.createTimer();
        m_headLimit->onTimeout = [weak] {
            if (auto run = weak.lock()) {
                run->close(std::make_exception_ptr(
                    BandwidthTestError(u"No response within 15 s from %1"_s.arg(run->m_url), run->m_url)));
            }
        };
        m_sampler = m_clock.createTimer();
        m_sampler->onTimeout = [weak] {
            if (auto run = weak.lock()) run->sample();
        };
        m_deadline = m_clock.createTimer();
        m_deadline->onTimeout = [weak] {
            if (auto run = weak.lock()) run->close();
        };
        try {
            // No Origin header: the test does not pose as any web page.
            const QList<HttpWireClient::Header> headers{{"cache-control", "no-cache"},
                                                        {"user-agent", BandwidthTester::kUserAgent.toUtf8()}};
            m_headLimit->start(std::chrono::milliseconds(BandwidthTester::kHeadLimitMs), true);
            m_client.start(u"GET"_s, QUrl(m_url), headers, {}, BandwidthTester::kConnectTimeoutMs);
        } catch (...) {
            close(std::current_exception());
        }
    }

    Subscription listen(std::function<void(const BandwidthSample &)> onSample,
                        std::function<void(std::exception_ptr)> onError, std::function<void()> onDone) override {
        m_onSample = std::move(onSample);
        m_onError = std::move(onError);
        m_onDone = std::move(onDone);
        m_listening = true;
        std::weak_ptr<DownloadRun> weak = weak_from_this();
        // Buffered events go out from the event loop, like every later one.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (auto run = weak.lock()) run->flush();
            },
            Qt::QueuedConnection);
        // The subscription keeps the run alive: listening is all a caller needs to hold.
        return Subscription([self = shared_from_this()] { self->cancel(); });
    }

private:
    void onHead(const HttpWireClient::Head &head) {
        m_headLimit->stop();
        if (head.status != 200) {
            close(std::make_exception_ptr(BandwidthTestError(u"HTTP %1 from %2"_s.arg(head.status).arg(m_url), m_url)));
            return;
        }
        m_startedMs = m_clock.monotonicMs();
        m_running = true;
        m_deadline->start(std::chrono::milliseconds(BandwidthTester::kDurationMs), true);
        m_sampler->start(std::chrono::milliseconds(BandwidthTester::kSampleMs), false);
    }

    qint64 elapsedUs() const { return (m_clock.monotonicMs() - m_startedMs) * 1000; }

    void sample() {
        const qint64 now = elapsedUs();
        const qint64 interval = now - m_lastUs;
        if (interval <= 0) return;
        BandwidthSample s;
        s.bytes = m_bytes;
        s.currentMbps = double(m_bytes - m_lastBytes) / (double(interval) / 1e6) * 8 / 1e6;
        s.averageMbps = now > 0 ? double(m_bytes) / (double(now) / 1e6) * 8 / 1e6 : 0;
        s.elapsed = std::chrono::microseconds(now);
        m_lastUs = now;
        m_lastBytes = m_bytes;
        post(s);
    }

    // Ends the test once, whatever asks first.
    void close(std::exception_ptr error = nullptr) {
        if (m_closed) return;
        m_closed = true;
        auto keep = shared_from_this();
        m_sampler->stop();
        m_deadline->stop();
        m_headLimit->stop();
        // The connection goes at once instead of draining the rest of the file.
        m_client.close();
        if (!error && m_running) {
            const qint64 elapsed = elapsedUs();
            if (elapsed >= 1000) {
                const double mbps = double(m_bytes) / (double(elapsed) / 1e6) * 8 / 1e6;
                post(BandwidthSample{m_bytes, mbps, mbps, std::chrono::microseconds(elapsed)});
            }
        }
        if (error) {
            post(error);
        }
        post(Done{});
    }

    void cancel() {
        m_cancelled = true;
        m_pending.clear();
        close();
    }

    void post(Event event) {
        if (m_cancelled) return;
        m_pending.push_back(std::move(event));
        if (m_listening) flush();
    }

    void flush() {
        auto keep = shared_from_this();
        while (!m_pending.empty() && !m_cancelled) {
            Event event = std::move(m_pending.front());
            m_pending.pop_front();
            try {
                if (auto *s = std::get_if<BandwidthSample>(&event)) {
                    if (m_onSample) m_onSample(*s);
                } else if (auto *e = std::get_if<std::exception_ptr>(&event)) {
                    if (m_onError) m_onError(*e);
                } else {
                    m_cancelled = true;  // nothing follows the end
                    if (m_onDone) m_onDone();
                }
            } catch (...) {
                // A listener's failure must not reach the event loop.
            }
        }
    }

    QString m_url;
    Clock &m_clock;
    HttpWireClient m_client;
    std::unique_ptr<Timer> m_headLimit;
    std::unique_ptr<Timer> m_sampler;
    std::unique_ptr<Timer> m_deadline;
    qint64 m_startedMs = 0;
    qint64 m_bytes = 0;
    qint64 m_lastBytes = 0;
    qint64 m_lastUs = 0;
    bool m_running = false;
    bool m_closed = false;
    bool m_cancelled = false;
    bool m_listening = false;
    std::deque<Event> m_pending;
    std::function<void(const BandwidthSample &)> m_onSample;
    std::function<void(std::exception_ptr)> m_onError;
    std::function<void()> m_onDone;
};

}  // namespace

std::shared_ptr<BandwidthTestRun> BandwidthTester::testHttpDownload(const QString &url, Clock &clock) {
    auto run = std::make_shared<DownloadRun>(url, clock);
    run->start();
    return run;
}

QString BandwidthTester::formatBytes(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + u" B"_s;
    if (bytes < 1'048'576) return QString::number(double(bytes) / 1024, 'f', 1) + u" KB"_s;
    if (bytes < 1'073'741'824) return QString::number(double(bytes) / 1'048'576, 'f', 1) + u" MB"_s;
    return QString::number(double(bytes) / 1'073'741'824, 'f', 2) + u" GB"_s;
}

}  // namespace qo
