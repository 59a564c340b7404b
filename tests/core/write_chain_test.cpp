// Queued store writes: one at a time in call order, a failed one logged and passed over.

#include "core/write_chain.h"

#include "core/log.h"
#include "support/run_task.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

TEST(WriteChainTest, RunsJobsOneAtATimeInOrderAndGoesOnAfterAFailure) {
    QStringList log;
    setDebugLogSink([&](const QString &line) { log << line; });
    WriteChain chain(QStringLiteral("store"), QStringLiteral("write failed: "));
    QStringList events;
    int running = 0;
    const auto job = [&](QString name, int delayMs, bool fail) {
        return [&, name, delayMs, fail]() -> QCoro::Task<void> {
            EXPECT_EQ(running++, 0) << "one at a time";
            events << name + QStringLiteral(" start");
            QTimer timer;
            timer.start(delayMs);
            co_await timer;
            --running;
            events << name + QStringLiteral(" end");
            if (fail) throw std::runtime_error("disk full");
        };
    };
    auto first = chain.enqueue(job(QStringLiteral("a"), 30, false));
    auto second = chain.enqueue(job(QStringLiteral("b"), 1, true));
    auto third = chain.enqueue(job(QStringLiteral("c"), 1, false));
    runTask(std::move(third));
    EXPECT_EQ(events, (QStringList{"a start", "a end", "b start", "b end", "c start", "c end"}));
    runTask(std::move(first));
    runTask(std::move(second));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().contains(QStringLiteral("store"))) << log.first().toStdString();
    EXPECT_TRUE(log.first().contains(QStringLiteral("write failed: disk full"))) << log.first().toStdString();
    setDebugLogSink({});
}

// Thousands of writes queued in one turn behind one that waits: when it ends, the rest run in the
// same turn, and each caller (whose frame goes away as soon as it is resumed) goes on exactly once,
// in order, with no resume left over for a caller that is gone.
TEST(WriteChainTest, ThousandsQueuedInOneTurnResumeEachCallerOnceInOrder) {
    constexpr int kCount = 3000;
    auto chain = std::make_unique<WriteChain>(QStringLiteral("store"), QStringLiteral("write failed: "));
    std::vector<int> resumed(kCount, 0);
    std::vector<int> order;
    int ran = 0;
    const auto caller = [&](int index, bool waits) -> QCoro::Task<void> {
        auto writing = chain->enqueue([&, waits]() -> QCoro::Task<void> {
            ++ran;
            if (!waits) co_return;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(20);
            co_await timer;
        });
        co_await std::move(writing);
        ++resumed[index];
        order.push_back(index);
    };
    for (int i = 0; i < kCount; ++i) caller(i, i == 0);  // each task dropped: its frame ends with it
    EXPECT_EQ(ran, 1) << "the first write still runs";
    // One more caller that waits on the chain until the rest have gone through.
    runTask([&]() -> QCoro::Task<void> {
        auto last = chain->enqueue([]() -> QCoro::Task<void> { co_return; });
        co_await std::move(last);
    }());
    // Any resume that was left over would arrive in these turns.
    QTimer idle;
    idle.setSingleShot(true);
    idle.start(50);
    runTask([&]() -> QCoro::Task<void> { co_await idle; }());
    EXPECT_EQ(ran, kCount);
    ASSERT_EQ(int(order.size()), kCount);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(resumed[i], 1) << "caller " << i;
        ASSERT_EQ(order[i], i);
    }
}

// Destroying the chain while writes wait: the dropped ones never run and their callers go on at
// once; the running one finishes and its caller goes on then. Each caller goes on once.
TEST(WriteChainTest, DestroyingTheChainDropsQueuedJobsAndReleasesTheirCallers) {
    auto chain = std::make_unique<WriteChain>(QStringLiteral("store"), QStringLiteral("write failed: "));
    QStringList events;
    QTimer gate;  // holds the first job until after the chain is gone
    gate.setSingleShot(true);
    gate.start(10);
    const auto caller = [&](QString name, bool waits) -> QCoro::Task<void> {
        auto writing = chain->enqueue([&, name, waits]() -> QCoro::Task<void> {
            events << name + QStringLiteral(" ran");
            if (waits) co_await gate;
        });
        co_await std::move(writing);
        events << name + QStringLiteral(" resumed");
    };
    caller(QStringLiteral("a"), true);
    caller(QStringLiteral("b"), false);
    caller(QStringLiteral("c"), false);
    chain.reset();
    EXPECT_EQ(events, (QStringList{"a ran", "b resumed", "c resumed"}));
    QTimer idle;
    idle.setSingleShot(true);
    idle.start(60);
    runTask([&]() -> QCoro::Task<void> { co_await idle; }());
    EXPECT_EQ(events, (QStringList{"a ran", "b resumed", "c resumed", "a resumed"}));
}

}  // namespace
}  // namespace qo
