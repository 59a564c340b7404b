#include "core/write_chain.h"

#include "core/log.h"

#include <QCoroSignal>
#include <QCoroTask>

namespace qo {

WriteChain::WriteChain(QString component, QString failureText)
    : m_component(std::move(component)), m_failureText(std::move(failureText)) {}

WriteChain::~WriteChain() { *m_alive = false; }

QCoro::Task<void> WriteChain::enqueue(Job job) {
    const qint64 ticket = ++m_queued;
    m_pending.emplace_back(ticket, std::move(job));
    if (!m_running) drain();
    const auto alive = m_alive;
    while (*alive && m_finished < ticket) {
        auto advancing = qCoro(this, &WriteChain::advanced);
        co_await std::move(advancing);
    }
}

QCoro::Task<void> WriteChain::drain() {
    const auto alive = m_alive;
    m_running = true;
    while (*alive && !m_pending.empty()) {
        auto [ticket, job] = std::move(m_pending.front());
        m_pending.pop_front();
        try {
            auto running = job();
            co_await std::move(running);
        } catch (const std::exception &e) {
            if (*alive) debugLog(m_component, m_failureText + QString::fromUtf8(e.what()));
        }
        if (!*alive) co_return;
        m_finished = ticket;
        Q_EMIT advanced();
    }
    m_running = false;
}

}  // namespace qo
