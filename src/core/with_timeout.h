#pragma once

// Waits for a task for a limited time on an injectable clock.

#include "core/clock.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace qo {

namespace detail {

template <typename T>
struct TimeoutRace {
    bool settled = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    std::unique_ptr<Timer> timer;

    // The waiter resumes from the event loop, never inside the timer's callback or the finishing task,
    // so neither of them is on the stack when it carries on (and perhaps frees them).
    static void settle(const std::shared_ptr<TimeoutRace> &race) {
        if (race->settled) return;
        race->settled = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [race] {
                if (race->timer) race->timer->stop();
                if (auto h = std::exchange(race->waiter, {})) h.resume();
            },
            Qt::QueuedConnection);
    }

    struct Awaiter {
        std::shared_ptr<TimeoutRace> race;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
        void await_resume() const noexcept {}
    };
};

}  // namespace detail

// The task's value, or none when `limit` passed on the clock first. A failure of the task passes on.
// After a time-out the task runs on and what it gives is dropped.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(Clock &clock, std::chrono::milliseconds limit, QCoro::Task<T> task) {
    using Race = detail::TimeoutRace<T>;
    auto race = std::make_shared<Race>();
    race->timer = clock.createTimer();
    std::weak_ptr<Race> weak = race;
    race->timer->onTimeout = [weak] {
        if (auto r = weak.lock()) Race::settle(r);
    };
    race->timer->start(limit, true);
    [](QCoro::Task<T> running, std::shared_ptr<Race> r) -> QCoro::Task<void> {
        try {
            T value = co_await std::move(running);
            if (!r->settled) r->value.emplace(std::move(value));
        } catch (...) {
            if (!r->settled) r->error = std::current_exception();
        }
        Race::settle(r);
    }(std::move(task), race);
    // A named awaiter: g++ 12 may destroy a temporary in a co_await expression twice.
    typename Race::Awaiter awaiter{race};
    co_await awaiter;
    race->timer.reset();
    if (race->error) std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

}  // namespace qo
