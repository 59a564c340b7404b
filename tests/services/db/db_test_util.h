#pragma once

// A stand-in for the server of the SQL browser's controller: it records every command and answers
// through a handler, at once or when the test releases it.

#include "core/clock.h"
#include "services/db/db_exec.h"

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <functional>
#include <memory>

namespace qo::test {

class FakeDbServer {
public:
    struct Call {
        DbCommand command;
        std::shared_ptr<DbExecHandle> handle;
        bool held = false;
        bool released = false;
        ExecOutput output;
        std::exception_ptr error;
    };
    using Handler = std::function<ExecOutput(const DbCommand &)>;

    explicit FakeDbServer(Handler handler = {}) : m_handler(std::move(handler)) {}

    // Commands started while holding wait until release().
    void setHolding(bool hold) { m_holding = hold; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    DbExecFunction function() {
        return [this](DbCommand command, std::shared_ptr<DbExecHandle> handle) -> QCoro::Task<ExecOutput> {
            struct Live {
                std::shared_ptr<int> count;
                explicit Live(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
                ~Live() { --*count; }
            } live(m_live);
            auto call = std::make_shared<Call>();
            call->command = command;
            call->handle = handle;
            call->held = m_holding;
            m_calls << call;
            if (!call->held) {
                if (m_handler) co_return m_handler(command);
                co_return ExecOutput{};
            }
            while (!call->released && !handle->isClosed())
                co_await sleepFor(Clock::system(), std::chrono::milliseconds(1));
            if (handle->isClosed()) throw DbError(dbStoppedText());
            if (call->error) std::rethrow_exception(call->error);
            co_return call->output;
        };
    }

    // Commands whose answer has not been given yet (also those the caller stopped waiting for).
    int unfinished() const { return *m_live; }
    const QList<std::shared_ptr<Call>> &calls() const { return m_calls; }
    QStringList lines() const {
        QStringList out;
        for (const auto &c : m_calls) out << c->command.line;
        return out;
    }
    void release(int index, ExecOutput output) {
        m_calls.at(index)->output = std::move(output);
        m_calls.at(index)->released = true;
    }

private:
    Handler m_handler;
    bool m_holding = false;
    QList<std::shared_ptr<Call>> m_calls;
    std::shared_ptr<int> m_live = std::make_shared<int>(0);
};

}  // namespace qo::test
