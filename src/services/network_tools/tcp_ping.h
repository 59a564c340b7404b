#pragma once

// TCP ping: reachability and latency measured by timing TCP connection set-ups to a host and port,
// one probe at once and then one a second, instead of ICMP echo requests.
//
// TcpPing::ping gives a run; nothing happens until listen(). Probes overlap (each connect may take up
// to 2 s), so samples can arrive out of order. cancel() (or destroying the run) stops the timer;
// probes still in flight finish without delivering anything. A failed probe is a sample, never an
// error of the run.
//
// TcpPingRunningStats keeps the summary as samples arrive, so a run of a day (86,400 samples) does
// not rescan its whole list every second.

#include "core/clock.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qo {

struct TcpPingSample {
    int seq = 0;
    std::optional<std::chrono::microseconds> rtt;  // none when the probe failed
    std::optional<QString> error;                  // the failure's text form; none on success
};

struct TcpPingStats {
    int total = 0;
    int ok = 0;
    std::optional<std::chrono::microseconds> min;
    std::optional<std::chrono::microseconds> max;
    std::optional<std::chrono::microseconds> avg;  // sum of the rtts / ok, truncated to microseconds

    static TcpPingStats from(const QList<TcpPingSample> &samples);
};

// The summary kept up to date one sample at a time.
class TcpPingRunningStats {
public:
    void add(const TcpPingSample &sample);
    void clear() { *this = {}; }
    TcpPingStats stats() const;

private:
    int m_total = 0;
    int m_ok = 0;
    qint64 m_sumUs = 0;
    std::optional<std::chrono::microseconds> m_min;
    std::optional<std::chrono::microseconds> m_max;
};

// How the statistics row writes its values: "12.3 ms" or "—", and the loss as a whole percentage
// rounded to the nearest (1 of 3 lost is "33%", 2 of 3 "67%").
QString pingDurationText(const std::optional<std::chrono::microseconds> &value);
QString pingLossText(const TcpPingStats &stats);

class TcpPingRun {
public:
    ~TcpPingRun();
    TcpPingRun(const TcpPingRun &) = delete;
    TcpPingRun &operator=(const TcpPingRun &) = delete;

    // Starts the probes; may be called once.
    void listen(std::function<void(const TcpPingSample &)> onSample);
    // Stops the run: no sample is delivered after it returns.
    void cancel();

    struct State;

private:
    friend class TcpPing;
    explicit TcpPingRun(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

class TcpPing {
public:
    static constexpr std::chrono::milliseconds kInterval{1000};
    static constexpr std::chrono::milliseconds kConnectTimeout{2000};

    static std::unique_ptr<TcpPingRun> ping(const QString &host, int port, Clock &clock = Clock::system());
};

}  // namespace qo
