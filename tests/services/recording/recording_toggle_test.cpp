#include "services/recording/recording_toggle.h"

#include "services/storage/journal_recorder.h"
#include "services/storage/storage_fixture.h"
#include "recording_session.h"
#include "core/paths.h"
#include "support/full_disk.h"
#include "support/qt_print.h"

#include <QCoroTask>
#include <QFile>

namespace qo::test {
namespace {

class RecordingToggleTest : public StorageTest {
protected:
    void SetUp() override {
        settings.journalGroupsOff = {};
        store = std::make_unique<LedraNotesStore>(openBox(QStringLiteral("notes")), openBox(QStringLiteral("journal")),
                                                  clock);
        journal = std::make_unique<JournalRecorder>(*store, [this] { return settings; });
    }
    std::optional<QString> toggle() {
        return runTask(toggleRecording(*journal, [this] { ++ticks; }, recorders, session, clock));
    }
    // Oldest first.
    QList<JournalEntry> entries() const {
        QList<JournalEntry> all = store->journal(JournalScope::all(), JournalGroupSet::all());
        std::reverse(all.begin(), all.end());
        return all;
    }
    std::shared_ptr<SessionRecorder> recorder() { return recorders.at(QStringLiteral("s1")).recorder; }

    AppSettings settings;
    std::unique_ptr<LedraNotesStore> store;
    std::unique_ptr<JournalRecorder> journal;
    SessionRecorders recorders;
    std::shared_ptr<SSHSession> session = makeRecordedSession(QStringLiteral("web-prod"));
    int ticks = 0;
};

TEST_F(RecordingToggleTest, ARecordingWhoseFileTakesNoMoreBytesIsReportedToTheOwner) {
    FullDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
    setDocumentsDirOverride(disk.path());
    QStringList heard;
    runTask(toggleRecording(
        *journal, [this] { ++ticks; }, recorders, session, clock, [&](const QString &why) { heard << why; }));
    ASSERT_TRUE(recorder()->isRunning());
    disk.fill();
    session->emitOutput(QString(64 * 1024, QLatin1Char('x')));
    setDocumentsDirOverride(home.path());
    EXPECT_FALSE(recorder()->isRunning());
    ASSERT_EQ(heard.size(), 1);
    EXPECT_TRUE(heard[0].contains(QStringLiteral("No space left on device"))) << heard[0].toStdString();
    EXPECT_GE(ticks, 1) << "the owner's counter is told too";
}

TEST_F(RecordingToggleTest, StartsStopsAndStartsANewRecording) {
    EXPECT_EQ(toggle(), std::nullopt);
    const std::shared_ptr<SessionRecorder> first = recorder();
    ASSERT_TRUE(first->isRunning());
    const QString firstFile = *first->file();
    session->emitOutput(QStringLiteral("hello\n"));
    EXPECT_EQ(ticks, 1);

    EXPECT_EQ(toggle(), firstFile);
    EXPECT_FALSE(first->isRunning());
    EXPECT_EQ(recorder(), first);
    session->emitOutput(QStringLiteral("not recorded\n"));
    EXPECT_EQ(ticks, 1);

    // The third toggle makes a new recorder and, in the same second, a new file.
    EXPECT_EQ(toggle(), std::nullopt);
    ASSERT_NE(recorder(), first);
    EXPECT_TRUE(recorder()->isRunning());
    EXPECT_NE(*recorder()->file(), firstFile);
    session->emitOutput(QStringLiteral("again\n"));
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(QFile::exists(firstFile));

    const QList<JournalEntry> e = entries();
    ASSERT_EQ(e.size(), 3);
    const QString firstName = firstFile.section(QLatin1Char('/'), -1);
    EXPECT_EQ(e[0].kind, JournalKind::recordingStart);
    EXPECT_EQ(e[0].text, firstName);
    EXPECT_TRUE(e[0].meta.isEmpty());
    EXPECT_EQ(e[0].connectionId, QStringLiteral("c1"));
    EXPECT_EQ(e[1].kind, JournalKind::recordingStop);
    EXPECT_EQ(e[1].text, firstName);
    EXPECT_EQ(e[1].metaValue(QStringLiteral("bytes")), QStringLiteral("6"));
    EXPECT_EQ(e[2].kind, JournalKind::recordingStart);
    EXPECT_EQ(e[2].text, recorder()->file()->section(QLatin1Char('/'), -1));
}

TEST_F(RecordingToggleTest, ARecordingThatEndedWithItsSessionIsNotStoppedAgain) {
    toggle();
    const std::shared_ptr<SessionRecorder> first = recorder();
    session->outputController().close();
    EXPECT_FALSE(first->isRunning());

    // The next toggle starts a new recording (of a session whose output is over, so it ends at once)
    // and says nothing of the old one.
    EXPECT_EQ(toggle(), std::nullopt);
    EXPECT_NE(recorder(), first);
    const QList<JournalEntry> e = entries();
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0].kind, JournalKind::recordingStart);
    EXPECT_EQ(e[1].kind, JournalKind::recordingStart);
}

TEST_F(RecordingToggleTest, AFailedStartLeavesTheRecorderAndJournalsNothing) {
    ASSERT_TRUE(blockRecordingsFolder(home));
    EXPECT_THROW(toggle(), RecordingError);
    ASSERT_TRUE(recorders.contains(QStringLiteral("s1")));
    EXPECT_FALSE(recorder()->isRunning());
    EXPECT_TRUE(entries().isEmpty());
}

}  // namespace
}  // namespace qo::test
