#include "services/recording/session_recorder.h"

#include "fake_output.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <QCoroTask>
#include <QFile>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

QString readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(SessionRecorderTest, RecordsOutputBetweenStartAndStop) {
    test::TempHome home;
    test::FakeClock clock;
    test::FakeOutput output;
    SessionRecorder recorder(output.source(), clock);
    int ticks = 0;
    recorder.addBytesWrittenListener([&] { ++ticks; });
    EXPECT_EQ(runTask(recorder.stop()), std::nullopt);

    output.emit(QStringLiteral("before\n"));
    const QString file = runTask(recorder.start());
    EXPECT_TRUE(file.startsWith(home.filePath(QStringLiteral("recordings/web_prod-"))));
    EXPECT_TRUE(recorder.isRunning());
    output.emit(QStringLiteral("\x1b[1mcaf\u00e9\x1b[0m\r\n"));
    output.emit(QStringLiteral("\x1b[H\x1b[2J"));
    output.emit(QStringLiteral("\U0001F600"));
    EXPECT_EQ(recorder.bytesWritten(), 11);
    EXPECT_EQ(ticks, 2);

    // A second start changes nothing.
    EXPECT_EQ(runTask(recorder.start()), file);
    EXPECT_EQ(output.listening, 1);
    EXPECT_EQ(runTask(recorder.stop()), file);
    EXPECT_FALSE(recorder.isRunning());
    EXPECT_EQ(output.listening, 0);
    output.emit(QStringLiteral("after\n"));
    EXPECT_EQ(runTask(recorder.stop()), file);
    EXPECT_EQ(recorder.bytesWritten(), 11);

    const QString text = readFile(file);
    EXPECT_EQ(text.count(QStringLiteral("=== Quillorbit session recording ===")), 1);
    EXPECT_EQ(text.count(QStringLiteral("=== End of recording ===")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("\n\ncaf\u00e9\r\n\U0001F600\n=====")));
    EXPECT_FALSE(text.contains(QStringLiteral("before")));
    EXPECT_FALSE(text.contains(QStringLiteral("after")));
}

TEST(SessionRecorderTest, FlushesEveryTwoSeconds) {
    test::TempHome home;
    test::FakeClock clock;
    test::FakeOutput output;
    SessionRecorder recorder(output.source(), clock);
    const QString file = runTask(recorder.start());
    output.emit(QStringLiteral("buffered line\n"));
    EXPECT_FALSE(readFile(file).contains(QStringLiteral("buffered line")));
    clock.advance(SessionRecorder::kFlushInterval);
    EXPECT_TRUE(readFile(file).contains(QStringLiteral("buffered line")));
    runTask(recorder.stop());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(SessionRecorderTest, StopsWhenTheSessionsOutputEnds) {
    test::TempHome home;
    test::FakeClock clock;
    test::FakeOutput output;
    SessionRecorder recorder(output.source(), clock);
    const QString file = runTask(recorder.start());
    output.emit(QStringLiteral("last words\n"));
    output.onEnd();
    EXPECT_FALSE(recorder.isRunning());
    EXPECT_EQ(recorder.file(), file);
    EXPECT_TRUE(readFile(file).contains(QStringLiteral("last words\n\n=====")));
    EXPECT_TRUE(readFile(file).endsWith(QStringLiteral("=== End of recording ===\n")));
}

TEST(SessionRecorderTest, AFailedStartChangesNothing) {
    test::TempHome home;
    QFile blocker(home.filePath(QStringLiteral("recordings")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    test::FakeClock clock;
    test::FakeOutput output;
    SessionRecorder recorder(output.source(), clock);
    EXPECT_THROW(runTask(recorder.start()), RecordingError);
    EXPECT_FALSE(recorder.isRunning());
    EXPECT_EQ(recorder.file(), std::nullopt);
    EXPECT_EQ(output.listening, 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(SessionRecorderTest, DisposingOrDestroyingARunningRecorderFinishesTheFile) {
    test::TempHome home;
    test::FakeClock clock;
    test::FakeOutput output;
    QString disposedFile;
    QString destroyedFile;
    {
        SessionRecorder disposed(output.source(QStringLiteral("a")), clock);
        int ticks = 0;
        disposed.addBytesWrittenListener([&] { ++ticks; });
        disposedFile = runTask(disposed.start());
        output.emit(QStringLiteral("one\n"));
        runTask(disposed.dispose());
        EXPECT_FALSE(disposed.isRunning());
        EXPECT_EQ(ticks, 1);
    }
    {
        SessionRecorder destroyed(output.source(QStringLiteral("b")), clock);
        destroyedFile = runTask(destroyed.start());
        output.emit(QStringLiteral("two\n"));
    }
    EXPECT_EQ(output.listening, 0);
    EXPECT_TRUE(readFile(disposedFile).contains(QStringLiteral("one\n\n=====")));
    EXPECT_TRUE(readFile(destroyedFile).contains(QStringLiteral("two\n\n=====")));
    EXPECT_TRUE(readFile(destroyedFile).endsWith(QStringLiteral("=== End of recording ===\n")));
}

}  // namespace
}  // namespace qo
