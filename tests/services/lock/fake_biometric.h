#pragma once

// A BiometricService whose answers the test gives: each authentication waits until the test settles
// it, so a test can press Unlock again while one is still running.

#include "services/lock/lock_controller.h"

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QPromise>

#include <deque>
#include <memory>
#include <stdexcept>

namespace qo::test {

class FakeBiometric : public BiometricService {
public:
    LockAvailability nextAvailability = LockAvailability::available;
    int availabilityQueries = 0;
    int authentications = 0;
    QStringList reasons;
    QStringList secrets;

    QCoro::Task<LockAvailability> availability() override {
        ++availabilityQueries;
        co_return nextAvailability;
    }

    QCoro::Task<bool> authenticate(QString reason, QString secret) override {
        ++authentications;
        reasons << reason;
        secrets << secret;
        auto promise = std::make_shared<QPromise<int>>();
        promise->start();
        m_pending.push_back(promise);
        const int answer = co_await promise->future();
        if (answer < 0) throw std::runtime_error("platform failure");
        co_return answer == 1;
    }

    bool pending() const { return !m_pending.empty(); }
    // Settles the oldest running authentication.
    void answer(bool ok) { settle(ok ? 1 : 0); }
    void fail() { settle(-1); }

private:
    void settle(int value) {
        auto promise = m_pending.front();
        m_pending.pop_front();
        promise->addResult(value);
        promise->finish();
    }
    std::deque<std::shared_ptr<QPromise<int>>> m_pending;
};

}  // namespace qo::test
