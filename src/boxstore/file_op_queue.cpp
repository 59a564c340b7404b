#include "boxstore/file_op_queue.h"

#include <QMetaObject>

namespace qo {

FileOpQueue::FileOpQueue() : m_context(std::make_unique<QObject>()) {}

FileOpQueue::~FileOpQueue() = default;

FileOpQueue::Awaiter FileOpQueue::enqueue(std::function<void()> run) {
    auto op = std::make_shared<Op>();
    op->run = std::move(run);
    return add(std::move(op));
}

FileOpQueue::Awaiter FileOpQueue::enqueueAsync(std::function<QCoro::Task<void>()> run) {
    auto op = std::make_shared<Op>();
    op->runAsync = std::move(run);
    return add(std::move(op));
}

FileOpQueue::Awaiter FileOpQueue::add(std::shared_ptr<Op> op) {
    if (isIdle() && op->run) {
        // Nothing ahead of it: run it now. Its caller finds it done and goes on without waiting.
        try {
            op->run();
        } catch (...) {
            op->error = std::current_exception();
        }
        op->run = nullptr;
        op->done = true;
        return Awaiter(std::move(op));
    }
    m_ops.push_back(op);
    if (!m_running) {
        if (op->runAsync && m_ops.size() == 1) {
            drain();  // starts at once; returns at its first suspension
        } else {
            scheduleDrain();
        }
    }
    return Awaiter(std::move(op));
}

void FileOpQueue::scheduleDrain() {
    if (m_drainScheduled) return;
    m_drainScheduled = true;
    QMetaObject::invokeMethod(
        m_context.get(),
        [self = shared_from_this()] {
            self->m_drainScheduled = false;
            if (!self->m_running) self->drain();
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> FileOpQueue::drain() {
    auto self = shared_from_this();
    m_running = true;
    while (!m_ops.empty()) {
        std::shared_ptr<Op> op = m_ops.front();
        m_ops.pop_front();
        try {
            if (op->run) {
                op->run();
            } else {
                // Callers of operations finished so far need not wait behind this one.
                if (!m_finished.empty()) scheduleFlush();
                auto running = op->runAsync();
                co_await running;
            }
        } catch (...) {
            op->error = std::current_exception();
        }
        op->run = nullptr;
        op->runAsync = nullptr;
        op->done = true;
        m_finished.push_back(std::move(op));
    }
    m_running = false;
    // Callers resume only now that the queue is idle, so whatever they do next (another write, a
    // nested event loop) cannot hold up the operations.
    flushFinished();
}

void FileOpQueue::scheduleFlush() {
    if (m_flushScheduled) return;
    m_flushScheduled = true;
    QMetaObject::invokeMethod(
        m_context.get(),
        [self = shared_from_this()] {
            self->m_flushScheduled = false;
            self->flushFinished();
        },
        Qt::QueuedConnection);
}

void FileOpQueue::flushFinished() {
    while (!m_finished.empty()) {
        std::shared_ptr<Op> op = std::move(m_finished.front());
        m_finished.pop_front();
        if (auto handle = std::exchange(op->waiter, nullptr)) handle.resume();
    }
}

}  // namespace qo
