// The monitor controller on a fake channel, probe and delay: cutting the output into blocks, the
// buffer bounds, the retry schedule, the locks and the generation that silences closed channels.

#include "services/monitor/monitor_controller.h"

#include "core/log.h"
#include "services/monitor/fleet_errors.h"
#include "services/monitor/metrics_command.h"
#include "monitor_test_util.h"

#include "support/qt_print.h"
#include "support/run_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using std::chrono::seconds;

// A Linux block whose CPU counters advance by `tick` (so every block after the first is a sample).
QString linuxBlock(int tick) {
    return QStringLiteral("===QO-BEGIN===\n===QO:os===\nLinux\n===QO:stat===\ncpu %1 0 %1 %2 0 0 0 0\n"
                          "===QO:uptime===\n%3.0 0\n===QO-END===\n")
        .arg(100 * tick)
        .arg(300 * tick)
        .arg(1000 + 2 * tick);
}

class MonitorControllerTest : public ::testing::Test {
protected:
    std::unique_ptr<MonitorController> make(bool processes = true) {
        auto c = std::make_unique<MonitorController>(channels.function(), probe.function(), processes, delay.function());
        QObject::connect(c.get(), &MonitorController::changed, [this] { ++notifications; });
        return c;
    }
    // Waits still pending on the fake clock end now, so that no coroutine is left suspended.
    void TearDown() override { advance(std::chrono::hours(1)); }
    // Lets queued work (the fake clock's timers resume coroutines through the event loop) run.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    void advance(std::chrono::milliseconds s) {
        delay.clock.advance(s);
        settle();
    }

    test::FakeChannels channels;
    test::FakeProbe probe;
    test::FakeDelay delay;
    int notifications = 0;
};

TEST_F(MonitorControllerTest, StartsTheCollectorAndTheSameIntervalTwiceOpensOneChannel) {
    auto c = make();
    EXPECT_EQ(c->state(), MonitorState::connecting);
    EXPECT_TRUE(runTask(c->start(2)));
    EXPECT_TRUE(runTask(c->start(2)));
    ASSERT_EQ(channels.commands.size(), 1u);
    EXPECT_EQ(channels.commands[0], buildMetricsCommand(true, 2, RemoteOs::posix));
    EXPECT_EQ(c->remoteOs(), RemoteOs::posix);

    channels.last()->add(linuxBlock(1) + linuxBlock(2));
    EXPECT_EQ(c->state(), MonitorState::live);
    EXPECT_TRUE(runTask(c->start(2)));
    EXPECT_EQ(channels.commands.size(), 1u) << "live at the same interval: nothing new";
    EXPECT_TRUE(runTask(c->start(30)));
    ASSERT_EQ(channels.commands.size(), 2u) << "another interval restarts the channel";
    EXPECT_TRUE(channels.streams[0]->isCancelled()) << "the old channel was closed";
    EXPECT_EQ(channels.commands[1], buildMetricsCommand(true, 30, RemoteOs::posix));
    EXPECT_TRUE(c->series().samples().isEmpty()) << "a new channel starts a new series";
    EXPECT_TRUE(c->lastSample()) << "the last sample is kept";
}

TEST_F(MonitorControllerTest, ChunksAreCutIntoBlocksWhateverTheirBoundaries) {
    auto c = make();
    runTask(c->start(2));
    auto stream = channels.last();
    notifications = 0;
    stream->add(linuxBlock(1));
    EXPECT_EQ(c->state(), MonitorState::connecting) << "the first POSIX block only primes";
    EXPECT_EQ(notifications, 0);

    // A block over three chunks is parsed when its end arrives.
    const QString second = linuxBlock(2);
    stream->add(second.left(10));
    stream->add(second.mid(10, 20));
    EXPECT_EQ(notifications, 0);
    stream->add(second.mid(30));
    EXPECT_EQ(c->state(), MonitorState::live);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(c->series().samples().size(), 1);

    // Two blocks in one chunk: two samples, one notification.
    notifications = 0;
    stream->add(linuxBlock(3) + linuxBlock(4));
    EXPECT_EQ(c->series().samples().size(), 3);
    EXPECT_EQ(notifications, 1);

    // An end without a begin is dropped up to it; of two begins before one end the later counts.
    stream->add(QStringLiteral("junk ===QO-END===\n===QO-BEGIN===\nhalf a block\n") + linuxBlock(5));
    EXPECT_EQ(c->series().samples().size(), 4);
    EXPECT_EQ(c->bufferedCharacters(), 1) << "only the line feed after the last end marker waits";
}

TEST_F(MonitorControllerTest, TheSeriesKeepsSixtySamplesAndHandsOutCopies) {
    MetricsSeries series;
    for (int i = 0; i < 61; ++i) {
        auto m = std::make_shared<HostMetrics>();
        m->cpuPercent = i;
        series.add(m);
    }
    const QList<HostSample> samples = series.samples();
    ASSERT_EQ(samples.size(), 60);
    EXPECT_EQ(samples.first()->cpuPercent, 1.0);
    EXPECT_EQ(series.latest()->cpuPercent, 60.0);
    series.add(std::make_shared<HostMetrics>());
    EXPECT_EQ(samples.size(), 60);
    EXPECT_EQ(samples.first()->cpuPercent, 1.0) << "a copy does not move with later samples";
}

