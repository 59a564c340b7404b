#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

namespace qo {

// Runs the file operations of one box one after another in call order: appends, and the barriers
// (compaction, clear, close) that wait for every earlier operation and hold back every later one.
// An operation queued while nothing runs starts at once, inside the call (an append is a few
// microseconds of page-cache write); otherwise it waits its turn. Lives on the thread that made it.
class FileOpQueue : public std::enable_shared_from_this<FileOpQueue> {
public:
    FileOpQueue();
    ~FileOpQueue();

    struct Op {
        std::function<void()> run;
        std::function<QCoro::Task<void>()> runAsync;
        bool done = false;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };

    // Awaiting it gives the operation's outcome (its exception is rethrown).
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<Op> op) : m_op(std::move(op)) {}
        bool await_ready() const noexcept { return m_op->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { m_op->waiter = handle; }
        void await_resume() const {
            if (m_op->error) std::rethrow_exception(m_op->error);
        }

    private:
        std::shared_ptr<Op> m_op;
    };

    // A synchronous operation.
    Awaiter enqueue(std::function<void()> run);
    // An operation that suspends (its heavy part runs on a worker); later ones wait for it.
    Awaiter enqueueAsync(std::function<QCoro::Task<void>()> run);

    bool isIdle() const { return !m_running && m_ops.empty(); }
    // Receives the queue's own events; workers resume their awaiters through it.
    QObject *context() const { return m_context.get(); }

private:
    Awaiter add(std::shared_ptr<Op> op);
    void scheduleDrain();
    QCoro::Task<void> drain();
    void scheduleFlush();
    void flushFinished();

    std::unique_ptr<QObject> m_context;
    std::deque<std::shared_ptr<Op>> m_ops;
    std::deque<std::shared_ptr<Op>> m_finished;
    bool m_running = false;
    bool m_drainScheduled = false;
    bool m_flushScheduled = false;
};

}  // namespace qo
