#include "core/clock.h"

#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace qo {
namespace {

using namespace std::chrono_literals;

TEST(FakeClockTest, FiresTimersInTimeOrderDuringAdvance) {
    test::FakeClock clock;
    QStringList fired;
    auto a = clock.createTimer();
    auto b = clock.createTimer();
    a->onTimeout = [&] { fired << QStringLiteral("a@%1").arg(clock.monotonicMs()); };
    b->onTimeout = [&] { fired << QStringLiteral("b@%1").arg(clock.monotonicMs()); };
    a->start(300ms, true);
    b->start(100ms, false);
    clock.advance(350);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("b@100"), QStringLiteral("b@200"), QStringLiteral("a@300"),
                                  QStringLiteral("b@300")}));
    EXPECT_EQ(clock.monotonicMs(), 350);
    b->stop();
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(FakeClockTest, DestroyedTimerNeverFires) {
    test::FakeClock clock;
    bool fired = false;
    {
        auto t = clock.createTimer();
        t->onTimeout = [&] { fired = true; };
        t->start(10ms, true);
    }
    clock.advance(100);
    EXPECT_FALSE(fired);
}

TEST(FakeClockTest, SleepForResumesOnTheFakeClock) {
    test::FakeClock clock;
    QList<qint64> steps;
    auto flow = [&]() -> QCoro::Task<void> {
        for (int delay : {2000, 4000, 8000}) {
            co_await sleepFor(clock, std::chrono::milliseconds(delay));
            steps << clock.monotonicMs();
        }
    };
    auto task = flow();
    clock.advance(1999);
    EXPECT_TRUE(steps.isEmpty());
    clock.advance(20000);
    EXPECT_EQ(steps, (QList<qint64>{2000, 6000, 14000}));
    EXPECT_TRUE(task.isReady());
}

TEST(SystemClockTest, SleepForWaitsOnRealTimers) {
    Clock &clock = Clock::system();
    const qint64 before = clock.monotonicMs();
    test::runTask(sleepFor(clock, 20ms));
    EXPECT_GE(clock.monotonicMs() - before, 15);
}

}  // namespace
}  // namespace qo