TEST_F(MonitorControllerTest, TextWithoutMarkersIsBoundedAndABlockInProgressKeepsItsBegin) {
    auto c = make();
    runTask(c->start(2));
    auto stream = channels.last();
    stream->add(QString(300'000, QLatin1Char('x')));
    EXPECT_EQ(c->bufferedCharacters(), 0) << "300,000 characters without a marker";

    stream->add(QString(270'000, QLatin1Char('y')) + QStringLiteral("===QO-BEGIN===\npartial"));
    EXPECT_EQ(c->bufferedCharacters(), QStringLiteral("===QO-BEGIN===\npartial").size())
        << "only the block in progress is kept";
    // A marker split across chunks is still found.
    stream->add(QStringLiteral("\n===QO-END"));
    stream->add(QStringLiteral("===\n"));
    EXPECT_EQ(c->bufferedCharacters(), 1) << "the block was consumed up to its end marker";
}

TEST_F(MonitorControllerTest, ABeginFollowedByEndlessTextIsDroppedPastItsBoundAndTheNextBlockCounts) {
    QStringList logged;
    setDebugLogSink([&](const QString &line) { logged << line; });
    auto c = make();
    runTask(c->start(2));
    auto stream = channels.last();
    stream->add(linuxBlock(1) + QStringLiteral("===QO-BEGIN===\n"));
    const QString flood(1 << 20, QLatin1Char('z'));
    qsizetype largest = 0;
    for (int i = 0; i < 20; ++i) {
        stream->add(flood);
        largest = std::max(largest, c->bufferedCharacters());
    }
    setDebugLogSink({});
    EXPECT_LE(largest, MonitorController::kBlockCap);
    EXPECT_LT(c->bufferedCharacters(), MonitorController::kBlockCap);
    EXPECT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
    stream->add(QStringLiteral("===QO-END===\n") + linuxBlock(2));
    EXPECT_EQ(c->state(), MonitorState::live) << "the next whole block is read";
}

TEST_F(MonitorControllerTest, RetriesAfter5_15_45_120_120AndASampleResetsTheWait) {
    auto c = make();
    runTask(c->start(2));
    channels.last()->close();
    EXPECT_EQ(c->state(), MonitorState::error);
    EXPECT_FALSE(c->lastError()) << "a stream that simply ended has no text";
    for (int i = 0; i < 4; ++i) {
        advance(delay.asked.back());
        EXPECT_EQ(channels.commands.size(), static_cast<size_t>(i + 2));
        channels.last()->addError(std::make_exception_ptr(std::runtime_error("broken pipe\nsecond line")));
        EXPECT_EQ(c->lastError(), QStringLiteral("broken pipe"));
    }
    EXPECT_EQ(delay.asked, (std::vector<std::chrono::milliseconds>{seconds(5), seconds(15), seconds(45), seconds(120),
                                                                  seconds(120)}));
    advance(seconds(120));
    channels.last()->add(linuxBlock(1) + linuxBlock(2));
    EXPECT_EQ(c->state(), MonitorState::live);
    EXPECT_FALSE(c->lastError());
    channels.last()->close();
    EXPECT_EQ(delay.asked.back(), seconds(5)) << "a sample resets the back-off";
}

TEST_F(MonitorControllerTest, PauseCancelsAPendingRetryAndLateEventsOfClosedChannelsChangeNothing) {
    auto c = make();
    runTask(c->start(2));
    auto first = channels.last();
    first->close();
    c->pause();
    EXPECT_EQ(c->state(), MonitorState::paused);
    advance(seconds(10));
    EXPECT_EQ(channels.commands.size(), 1u) << "the retry was cancelled";

    runTask(c->start(2));
    auto second = channels.last();
    second->add(linuxBlock(1));
    runTask(c->start(5));
    // The old stream was cancelled, so its late events go nowhere.
    second->add(linuxBlock(2));
    second->addError(std::make_exception_ptr(std::runtime_error("late")));
    EXPECT_EQ(c->state(), MonitorState::connecting);
    EXPECT_FALSE(c->lastError());
}

TEST_F(MonitorControllerTest, AChannelThatOpensAfterARestartIsClosedAtOnce) {
    std::vector<std::shared_ptr<TextStreamSource>> opened;
    ChannelFunction slow = [&](QString) -> QCoro::Task<TextStreamPtr> {
        auto s = TextStreamSource::create();
        opened.push_back(s);
        auto waiting = sleepFor(delay.clock, seconds(1));
        co_await std::move(waiting);
        co_return s;
    };
    MonitorController c(slow, probe.function(), true, delay.function());
    auto first = c.start(2);
    auto second = c.start(5);
    advance(seconds(1));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[0]->isCancelled()) << "the channel of the older start";
    EXPECT_TRUE(opened[1]->hasListener());
    opened[1]->add(linuxBlock(1) + linuxBlock(2));
    EXPECT_EQ(c.state(), MonitorState::live);
}

TEST_F(MonitorControllerTest, TwoAuthFailuresInARowLockButAnOpenedChannelBetweenThemDoesNot) {
    const auto denied = std::make_exception_ptr(SshError(SshErrorKind::authDenied, QStringLiteral("Access denied")));
    auto c = make();
    channels.openFailure = denied;
    runTask(c->start(2));
    EXPECT_FALSE(c->lock()) << "the first is retried";
    advance(seconds(5));
    EXPECT_EQ(c->lock(), MonitorLock::auth);
    EXPECT_EQ(c->lastError(), QStringLiteral("Access denied"));
    const size_t opened = channels.commands.size();
    advance(seconds(200));
    EXPECT_EQ(channels.commands.size(), opened) << "a lock retries nothing";
    EXPECT_FALSE(runTask(c->start(2)));
    c->pause();
    EXPECT_EQ(c->state(), MonitorState::error) << "pause shows the lock";
    EXPECT_EQ(c->lastError(), QStringLiteral("Access denied"));

    c->clearCredentialLocks();
    channels.openFailure = std::make_exception_ptr(std::runtime_error("Permission denied (publickey)."));
    runTask(c->start(2));
    channels.openFailure = nullptr;
    advance(seconds(5));
    ASSERT_TRUE(channels.last());
    channels.last()->close();
    channels.openFailure = denied;
    advance(seconds(15));
    EXPECT_FALSE(c->lock()) << "a channel opened in between resets the count";
}

TEST_F(MonitorControllerTest, HostKeyFailuresLockAtOnceByTypeOrWords) {
    const std::exception_ptr failures[] = {
        std::make_exception_ptr(FleetHostKeyException(HostKeyVerdict::unknown, QStringLiteral("h"), 22)),
        std::make_exception_ptr(SshError(SshErrorKind::hostKeyRefused, QStringLiteral("refused"))),
        std::make_exception_ptr(std::runtime_error("Remote HOST KEY changed")),
    };
    for (const auto &failure : failures) {
        auto c = make();
        channels.openFailure = failure;
        runTask(c->start(2));
        EXPECT_EQ(c->lock(), MonitorLock::hostKey);
        EXPECT_TRUE(delay.asked.empty());
        c->clearCredentialLocks();
        EXPECT_FALSE(c->lock());
    }
    EXPECT_TRUE(MonitorController::isHostKeyFailureError(failures[1]));
    EXPECT_FALSE(MonitorController::isAuthFailureError(failures[0]));
    EXPECT_TRUE(MonitorController::isAuthFailureError(
        std::make_exception_ptr(FleetChannelException(QStringLiteral("x"), SshErrorKind::keyDecryptFailed))));
}

TEST_F(MonitorControllerTest, AnUnknownSystemLocksUntilClearLock) {
    probe.answer = RemoteOs::unknown;
    auto c = make();
    EXPECT_TRUE(runTask(c->start(2)));
    EXPECT_EQ(c->lock(), MonitorLock::unsupportedOs);
    EXPECT_EQ(c->lastError(), MonitorController::kUnsupportedOsText);
    EXPECT_TRUE(channels.commands.empty());
    EXPECT_TRUE(delay.asked.empty());
    c->clearCredentialLocks();
    EXPECT_FALSE(runTask(c->start(2))) << "credential clearing does not lift it";
    c->clearLock();
    probe.answer = RemoteOs::windows;
    EXPECT_TRUE(runTask(c->start(2)));
    ASSERT_EQ(channels.commands.size(), 1u);
    EXPECT_EQ(channels.commands[0], buildMetricsCommand(true, 2, RemoteOs::windows));
}

TEST_F(MonitorControllerTest, FailureTextsKeepTheirFirstLineCutTo160) {
    auto c = make();
    runTask(c->start(2));
    c->reportFailure(std::make_exception_ptr(std::runtime_error(std::string(200, 'a') + "\nmore")));
    EXPECT_EQ(c->lastError(), QString(160, QLatin1Char('a')));
    EXPECT_EQ(c->state(), MonitorState::error);
    advance(seconds(300));
    EXPECT_EQ(channels.commands.size(), 1u) << "a reported failure is not retried";
    EXPECT_TRUE(channels.streams[0]->isCancelled());
}

TEST_F(MonitorControllerTest, DisposeEndsEverything) {
    auto c = make();
    runTask(c->start(2));
    auto stream = channels.last();
    runTask(c->dispose());
    EXPECT_TRUE(stream->isCancelled());
    notifications = 0;
    EXPECT_FALSE(runTask(c->start(2)));
    c->pause();
    c->reportFailure(std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(channels.commands.size(), 1u);
}

}  // namespace
}  // namespace qo
