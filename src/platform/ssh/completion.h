#pragma once

// A one-shot result that a worker thread hands to a coroutine on the UI thread. The result is
// always delivered through the application object's event queue, so a waiting coroutine resumes on
// the UI thread even when the object that started the work is gone by then.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qo::detail {

// Runs fn on the UI thread (the application object's thread), from any thread.
template <typename Fn>
void postToUi(Fn &&fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Fn>(fn), Qt::QueuedConnection);
}

struct Unit {};

template <typename T>
class Completion {
public:
    using Value = std::conditional_t<std::is_void_v<T>, Unit, T>;

    // Both run on the UI thread; the first call wins.
    void succeed(Value value) {
        if (m_done) return;
        m_value.emplace(std::move(value));
        finish();
    }
    void fail(std::exception_ptr error) {
        if (m_done) return;
        m_error = std::move(error);
        finish();
    }
    bool isDone() const { return m_done; }

    struct Awaiter {
        std::shared_ptr<Completion> self;
        bool await_ready() const noexcept { return self->m_done; }
        void await_suspend(std::coroutine_handle<> handle) { self->m_waiter = handle; }
        T await_resume() {
            if (self->m_error) std::rethrow_exception(self->m_error);
            if constexpr (!std::is_void_v<T>) return std::move(*self->m_value);
        }
    };

private:
    void finish() {
        m_done = true;
        if (auto waiter = std::exchange(m_waiter, {})) waiter.resume();
    }

    bool m_done = false;
    std::optional<Value> m_value;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};

template <typename T>
typename Completion<T>::Awaiter operator co_await(const std::shared_ptr<Completion<T>> &completion) {
    return {completion};
}

// Completes from any thread: the value travels to the UI thread first.
template <typename T, typename V>
void completeFromWorker(const std::shared_ptr<Completion<T>> &completion, V &&value) {
    postToUi([completion, value = std::forward<V>(value)]() mutable { completion->succeed(std::move(value)); });
}

template <typename T>
void failFromWorker(const std::shared_ptr<Completion<T>> &completion, std::exception_ptr error) {
    postToUi([completion, error]() { completion->fail(error); });
}

}  // namespace qo::detail

namespace qo::detail {

// Completes on the next emission of `signal` by `sender`, or when the sender is destroyed.
// (QCoro 0.8's own signal awaiter touches freed memory when the resumed coroutine ends inside
// the slot, so it is not used here.)
template <typename Sender, typename Signal>
std::shared_ptr<Completion<void>> nextSignal(Sender *sender, Signal signal) {
    auto done = std::make_shared<Completion<void>>();
    auto connections = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
    auto fire = [done, connections]() {
        // Copies first: disconnecting may free this slot's own captures.
        auto d = done;
        auto c = connections;
        QObject::disconnect(c->first);
        QObject::disconnect(c->second);
        d->succeed(Unit{});
    };
    connections->first = QObject::connect(sender, signal, sender, fire);
    connections->second = QObject::connect(sender, &QObject::destroyed, fire);
    return done;
}

}  // namespace qo::detail
