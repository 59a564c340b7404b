#pragma once

#include <QObject>
#include <QString>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// The writes of a small store, one at a time in the order they were queued. A write that fails
// costs a debug line (the component's name, the given text and the failure) and the chain goes on
// with the next one, so the store's in-memory state never waits for or depends on the disk.
//
//   WriteChain m_writes{QStringLiteral("recent-dirs"), QStringLiteral("fallo escribiendo: ")};
//   co_await m_writes.enqueue([this, key]() -> QCoro::Task<void> { co_await m_box->put(...); });
//
// A job runs when its turn comes, so it may read the store's state as it is then. Each caller of
// enqueue() holds one place in a queue of continuations and is resumed exactly once, right after its
// own job, from the chain itself (nothing is posted to the event loop on its behalf). Destroying the
// chain drops the jobs not yet started and lets their callers go on during the destruction (so a
// caller does not touch the chain's owner after its write); a job already running finishes on its
// own and its caller goes on then. UI thread only.
class WriteChain : public QObject {
    Q_OBJECT
public:
    using Job = std::function<QCoro::Task<void>()>;

    WriteChain(QString component, QString failureText);
    ~WriteChain() override;

    // Queues the job and completes once it has run, or failed (or was dropped with the chain).
    QCoro::Task<void> enqueue(Job job);

private:
    // Where a caller of enqueue() waits: done once its job has ended; the handle is the suspended
    // caller, taken (and so resumed) once.
    struct Waiter {
        bool done = false;
        std::coroutine_handle<> handle;
    };
    struct Entry {
        Job job;
        std::shared_ptr<Waiter> waiter;
    };
    struct Turn {
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return waiter->done; }
        void await_suspend(std::coroutine_handle<> caller) noexcept { waiter->handle = caller; }
        void await_resume() const noexcept {}
    };

    QCoro::Task<void> drain();
    static void finish(Waiter &waiter);

    QString m_component;
    QString m_failureText;
    std::deque<Entry> m_pending;
    bool m_running = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
