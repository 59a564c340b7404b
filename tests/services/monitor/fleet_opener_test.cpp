// The pieces of the fleet's opener that need no server: at most four handshakes at once, the rest
// waiting their turn in order; and the OS probe, where silence is a time-out failure (tried again)
// and only an answer it does not recognise is an unknown system.

#include "services/monitor/fleet_connection_opener.h"

#include "services/monitor/fleet_errors.h"

#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

void settle() {
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
}

TEST(ConnectLimiterTest, AtMostFourHoldASlotAndTheRestFollowInOrder) {
    ConnectLimiter limiter(FleetGhostPool::kConcurrentHandshakes);
    std::vector<std::shared_ptr<void>> held;
    std::vector<int> order;
    std::vector<QCoro::Task<void>> waiting;
    for (int i = 0; i < 10; ++i) {
        waiting.push_back([](ConnectLimiter &l, std::vector<std::shared_ptr<void>> &held, std::vector<int> &order,
                             int i) -> QCoro::Task<void> {
            auto acquiring = l.acquire();
            held.push_back(co_await std::move(acquiring));
            order.push_back(i);
        }(limiter, held, order, i));
    }
    settle();
    EXPECT_EQ(limiter.inUse(), 4);
    EXPECT_EQ(limiter.waiting(), 6);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    held.erase(held.begin(), held.begin() + 2);
    settle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(limiter.inUse(), 4);
    held.clear();
    settle();
    held.clear();
    settle();
    held.clear();
    settle();
    EXPECT_EQ(order.size(), 10u);
    EXPECT_EQ(limiter.peak(), 4);
    held.clear();
    EXPECT_EQ(limiter.inUse(), 0);
    for (auto &t : waiting) runTask(std::move(t));
}

class AnsweredRemoteOsTest : public ::testing::Test {
protected:
    void TearDown() override {
        clock.advance(std::chrono::minutes(1));
        settle();
    }
    static QCoro::Task<QString> answerAfter(test::FakeClock &clock, QString text, std::chrono::seconds after) {
        if (after.count() > 0) {
            auto sleeping = sleepFor(clock, after);
            co_await std::move(sleeping);
        }
        co_return text;
    }
    // The answer after `after` on the fake clock.
    RemoteCommandRunner answering(QString text, std::chrono::seconds after) {
        return [this, text, after](QString) { return answerAfter(clock, text, after); };
    }
    QString failureOf(QCoro::Task<RemoteOs> task) {
        try {
            runTask(std::move(task));
        } catch (...) {
            return failureTextOf(std::current_exception());
        }
        return {};
    }

    test::FakeClock clock;
    RemoteOsProbe probe{std::chrono::seconds(5), clock};
};

TEST_F(AnsweredRemoteOsTest, SilenceIsATimeOutAndOnlyAStrangeAnswerIsUnknown) {
    EXPECT_EQ(runTask(answeredRemoteOs(probe, QStringLiteral("a"),
                                       answering(QStringLiteral("Linux\n"), std::chrono::seconds(0)))),
              RemoteOs::posix);
    EXPECT_EQ(runTask(answeredRemoteOs(probe, QStringLiteral("b"),
                                       answering(QStringLiteral("VMS V8.4"), std::chrono::seconds(0)))),
              RemoteOs::unknown);

    auto silent =
        answeredRemoteOs(probe, QStringLiteral("c"), answering(QStringLiteral("Linux"), std::chrono::seconds(30)));
    settle();
    clock.advance(std::chrono::seconds(5));
    settle();
    const QString failure = failureOf(std::move(silent));
    EXPECT_TRUE(failure.contains(QStringLiteral("timed out"))) << failure.toStdString();
    EXPECT_EQ(classifyFleetError(failure, QStringLiteral("h"), 22).kind, FleetErrorKind::timedOut)
        << "a time-out is retried, never locked";

    RemoteCommandRunner failing = [](QString) -> QCoro::Task<QString> {
        throw FleetChannelException(QStringLiteral("Connection refused"));
        co_return QString();
    };
    EXPECT_EQ(failureOf(answeredRemoteOs(probe, QStringLiteral("d"), failing)), QStringLiteral("Connection refused"));
}

}  // namespace
}  // namespace qo
