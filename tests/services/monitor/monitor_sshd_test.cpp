// The exec channel as text and the monitor controller against the real sshd of the tests: the
// collector goes live, a killed server is an error retried after 5 s that goes live again once the
// server is back, and a flood after a begin marker stays within the block bound.

#include "services/monitor/exec_text_channel.h"
#include "services/monitor/monitor_controller.h"

#include "core/log.h"
#include "platform/ssh/ssh_client.h"
#include "monitor_test_util.h"

#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::waitUntil;
using std::chrono::seconds;

class MonitorSshdTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString(); }

    // A logged-in client, a new one whenever the last one is gone.
    QCoro::Task<std::shared_ptr<SshClient>> ensureClient() {
        if (client && client->isAuthenticated()) {
            // QCoro moves from an lvalue handed to co_return: hand it a copy, not the member.
            std::shared_ptr<SshClient> same = client;
            co_return same;
        }
        auto fresh = std::make_shared<SshClient>();
        auto connecting = fresh->connect(test::sshOptionsFor(sshd), test::acceptAnyHostKey());
        co_await std::move(connecting);
        auto login = fresh->authenticateKey(sshd.clientPrivateKey(), {});
        co_await std::move(login);
        client = fresh;
        co_return fresh;
    }

    struct Received {
        QString text;
        QStringList errors;
        bool done = false;
    };
    Subscription collect(const TextStreamPtr &stream, Received &into) {
        TextStream::Handlers h;
        h.onData = [&into](const QString &t) { into.text += t; };
        h.onError = [&into](std::exception_ptr e) { into.errors << failureTextOf(e); };
        h.onDone = [&into] { into.done = true; };
        return stream->listen(std::move(h));
    }

    test::SshdFixture sshd;
    std::shared_ptr<SshClient> client;
};

TEST_F(MonitorSshdTest, ExecTextChannelJoinsSplitCharactersDropsStandardErrorAndClosesOnce) {
    auto c = runTask(ensureClient());
    int closes = 0;
    // "é" split over two writes with a pause between them, and a flood of standard error around.
    const QString command = QStringLiteral(
        "for i in $(seq 1 3000); do echo noise >&2; done; printf 'caf\\303'; sleep 0.3; printf '\\251 ok\\n'");
    TextStreamPtr stream = runTask(execTextChannel(c, command, [&closes] { ++closes; }));
    Received got;
    Subscription sub = collect(stream, got);
    ASSERT_TRUE(waitUntil([&] { return got.done; }));
    EXPECT_EQ(got.text, QStringLiteral("café ok\n"));
    EXPECT_TRUE(got.errors.isEmpty());
    EXPECT_EQ(closes, 1);
    sub.cancel();
    EXPECT_EQ(closes, 1) << "cancelling after the end closes nothing twice";
}

TEST_F(MonitorSshdTest, CancellingTheStreamClosesTheChannelAndCallsOnCloseButLeavesTheClient) {
    auto c = runTask(ensureClient());
    int closes = 0;
    TextStreamPtr stream = runTask(execTextChannel(c, QStringLiteral("while true; do echo tick; sleep 0.1; done"),
                                                   [&closes] { ++closes; }));
    Received got;
    Subscription sub = collect(stream, got);
    ASSERT_TRUE(waitUntil([&] { return got.text.contains(QStringLiteral("tick")); }));
    sub.cancel();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(got.done);
    EXPECT_EQ(runTask(c->exec(QStringLiteral("echo still"))).out, "still\n") << "the client lives on";
}

TEST_F(MonitorSshdTest, TheCollectorGoesLiveDropsWithTheServerAndComesBackAfterTheRetry) {
    test::FakeDelay delay;
    test::FakeProbe probe;
    ChannelFunction run = [this](QString command) -> QCoro::Task<TextStreamPtr> {
        auto getting = ensureClient();
        std::shared_ptr<SshClient> c = co_await std::move(getting);
        auto opening = execTextChannel(c, command);
        co_return co_await std::move(opening);
    };
    MonitorController controller(run, probe.function(), true, delay.function());
    EXPECT_TRUE(runTask(controller.start(1)));
    ASSERT_TRUE(waitUntil([&] { return controller.state() == MonitorState::live; }, seconds(30)))
        << controller.lastError().value_or(QString()).toStdString();
    const HostSample sample = controller.lastSample();
    EXPECT_TRUE(sample->cpuPercent);
    EXPECT_TRUE(sample->memTotalKb);
    EXPECT_FALSE(sample->processes.isEmpty());

    sshd.kill();
    ASSERT_TRUE(waitUntil([&] { return controller.state() == MonitorState::error; }, seconds(30)));
    ASSERT_FALSE(delay.asked.empty());
    EXPECT_EQ(delay.asked.back(), seconds(5));

    ASSERT_TRUE(sshd.restart()) << sshd.error().toStdString();
    delay.clock.advance(seconds(5));
    ASSERT_TRUE(waitUntil([&] { return controller.state() == MonitorState::live; }, seconds(30)))
        << controller.lastError().value_or(QString()).toStdString();
    runTask(controller.dispose());
}

TEST_F(MonitorSshdTest, AFloodAfterABeginMarkerStaysWithinTheBlockBound) {
    auto c = runTask(ensureClient());
    QStringList logged;
    setDebugLogSink([&](const QString &line) { logged << line; });
    qint64 received = 0;
    qsizetype largest = 0;
    MonitorController *watched = nullptr;
    // The server prints a begin marker and then text without end; the proxy counts what passes.
    ChannelFunction flood = [&](QString) -> QCoro::Task<TextStreamPtr> {
        auto opening = execTextChannel(c, QStringLiteral("sh -c 'echo ===QO-BEGIN===; yes'"));
        TextStreamPtr inner = co_await std::move(opening);
        auto innerSub = std::make_shared<Subscription>();
        auto proxy = TextStreamSource::create([innerSub] { innerSub->cancel(); });
        std::weak_ptr<TextStreamSource> weak = proxy;
        TextStream::Handlers h;
        h.onData = [&, weak](const QString &chunk) {
            received += chunk.size();
            if (auto p = weak.lock()) p->add(chunk);
            if (watched) largest = std::max(largest, watched->bufferedCharacters());
        };
        h.onDone = [weak] {
            if (auto p = weak.lock()) p->close();
        };
        *innerSub = inner->listen(std::move(h));
        co_return proxy;
    };
    test::FakeProbe probe;
    test::FakeDelay delay;
    MonitorController controller(flood, probe.function(), true, delay.function());
    watched = &controller;
    runTask(controller.start(2));
    ASSERT_TRUE(waitUntil([&] { return received > 3 * MonitorController::kBlockCap; }, seconds(120)));
    controller.pause();
    setDebugLogSink({});
    EXPECT_LE(largest, MonitorController::kBlockCap);
    EXPECT_GE(logged.size(), 1);
    EXPECT_TRUE(logged.first().contains(QStringLiteral("descartado"))) << logged.first().toStdString();
    EXPECT_EQ(controller.state(), MonitorState::paused);
}

}  // namespace
}  // namespace qo
