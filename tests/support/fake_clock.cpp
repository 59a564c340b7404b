#include "support/fake_clock.h"

namespace qo::test {

class FakeClock::FakeTimer final : public Timer {
public:
    FakeTimer(FakeClock *clock, std::shared_ptr<bool> alive) : m_clock(clock), m_alive(std::move(alive)) {}
    ~FakeTimer() override { stop(); }

    void start(std::chrono::milliseconds interval, bool singleShot) override {
        stop();
        m_interval = interval.count() < 0 ? 0 : interval.count();
        m_singleShot = singleShot;
        m_active = true;
        if (*m_alive) m_clock->schedule(this, m_clock->m_elapsedMs + m_interval);
    }
    void stop() override {
        if (m_active && *m_alive) m_clock->unschedule(this);
        m_active = false;
    }
    bool isActive() const override { return m_active; }

    void fire() {
        if (m_singleShot) {
            m_active = false;
        } else {
            // A zero interval would fire forever within one advance(); treat it as 1 ms.
            m_clock->schedule(this, m_clock->m_elapsedMs + (m_interval == 0 ? 1 : m_interval));
        }
        if (onTimeout) onTimeout();
    }

    FakeClock *m_clock;
    std::shared_ptr<bool> m_alive;
    qint64 m_interval = 0;
    bool m_singleShot = true;
    bool m_active = false;
    std::pair<qint64, quint64> m_slot{};
};

FakeClock::FakeClock(DateTime start) : m_start(start) {}

FakeClock::~FakeClock() { *m_alive = false; }

std::unique_ptr<Timer> FakeClock::createTimer() { return std::make_unique<FakeTimer>(this, m_alive); }

void FakeClock::schedule(FakeTimer *timer, qint64 dueAt) {
    timer->m_slot = {dueAt, m_sequence++};
    m_queue[timer->m_slot] = timer;
}

void FakeClock::unschedule(FakeTimer *timer) { m_queue.erase(timer->m_slot); }

void FakeClock::advance(qint64 ms) {
    const qint64 target = m_elapsedMs + ms;
    while (!m_queue.empty() && m_queue.begin()->first.first <= target) {
        auto it = m_queue.begin();
        FakeTimer *timer = it->second;
        m_elapsedMs = std::max(m_elapsedMs, it->first.first);
        m_queue.erase(it);
        timer->fire();
    }
    m_elapsedMs = target;
}

void FakeClock::setNow(DateTime now) { m_start = now.addMilliseconds(-m_elapsedMs); }

int FakeClock::pendingTimers() const { return static_cast<int>(m_queue.size()); }

qint64 FakeClock::nextDueIn() const {
    if (m_queue.empty()) return -1;
    return m_queue.begin()->first.first - m_elapsedMs;
}

}  // namespace qo::test
