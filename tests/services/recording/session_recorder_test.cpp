#include "services/recording/session_recorder.h"

#include "recording_session.h"
#include "core/paths.h"
#include "support/fake_clock.h"
#include "support/full_disk.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <QCoroTask>
#include <QFile>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::readFile;
using test::runTask;

class SessionRecorderTest : public ::testing::Test {
protected:
    bool listening() const { return session->outputController().hasListener(); }

    test::TempHome home;
    test::FakeClock clock;
    std::shared_ptr<SSHSession> session = test::makeRecordedSession();
    SessionRecorder recorder{session, clock};
};

TEST_F(SessionRecorderTest, RecordsOutputBetweenStartAndStop) {
    int ticks = 0;
    Subscription counting = recorder.bytesWritten().subscribe([&](qint64) { ++ticks; });
    EXPECT_EQ(runTask(recorder.stop()), std::nullopt);

    session->emitOutput(QStringLiteral("before\n"));
    const QString file = runTask(recorder.start());
    EXPECT_TRUE(file.startsWith(home.filePath(QStringLiteral("recordings/web_prod-"))));
    EXPECT_TRUE(recorder.isRunning());
    session->emitOutput(QStringLiteral("\x1b[1mcaf\u00e9\x1b[0m\r\n"));
    session->emitOutput(QStringLiteral("\x1b[H\x1b[2J"));
    session->emitOutput(QStringLiteral("\U0001F600"));
    EXPECT_EQ(recorder.bytesWritten().value(), 11);
    EXPECT_EQ(ticks, 2);

    // A second start changes nothing.
    EXPECT_EQ(runTask(recorder.start()), file);
    EXPECT_EQ(runTask(recorder.stop()), file);
    EXPECT_FALSE(recorder.isRunning());
    EXPECT_FALSE(listening());
    session->emitOutput(QStringLiteral("after\n"));
    EXPECT_EQ(runTask(recorder.stop()), file);
    EXPECT_EQ(recorder.bytesWritten().value(), 11);

    const QString text = readFile(file);
    EXPECT_EQ(text.count(QStringLiteral("=== Quillorbit session recording ===")), 1);
    EXPECT_EQ(text.count(QStringLiteral("=== End of recording ===")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("\n\ncaf\u00e9\r\n\U0001F600\n=====")));
    EXPECT_FALSE(text.contains(QStringLiteral("before")));
    EXPECT_FALSE(text.contains(QStringLiteral("after")));
}

TEST_F(SessionRecorderTest, FlushesEveryTwoSeconds) {
    const QString file = runTask(recorder.start());
    session->emitOutput(QStringLiteral("buffered line\n"));
    EXPECT_FALSE(readFile(file).contains(QStringLiteral("buffered line")));
    clock.advance(SessionRecorder::kFlushInterval);
    EXPECT_TRUE(readFile(file).contains(QStringLiteral("buffered line")));
    runTask(recorder.stop());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// A file that takes no more bytes ends the recording, says why, and counts only what reached the
// disk: a short line fails at the next flush, a long chunk at once.
TEST_F(SessionRecorderTest, AFullDiskStopsTheRecordingAndSaysWhy) {
    // (The disk is full by whole pages: the file's last page still takes what fits in it.)
    for (const qsizetype size : {qsizetype(5000), qsizetype(64 * 1024)}) {
        SCOPED_TRACE(size);
        test::FullDisk disk;
        if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
        setDocumentsDirOverride(disk.path());
        SessionRecorder rec(session, clock);
        std::optional<QString> said;
        Subscription hearing = rec.writeFailure().subscribe([&](const std::optional<QString> &why) { said = why; });
        const QString file = runTask(rec.start());
        session->emitOutput(QStringLiteral("first line\n"));
        clock.advance(SessionRecorder::kFlushInterval);
        ASSERT_TRUE(readFile(file).contains(QStringLiteral("first line")));

        disk.fill();
        session->emitOutput(QString(size, QLatin1Char('x')));
        clock.advance(SessionRecorder::kFlushInterval);
        EXPECT_FALSE(rec.isRunning());
        ASSERT_TRUE(said.has_value());
        EXPECT_TRUE(said->contains(QStringLiteral("No space left on device"))) << said->toStdString();
        // The count is what reached the disk.
        const qint64 onDisk = 11 + readFile(file).count(QLatin1Char('x'));
        EXPECT_EQ(rec.bytesWritten().value(), onDisk);
        EXPECT_LT(onDisk, 11 + size);
        session->emitOutput(QStringLiteral("more output\n"));
        EXPECT_EQ(rec.bytesWritten().value(), onDisk);
        EXPECT_FALSE(listening());
        EXPECT_EQ(clock.pendingTimers(), 0);
        setDocumentsDirOverride(home.path());
    }
}

TEST_F(SessionRecorderTest, StopsWhenTheSessionsOutputEnds) {
    const QString file = runTask(recorder.start());
    session->emitOutput(QStringLiteral("last words\n"));
    session->outputController().close();
    EXPECT_FALSE(recorder.isRunning());
    EXPECT_EQ(recorder.file(), file);
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_TRUE(readFile(file).contains(QStringLiteral("last words\n\n=====")));
    EXPECT_TRUE(readFile(file).endsWith(QStringLiteral("=== End of recording ===\n")));

    // A session whose output has already ended gives a recording that ends at once.
    SessionRecorder late(session, clock);
    const QString lateFile = runTask(late.start());
    EXPECT_FALSE(late.isRunning());
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_TRUE(readFile(lateFile).endsWith(QStringLiteral("=== End of recording ===\n")));
}

TEST_F(SessionRecorderTest, AFailedStartChangesNothing) {
    ASSERT_TRUE(test::blockRecordingsFolder(home));
    EXPECT_THROW(runTask(recorder.start()), RecordingError);
    EXPECT_FALSE(recorder.isRunning());
    EXPECT_EQ(recorder.file(), std::nullopt);
    EXPECT_FALSE(listening());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(SessionRecorderTest, DisposingOrDestroyingARunningRecorderFinishesTheFile) {
    int ticks = 0;
    Subscription counting = recorder.bytesWritten().subscribe([&](qint64) { ++ticks; });
    const QString disposedFile = runTask(recorder.start());
    session->emitOutput(QStringLiteral("one\n"));
    runTask(recorder.dispose());
    EXPECT_FALSE(recorder.isRunning());
    session->emitOutput(QStringLiteral("ignored\n"));
    EXPECT_EQ(ticks, 1);

    QString destroyedFile;
    {
        SessionRecorder destroyed(session, clock);
        destroyedFile = runTask(destroyed.start());
        session->emitOutput(QStringLiteral("two\n"));
    }
    EXPECT_FALSE(listening());
    EXPECT_NE(destroyedFile, disposedFile);
    EXPECT_TRUE(readFile(disposedFile).contains(QStringLiteral("one\n\n=====")));
    EXPECT_TRUE(readFile(destroyedFile).contains(QStringLiteral("two\n\n=====")));
    EXPECT_TRUE(readFile(destroyedFile).endsWith(QStringLiteral("=== End of recording ===\n")));
}

}  // namespace
}  // namespace qo
