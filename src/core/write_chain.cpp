#include "core/write_chain.h"

#include "core/log.h"

#include <QCoroTask>

#include <utility>

namespace qo {

WriteChain::WriteChain(QString component, QString failureText)
    : m_component(std::move(component)), m_failureText(std::move(failureText)) {}

WriteChain::~WriteChain() {
    *m_alive = false;
    // The callers of dropped jobs go on now, so none is left waiting for ever; one that queues
    // another write meanwhile gets it dropped as well.
    std::deque<Entry> dropped;
    dropped.swap(m_pending);
    for (Entry &entry : dropped) finish(*entry.waiter);
}

void WriteChain::finish(Waiter &waiter) {
    waiter.done = true;
    if (const std::coroutine_handle<> caller = std::exchange(waiter.handle, {})) caller.resume();
}

QCoro::Task<void> WriteChain::enqueue(Job job) {
    if (!*m_alive) co_return;  // called while the chain is being destroyed
    auto waiter = std::make_shared<Waiter>();
    m_pending.push_back(Entry{std::move(job), waiter});
    if (!m_running) drain();
    // A job that ran to its end inside drain() leaves the waiter done: no suspension at all.
    Turn turn{waiter};
    co_await turn;
}

QCoro::Task<void> WriteChain::drain() {
    const auto alive = m_alive;
    m_running = true;
    while (!m_pending.empty()) {
        Entry entry = std::move(m_pending.front());
        m_pending.pop_front();
        try {
            auto running = entry.job();
            co_await std::move(running);
        } catch (const std::exception &e) {
            if (*alive) debugLog(m_component, m_failureText + QString::fromUtf8(e.what()));
        } catch (...) {
            if (*alive) debugLog(m_component, m_failureText + QStringLiteral("unknown failure"));
        }
        // The caller may queue more or destroy the chain while it runs.
        finish(*entry.waiter);
        if (!*alive) co_return;
    }
    m_running = false;
}

}  // namespace qo
