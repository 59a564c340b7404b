#include "services/recording/recordings_service.h"

#include "recording_session.h"
#include "services/recording/recording_file_writer.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

// Makes a file of `size` bytes in the recordings folder, last modified `age` seconds ago.
QString makeFile(const QString &name, qint64 size, int age) {
    const QString path = QDir(recordingsDir()).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
    f.flush();
    f.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime);
    f.close();
    return path;
}

TEST(RecordingsServiceTest, ListsLogFilesNewestFirst) {
    test::TempHome home;
    RecordingsService service;
    EXPECT_TRUE(runTask(service.listRecordings()).isEmpty());
    EXPECT_TRUE(QDir(home.filePath("recordings")).exists());

    const QString old = makeFile("web-prod-20240101-100000.log", 1536, 300);
    const QString newest = makeFile("db-20240301-100000.log", 0, 10);
    const QString middle = makeFile("nodash.log", 10, 100);
    makeFile("notes.txt", 5, 1);
    makeFile("web-20240101-100000.log.bak", 5, 1);
    QDir(recordingsDir()).mkdir("folder.log");

    const QList<RecordingFile> files = runTask(service.listRecordings());
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0], (RecordingFile{newest, "db"}));
    EXPECT_EQ(files[1], (RecordingFile{middle, "nodash.log"}));
    EXPECT_EQ(files[2], (RecordingFile{old, "web"}));
    EXPECT_EQ(files[2].displayName(), "web-prod-20240101-100000");
    EXPECT_EQ(files[2].sizeInBytes(), 1536);
    EXPECT_EQ(files[2].sizeFormatted(), "1.5 KB");
    EXPECT_EQ(files[0].sizeFormatted(), "0.0 B");
}

TEST(RecordingsServiceTest, FormatsSizes) {
    const struct {
        qint64 bytes;
        const char *expected;
    } cases[] = {
        {0, "0.0 B"},
        {1023, "1023.0 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {5 * 1024 * 1024 + 512 * 1024, "5.5 MB"},
        {3LL * 1024 * 1024 * 1024, "3.0 GB"},
        {2048LL * 1024 * 1024 * 1024, "2048.0 GB"},
    };
    for (const auto &c : cases) EXPECT_EQ(formatRecordingSize(c.bytes), QString::fromLatin1(c.expected)) << c.bytes;
}

TEST(RecordingsServiceTest, DeletesAFileAndToleratesAMissingOne) {
    test::TempHome home;
    RecordingsService service;
    const QString path = makeFile("a-20240101-100000.log", 3, 1);
    runTask(service.deleteRecording(path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_NO_THROW(runTask(service.deleteRecording(path)));
    EXPECT_TRUE(runTask(service.listRecordings()).isEmpty());
}

TEST(RecordingsServiceTest, ListingFailsWhenTheFolderCannotBeMade) {
    test::TempHome home;
    ASSERT_TRUE(test::blockRecordingsFolder(home));
    RecordingsService service;
    EXPECT_THROW(runTask(service.listRecordings()), RecordingError);
}

}  // namespace
}  // namespace qo
