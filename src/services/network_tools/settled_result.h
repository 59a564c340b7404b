#pragma once

// A result that is settled once, by whichever of several event sources (socket signals, timers)
// comes first, and awaited by one coroutine. Later settle attempts are ignored, so a time-out and a
// late success can never both be delivered. The waiter resumes from the event loop, never inside
// the signal or timer callback that settled it.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace qo {

template <typename T>
class SettledResult : public std::enable_shared_from_this<SettledResult<T>> {
public:
    bool isSettled() const { return m_settled; }

    void succeed(T value) {
        if (m_settled) return;
        m_value.emplace(std::move(value));
        settle();
    }
    void fail(std::exception_ptr error) {
        if (m_settled) return;
        m_error = std::move(error);
        settle();
    }
    template <typename E>
    void fail(E error) {
        fail(std::make_exception_ptr(std::move(error)));
    }

    struct Awaiter {
        std::shared_ptr<SettledResult> result;
        bool await_ready() const noexcept { return result->m_delivered; }
        void await_suspend(std::coroutine_handle<> h) { result->m_waiter = h; }
        T await_resume() {
            if (result->m_error) std::rethrow_exception(result->m_error);
            return std::move(*result->m_value);
        }
    };
    // Await it once.
    Awaiter wait() { return Awaiter{this->shared_from_this()}; }

private:
    void settle() {
        m_settled = true;
        std::weak_ptr<SettledResult> weak = this->weak_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                auto self = weak.lock();
                if (!self) return;
                self->m_delivered = true;
                if (auto h = std::exchange(self->m_waiter, {})) h.resume();
            },
            Qt::QueuedConnection);
    }

    bool m_settled = false;
    bool m_delivered = false;
    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};

}  // namespace qo
