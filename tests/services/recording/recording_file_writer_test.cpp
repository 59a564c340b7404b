#include "services/recording/recording_file_writer.h"

#include "core/paths.h"
#include "recording_session.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qo {
namespace {

using test::readFile;

// 2023-11-14 22:13:20.123456 UTC; shown in the local zone like every recording time.
const DateTime kStart = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'123'456, false);

QString localStamp(const DateTime &t) {
    const DateTime::Fields f = t.fields();
    return QString::asprintf("%04d%02d%02d-%02d%02d%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

TEST(RecordingNameTest, SanitisesTheConnectionsName) {
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {"  My Server #1  ", "My_Server_1"},
        {"web-prod.example", "web-prod.example"},
        {"__..a__b..__", "a_b"},
        {"...", "session"},
        {"", "session"},
        {QStringLiteral("caf\u00e9 \U0001F600 x"), "caf_x"},
        {QString(60, QLatin1Char('a')), QString(40, QLatin1Char('a'))},
        // Cut after the trimming, so a cut name may end in "_".
        {QString(39, QLatin1Char('b')) + "  c", QString(39, QLatin1Char('b')) + "_"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(sanitizeRecordingName(c.name).toStdString(), c.expected.toStdString());
    }
}

TEST(RecordingNameTest, UsesTheHostWhenTheNameIsBlankAndTheLocalTime) {
    EXPECT_EQ(recordingTimestamp(kStart), localStamp(kStart));
    EXPECT_EQ(recordingTimestamp(kStart).size(), 15);
    EXPECT_EQ(recordingBaseName("  My Server #1 ", "h", kStart), "My_Server_1-" + localStamp(kStart));
    EXPECT_EQ(recordingBaseName("   ", "db.example.org", kStart), "db.example.org-" + localStamp(kStart));
    EXPECT_EQ(recordingBaseName("", "...", kStart), "session-" + localStamp(kStart));
}

TEST(RecordingFileWriterTest, WritesHeaderStrippedBodyAndFooter) {
    test::TempHome home;
    auto writer = RecordingFileWriter::create("web prod", "10.0.0.5", kStart);
    const QString expectedPath = home.filePath("recordings/web_prod-" + localStamp(kStart) + ".log");
    EXPECT_EQ(writer->filePath(), expectedPath);

    EXPECT_EQ(writer->append("\x1b[32mok\x1b[0m\r\n"), 4);
    EXPECT_EQ(writer->append("\x1b[2J\x1b[H"), 0);
    EXPECT_EQ(writer->append(QStringLiteral("\u00e9")), 2);
    EXPECT_EQ(writer->append(QStringLiteral("\U0001F600")), 4);
    EXPECT_EQ(writer->append(QStringLiteral("\u20ac\n")), 4);
    // A sequence cut between two chunks leaves nothing behind.
    EXPECT_EQ(writer->append("x\x1b["), 1);
    EXPECT_EQ(writer->append("1my"), 1);
    EXPECT_TRUE(writer->flush());
    const DateTime stop = kStart.addSeconds(90);
    writer->finish(stop);
    EXPECT_FALSE(writer->isOpen());
    writer->finish(stop.addSeconds(1));
    EXPECT_EQ(writer->append("late"), 0);

    const QString expected = QStringLiteral("=== Quillorbit session recording ===\n"
                                            "Host: web prod (10.0.0.5)\n"
                                            "Started: ") +
                             kStart.toIsoString() + "\n" + QString(37, QLatin1Char('=')) + "\n\n" +
                             QStringLiteral("ok\r\n\u00e9\U0001F600\u20ac\nxy") + "\n" + QString(37, QLatin1Char('=')) +
                             "\nStopped: " + stop.toIsoString() + "\n=== End of recording ===\n";
    EXPECT_EQ(readFile(expectedPath).toStdString(), expected.toStdString());
    // Local times carry microseconds when there are some, and no zone.
    EXPECT_TRUE(kStart.toIsoString().endsWith(QStringLiteral(".123456")));
}

// Two recordings of one connection in the same second used to share one file, the second
// truncating the first.
TEST(RecordingFileWriterTest, ASameSecondStartNeverOverwritesAnEarlierRecording) {
    test::TempHome home;
    auto first = RecordingFileWriter::create("srv", "h", kStart);
    first->append("first recording\n");
    first->finish(kStart);
    auto second = RecordingFileWriter::create("srv", "h", kStart.addMilliseconds(300));
    auto third = RecordingFileWriter::create("srv", "h", kStart.addMilliseconds(600));
    second->append("second\n");
    third->append("third\n");
    second->finish(kStart);
    third->finish(kStart);

    const QString base = home.filePath("recordings/srv-" + localStamp(kStart));
    EXPECT_EQ(first->filePath(), base + ".log");
    EXPECT_EQ(second->filePath(), base + "-2.log");
    EXPECT_EQ(third->filePath(), base + "-3.log");
    EXPECT_TRUE(readFile(first->filePath()).contains("first recording\n"));
    EXPECT_TRUE(readFile(second->filePath()).contains("second\n"));
    EXPECT_FALSE(readFile(second->filePath()).contains("first"));
    EXPECT_TRUE(readFile(third->filePath()).contains("third\n"));
}

// A recording holds a whole terminal session: only its owner may read it, whatever the umask.
TEST(RecordingFileWriterTest, RecordingsAreReadableByTheirOwnerOnly) {
    test::TempHome home;
    const mode_t oldMask = ::umask(022);
    auto first = RecordingFileWriter::create("srv", "h", kStart);
    auto second = RecordingFileWriter::create("srv", "h", kStart);
    ::umask(oldMask);
    for (const auto *writer : {first.get(), second.get()}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(writer->filePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << writer->filePath().toStdString();
    }
}

TEST(RecordingFileWriterTest, FailsWhenTheRecordingsFolderCannotBeMade) {
    test::TempHome home;
    ASSERT_TRUE(test::blockRecordingsFolder(home));
    try {
        RecordingFileWriter::create("srv", "h", kStart);
        FAIL() << "no error";
    } catch (const RecordingError &e) {
        EXPECT_EQ(e.text(), "Cannot create the folder " + home.filePath("recordings"));
    }
}

// The file names say who worked on which host and when: the folders are their owner's only,
// whatever the umask, and an older recordings folder that others could read is closed too.
TEST(RecordingFileWriterTest, MakesTheRecordingsFolderWithItsParentsForItsOwnerOnly) {
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    test::TempHome home;
    setDocumentsDirOverride(home.filePath("not/yet/there"));
    const mode_t oldMask = ::umask(022);
    EXPECT_EQ(recordingsDir(), home.filePath("not/yet/there/recordings"));
    ::umask(oldMask);
    for (const char *folder : {"not", "not/yet/there", "not/yet/there/recordings"}) {
        EXPECT_EQ(modeOf(home.filePath(folder)), 0700) << folder;
    }

    ASSERT_TRUE(QDir().mkpath(home.filePath("older/recordings")));
    ASSERT_TRUE(QFile::setPermissions(home.filePath("older/recordings"), QFile::ReadOwner | QFile::WriteOwner |
                                                                             QFile::ExeOwner | QFile::ReadOther |
                                                                             QFile::ExeOther));
    setDocumentsDirOverride(home.filePath("older"));
    recordingsDir();
    EXPECT_EQ(modeOf(home.filePath("older/recordings")), 0700);
}

}  // namespace
}  // namespace qo
