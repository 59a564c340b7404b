#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace qo::boxstore {

// Runs `work` on Qt's global thread pool; the awaiting coroutine resumes on the thread of
// `context`, which must outlive the wait. The work's exception is rethrown there.
template <typename F>
class WorkerAwaiter {
public:
    using Result = std::invoke_result_t<F>;

    WorkerAwaiter(QObject *context, F work) : m_context(context), m_work(std::move(work)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        QThreadPool::globalInstance()->start([state = m_state, work = m_work, context = m_context, handle]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                } else {
                    state->value.emplace(work());
                }
            } catch (...) {
                state->error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                context, [handle] { handle.resume(); }, Qt::QueuedConnection);
        });
    }
    Result await_resume() {
        if (m_state->error) std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<Result>) return std::move(*m_state->value);
    }

private:
    struct State {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };
    QObject *m_context;
    F m_work;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

template <typename F>
WorkerAwaiter<F> onWorker(QObject *context, F work) {
    return WorkerAwaiter<F>(context, std::move(work));
}

// A one-shot signal on one thread: coroutines wait until it is set.
class AsyncEvent {
public:
    void set() {
        m_set = true;
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        for (auto handle : waiters) handle.resume();
    }

    struct Awaiter {
        AsyncEvent &event;
        bool await_ready() const noexcept { return event.m_set; }
        void await_suspend(std::coroutine_handle<> handle) { event.m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{*this}; }

private:
    bool m_set = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

}  // namespace qo::boxstore
