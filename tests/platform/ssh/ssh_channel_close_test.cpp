// Channels we close before the server has ended them: the server's late exit status and close for
// them must find nothing of ours (the connection goes on and stays usable), and what libssh reads
// for other channels while closing one must reach them.

#include "platform/ssh/ssh_client.h"

#include "support/launch_task.h"
#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"

#include <QCoroTask>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

class SshChannelCloseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        client = test::loginWithKey(sshd);
    }
    test::SshdFixture sshd;
    std::unique_ptr<SshClient> client;
};

TEST_F(SshChannelCloseTest, ChannelsClosedBeforeTheServerEndsThemLeaveNothingBehind) {
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<SshChannel> sftp = runTask(client->openSubsystem(QStringLiteral("sftp")));
        sftp->close();
        std::unique_ptr<SshChannel> exec = runTask(client->openExec(QStringLiteral("sleep 0.1; exit 3")));
        exec.reset();
    }
    // The server's answers for those channels arrive while this command runs.
    const SshExecResult r = runTask(client->exec(QStringLiteral("sleep 0.5; echo still here")));
    EXPECT_EQ(r.out, "still here\n");
    EXPECT_EQ(r.exitStatus, 0);
}

// Short commands dropped at each point of their life, as file browsers and monitors do: whatever
// the server still sends for a dropped channel never shows up in the next one.
TEST_F(SshChannelCloseTest, ExecsDroppedAtEveryStageLeaveTheNextExecWhole) {
    enum class Stage { opened, firstData, endOfFile, finished };
    const Stage stages[] = {Stage::opened, Stage::firstData, Stage::endOfFile, Stage::finished};
    // The second command ends its output at once but its channel only a moment later, so a drop
    // after end-of-file comes before the server's exit status and close.
    const QString commands[] = {QStringLiteral("echo one; exit 4"),
                                QStringLiteral("echo one; exec >&- 2>&-; sleep 0.05; exit 4")};
    for (int round = 0; round < 25; ++round) {
        for (const QString &command : commands) {
            for (Stage stage : stages) {
                auto dropped = runTask(client->openExec(command));
                dropped->sendEof();
                switch (stage) {
                case Stage::opened:
                    break;
                case Stage::firstData:
                    waitUntil([&] { return dropped->bytesAvailable() > 0 || dropped->isEof(); });
                    break;
                case Stage::endOfFile:
                    waitUntil([&] { return dropped->isEof(); });
                    break;
                case Stage::finished:
                    waitUntil([&] { return dropped->isFinished(); });
                    break;
                }
                dropped.reset();
                const QString tag = QStringLiteral("next-%1-%2").arg(round).arg(int(stage));
                const SshExecResult r = runTask(client->exec(QStringLiteral("echo %1").arg(tag)));
                ASSERT_EQ(r.out, (tag + QLatin1Char('\n')).toUtf8()) << command.toStdString();
                ASSERT_EQ(r.exitStatus, 0) << command.toStdString();
            }
        }
    }
}

struct Dropper {
    bool stop = false;
    int dropped = 0;
    int wrong = 0;
};

// Opens short commands and drops each at another stage, checking that the next exec is whole.
QCoro::Task<bool> dropExecsAtEveryStage(SshClient &client, Dropper &state) {
    for (int i = 0; !state.stop; ++i) {
        auto dropped = co_await client.openExec(QStringLiteral("echo one"));
        if (i % 4 >= 1) co_await dropped->waitForReadyRead();
        if (i % 4 >= 2) {
            while (!dropped->isEof() && !dropped->isFinished()) {
                dropped->readAll();
                co_await dropped->waitForReadyRead();
            }
        }
        if (i % 4 == 3) co_await dropped->waitForFinished();
        dropped.reset();
        ++state.dropped;
        const SshExecResult r = co_await client.exec(QStringLiteral("echo next"));
        if (r.out != "next\n") ++state.wrong;
    }
    co_return true;
}

