#pragma once

// The download speed test: one GET of a large file for at most 15 s, the rate reported every
// 200 ms, then a final sample with the overall average.
//
// testHttpDownload() starts at once and returns the run; listen() takes the one listener (events
// that came before it are handed over first). The run ends once: at the 15 s deadline, at the end
// of the body, on a failure (one error event) or when the listener cancels (nothing more is
// delivered, no final sample). At the end the connection is destroyed at once, so a big transfer
// does not drain in the background. Received bytes are counted and dropped.
//
// HTTPS is verified against the system's CAs. A server that never sends a head fails after 15 s;
// a status other than 200 fails with "HTTP <code> from <url>". UI thread only.

#include "core/clock.h"
#include "core/observable.h"

#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qo {

struct BandwidthSample {
    qint64 bytes = 0;
    double currentMbps = 0;
    double averageMbps = 0;
    std::chrono::microseconds elapsed{0};
};

// A failure of the test that is not the socket's or TLS's own: a status other than 200, no head.
class BandwidthTestError : public std::runtime_error {
public:
    BandwidthTestError(const QString &message, const QString &url)
        : std::runtime_error(message.toStdString()), m_message(message), m_url(url) {}
    const QString &message() const { return m_message; }
    const QString &url() const { return m_url; }
    QString textForm() const { return QStringLiteral("HttpException: ") + m_message; }

private:
    QString m_message;
    QString m_url;
};

class BandwidthTestRun {
public:
    virtual ~BandwidthTestRun() = default;
    // The one listener; cancelling the subscription ends the test.
    virtual Subscription listen(std::function<void(const BandwidthSample &)> onSample,
                                std::function<void(std::exception_ptr)> onError, std::function<void()> onDone) = 0;
};

class BandwidthTester {
public:
    static constexpr int kDurationMs = 15'000;
    static constexpr int kSampleMs = 200;
    static constexpr int kHeadLimitMs = 15'000;
    static constexpr int kConnectTimeoutMs = 10'000;
    static const QString kUserAgent;

    static std::shared_ptr<BandwidthTestRun> testHttpDownload(const QString &url, Clock &clock = Clock::system());

    // Bytes for the screen: "999 B", "1.0 KB", "1024.0 KB", "1.0 MB", "1.00 GB".
    static QString formatBytes(qint64 bytes);
};

}  // namespace qo
