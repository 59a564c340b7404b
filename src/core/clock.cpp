#include "core/clock.h"

#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <coroutine>

namespace qo {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (onTimeout) onTimeout();
        });
    }
    void start(std::chrono::milliseconds interval, bool singleShot) override {
        m_timer.setSingleShot(singleShot);
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_elapsed.start(); }
    DateTime nowUtc() const override { return DateTime::nowUtc(); }
    qint64 monotonicMs() const override { return m_elapsed.elapsed(); }
    std::unique_ptr<Timer> createTimer() override { return std::make_unique<QtTimer>(); }

private:
    QElapsedTimer m_elapsed;
};

struct TimerAwaiter {
    Clock &clock;
    std::chrono::milliseconds delay;
    std::unique_ptr<Timer> timer;

    bool await_ready() const noexcept { return delay.count() < 0; }
    void await_suspend(std::coroutine_handle<> h) {
        timer = clock.createTimer();
        timer->onTimeout = [h] { h.resume(); };
        timer->start(delay, true);
    }
    void await_resume() noexcept {}
};

}  // namespace

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}

QCoro::Task<void> sleepFor(Clock &clock, std::chrono::milliseconds delay) {
    co_await TimerAwaiter{clock, delay, nullptr};
}

}  // namespace qo
