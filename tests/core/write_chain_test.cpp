// Queued store writes: one at a time in call order, a failed one logged and passed over.

#include "core/write_chain.h"

#include "core/log.h"
#include "support/run_task.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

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

}  // namespace
}  // namespace qo