// A long transfer whose reader keeps pausing, beside short commands dropped at every stage: the
// transfer reaches its end and every byte arrives.
TEST_F(SshChannelCloseTest, APausingReaderGetsAllOfALongTransferWhileOtherExecsComeAndGo) {
    const qint64 total = 256ll * 1024 * 1024;
    auto transfer = runTask(client->openExec(QStringLiteral("head -c %1 /dev/zero").arg(total)));
    Dropper state;
    auto dropper = test::launchTask(dropExecsAtEveryStage(*client, state));
    qint64 received = 0;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceData;
    sinceData.start();
    const bool ended = waitUntil([&] {
        // Reads for 40 ms, pauses for 20 ms, in bites of varying size.
        if (clock.elapsed() % 60 < 40) {
            const qint64 n = transfer->read(1 + (received * 7 + clock.elapsed()) % (64 * 1024)).size();
            received += n;
            if (n > 0) sinceData.restart();
        }
        return (transfer->isFinished() && transfer->bytesAvailable() == 0) || sinceData.elapsed() > 10000;
    }, 120s);
    state.stop = true;
    EXPECT_TRUE(ended && transfer->isFinished()) << "stalled after " << received << " bytes";
    EXPECT_EQ(received, total);
    EXPECT_EQ(transfer->exitStatus(), 0);
    ASSERT_TRUE(waitUntil([&] { return dropper->done; }, 30s));
    EXPECT_FALSE(dropper->error);
    EXPECT_GT(state.dropped, 8);
    EXPECT_EQ(state.wrong, 0);
}

// Not a key, but reading it keeps the client's thread busy for a moment, as any slow moment of that
// thread does: what the server sends meanwhile waits in the socket.
QByteArray slowToReadKey() {
    QByteArray body;
    const QByteArray line(70, 'A');
    while (body.size() < 32 * 1024 * 1024) body += line + '\n';
    return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + body + "-----END OPENSSH PRIVATE KEY-----\n";
}

QCoro::Task<bool> tryKey(SshClient &client, QByteArray key) {
    co_await client.authenticateKey(std::move(key), {});
    co_return true;
}

TEST_F(SshChannelCloseTest, WhatClosingAChannelReadsForAnotherReachesIt) {
    // Answers one line, then stays open and silent.
    auto other = runTask(client->openExec(QStringLiteral("read line; echo \"got $line\"; exec sleep 30")));
    // Ends as soon as it gets a byte.
    auto closing = runTask(client->openExec(QStringLiteral("head -c 1 >/dev/null")));
    const QByteArray key = slowToReadKey();
    // While the client's thread reads the first key, the steps below queue up behind it and then
    // run back to back: both commands answer during the second key, and closing `closing` is the
    // first thing to read those answers. Nothing else arrives afterwards to wake the client.
    auto busy = test::launchTask(tryKey(*client, key));
    other->write("go\n");
    closing->write("x");
    auto busyAgain = test::launchTask(tryKey(*client, key));
    closing.reset();

    QByteArray seen;
    EXPECT_TRUE(waitUntil([&] {
        seen += other->readAll();
        return seen.contains("got go");
    }, 15s)) << seen.constData();
    ASSERT_TRUE(waitUntil([&] { return busy->done && busyAgain->done; }));
    // Neither was a key; the session goes on.
    EXPECT_TRUE(busy->error && busyAgain->error);
    EXPECT_EQ(runTask(client->exec(QStringLiteral("echo after"))).out, "after\n");
}

// A driver that reads a channel from its readyRead signal: destroying the channel runs none of its
// slots (they would read an object being torn down), while a coroutine waiting on it still wakes.
TEST_F(SshChannelCloseTest, DestroyingAChannelEmitsNothingButWakesItsWaiters) {
    auto channel = runTask(client->openExec(QStringLiteral("exec sleep 30")));
    SshChannel *raw = channel.get();
    int slotRuns = 0;
    QObject::connect(raw, &SshChannel::readyRead, [&] {
        ++slotRuns;
        raw->readAll();
    });
    QObject::connect(raw, &SshChannel::bytesWritten, [&] { ++slotRuns; });
    auto waiting = test::launchTask(raw->waitForReadyRead());
    EXPECT_FALSE(waiting->done);
    channel.reset();
    EXPECT_EQ(slotRuns, 0);
    ASSERT_TRUE(waitUntil([&] { return waiting->done; }));
    EXPECT_FALSE(waiting->error);
    EXPECT_EQ(waiting->value, false);
    EXPECT_EQ(runTask(client->exec(QStringLiteral("echo after"))).out, "after\n");
}

}  // namespace
}  // namespace qo
