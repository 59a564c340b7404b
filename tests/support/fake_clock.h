#pragma once

#include "core/clock.h"

#include <map>
#include <memory>

namespace qo::test {

// A clock that only moves when told to. Timers made by it fire inside advance(), in time order,
// so a test of back-off delays runs instantly and exactly.
class FakeClock final : public Clock {
public:
    explicit FakeClock(DateTime start = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, true));
    ~FakeClock() override;

    DateTime nowUtc() const override { return m_start.addMilliseconds(m_elapsedMs); }
    qint64 monotonicMs() const override { return m_elapsedMs; }
    std::unique_ptr<Timer> createTimer() override;

    // Moves time forward by ms, firing every timer that falls due on the way at its own moment.
    void advance(qint64 ms);
    void advance(std::chrono::milliseconds ms) { advance(ms.count()); }
    // Sets the wall clock without moving the monotonic one or firing timers.
    void setNow(DateTime now);
    // How many timers are waiting to fire.
    int pendingTimers() const;
    // Milliseconds until the next timer fires, or -1 when none waits.
    qint64 nextDueIn() const;

private:
    class FakeTimer;
    friend class FakeTimer;
    void schedule(FakeTimer *timer, qint64 dueAt);
    void unschedule(FakeTimer *timer);

    DateTime m_start;
    qint64 m_elapsedMs = 0;
    quint64 m_sequence = 0;
    // (due time, insertion sequence) -> timer; the sequence keeps timers due together in start order.
    std::map<std::pair<qint64, quint64>, FakeTimer *> m_queue;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo::test
