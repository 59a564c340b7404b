#include "services/network_tools/tcp_ping.h"

#include "services/network_tools/net_tool_support.h"

#include <QCoroTask>

#include <algorithm>

namespace qo {

struct TcpPingRun::State {
    QString host;
    quint16 port = 0;
    Clock *clock = nullptr;
    std::unique_ptr<Timer> timer;
    std::function<void(const TcpPingSample &)> onSample;
    int seq = 0;
    bool listening = false;
    bool closed = false;
};

namespace {

QCoro::Task<void> probe(std::shared_ptr<TcpPingRun::State> state) {
    if (state->closed) co_return;
    const int seq = ++state->seq;
    const auto started = std::chrono::steady_clock::now();
    TcpPingSample sample;
    sample.seq = seq;
    try {
        auto connecting = connectToolSocket(state->host, state->port, TcpPing::kConnectTimeout, *state->clock);
        auto socket = co_await std::move(connecting);
        sample.rtt = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        socket->abort();
    } catch (...) {
        sample.error = toolFailureText(std::current_exception());
    }
    if (state->closed || !state->onSample) co_return;
    state->onSample(sample);
}

}  // namespace

TcpPingStats TcpPingStats::from(const QList<TcpPingSample> &samples) {
    TcpPingRunningStats running;
    for (const TcpPingSample &s : samples) running.add(s);
    return running.stats();
}

void TcpPingRunningStats::add(const TcpPingSample &sample) {
    ++m_total;
    if (!sample.rtt) return;
    ++m_ok;
    m_sumUs += sample.rtt->count();
    m_min = m_min ? std::min(*m_min, *sample.rtt) : *sample.rtt;
    m_max = m_max ? std::max(*m_max, *sample.rtt) : *sample.rtt;
}

TcpPingStats TcpPingRunningStats::stats() const {
    TcpPingStats s;
    s.total = m_total;
    s.ok = m_ok;
    if (m_ok > 0) {
        s.min = m_min;
        s.max = m_max;
        s.avg = std::chrono::microseconds(m_sumUs / m_ok);
    }
    return s;
}

QString pingDurationText(const std::optional<std::chrono::microseconds> &value) {
    if (!value) return QStringLiteral("—");
    return QString::number(static_cast<double>(value->count()) / 1000.0, 'f', 1) + QStringLiteral(" ms");
}

QString pingLossText(const TcpPingStats &stats) {
    if (stats.total == 0) return QStringLiteral("0%");
    const qint64 lost = stats.total - stats.ok;
    // Rounded to the nearest whole percent, halves up, in integers.
    const qint64 percent = (lost * 200 + stats.total) / (2 * stats.total);
    return QString::number(percent) + QLatin1Char('%');
}

TcpPingRun::TcpPingRun(std::shared_ptr<State> state) : m_state(std::move(state)) {}

TcpPingRun::~TcpPingRun() { cancel(); }

void TcpPingRun::listen(std::function<void(const TcpPingSample &)> onSample) {
    if (m_state->listening || m_state->closed) return;
    m_state->listening = true;
    m_state->onSample = std::move(onSample);
    std::weak_ptr<State> weak = m_state;
    m_state->timer = m_state->clock->createTimer();
    m_state->timer->onTimeout = [weak] {
        if (auto s = weak.lock()) probe(s);
    };
    m_state->timer->start(TcpPing::kInterval, false);
    probe(m_state);
}

void TcpPingRun::cancel() {
    if (m_state->closed) return;
    m_state->closed = true;
    m_state->timer.reset();
    m_state->onSample = nullptr;
}

std::unique_ptr<TcpPingRun> TcpPing::ping(const QString &host, int port, Clock &clock) {
    auto state = std::make_shared<TcpPingRun::State>();
    state->host = host;
    state->port = static_cast<quint16>(std::clamp(port, 0, 65535));
    state->clock = &clock;
    return std::unique_ptr<TcpPingRun>(new TcpPingRun(std::move(state)));
}

}  // namespace qo
