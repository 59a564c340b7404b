#pragma once

#include "core/date_time.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// A timer made by a Clock. It calls onTimeout on the thread that owns it; a periodic timer keeps
// firing until stopped. Destroying it stops it.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(std::chrono::milliseconds interval, bool singleShot) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    std::function<void()> onTimeout;
};

// The source of time and timers. Code that waits or stamps takes a Clock so that a test can run
// "retry after 2, 4, 8, 15 and 30 s" in milliseconds with a fake one.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime nowUtc() const = 0;
    DateTime nowLocal() const { return nowUtc().toLocal(); }
    // Milliseconds on a clock that never jumps; only differences mean anything.
    virtual qint64 monotonicMs() const = 0;
    virtual std::unique_ptr<Timer> createTimer() = 0;

    // The real clock and Qt timers.
    static Clock &system();
};

// Suspends the calling coroutine for the given time on the clock's timers.
QCoro::Task<void> sleepFor(Clock &clock, std::chrono::milliseconds delay);

}  // namespace qo
