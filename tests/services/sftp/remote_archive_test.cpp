// Downloading a remote folder as an archive: what goes in (regular files, links to regular files),
// what stays out (folders as entries, FIFOs, devices, links elsewhere) and that nothing blocks.

#include "services/sftp/remote_folder_archive.h"

#include "support/sftp_remote_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace qo;
using namespace qo::test;

namespace {

class RemoteArchiveTest : public SftpRemoteTest {};

}  // namespace

TEST_F(RemoteArchiveTest, FolderAsTarGzHoldsItsFilesAndNoFolderEntries) {
    remote(QStringLiteral("mkdir -p logs/a logs/empty && printf bee > logs/a/b.txt && printf sea > logs/c.txt"));
    const QString folder = remotePath(QStringLiteral("logs"));
    EXPECT_EQ(runTask(remoteFolderTotalSize(*sftp, folder)) >= 6, true);
    const ArchiveEntries entries = runTask(readRemoteFolder(*sftp, folder, QStringLiteral("logs")));
    QStringList names = entries.names();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("logs/a/b.txt"), QStringLiteral("logs/c.txt")}));
    EXPECT_EQ(entries.value(QStringLiteral("logs/a/b.txt")), QByteArray("bee"));

    const QByteArray archive = createArchive(entries, ArchiveFormat::tarGz);
    EXPECT_EQ(folderArchiveName(QStringLiteral("logs"), ArchiveFormat::tarGz), QStringLiteral("logs.tar.gz"));
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("logs.tar.gz")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(archive);
    f.close();
    QProcess bsdtar;
    bsdtar.start(QStringLiteral("bsdtar"), {QStringLiteral("-tzf"), f.fileName()});
    ASSERT_TRUE(bsdtar.waitForFinished(30000));
    QStringList listed = QString::fromUtf8(bsdtar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("logs/a/b.txt"), QStringLiteral("logs/c.txt")}));
}

TEST_F(RemoteArchiveTest, OnlyRegularFilesAndLinksToThemAreRead) {
    // A FIFO would block the read for ever and a link to /dev/zero would never end.
    remote(QStringLiteral("mkdir -p t/sub && printf data > t/file && mkfifo t/fifo && ln -s /dev/zero t/zero && "
                          "ln -s file t/link-to-file && ln -s sub t/link-to-dir && ln -s missing t/dangling && "
                          "printf inner > t/sub/inner"));
    const ArchiveEntries entries = runTask(readRemoteFolder(*sftp, remotePath(QStringLiteral("t")), QString()),
                                           std::chrono::seconds(30));
    QStringList names = entries.names();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("file"), QStringLiteral("link-to-file"), QStringLiteral("sub/inner")}));
    EXPECT_EQ(entries.value(QStringLiteral("link-to-file")), QByteArray("data"));
}

TEST_F(RemoteArchiveTest, AFileIsNeverReadPastItsSizePlusTheMargin) {
    const QByteArray data = pattern(300000);
    runTask(sftp->writeFile(remotePath(QStringLiteral("grow.bin")), data));
    EXPECT_EQ(runTask(readRemoteFileUpTo(*sftp, remotePath(QStringLiteral("grow.bin")), 100000)), data.left(100000));
    EXPECT_EQ(runTask(readRemoteFileUpTo(*sftp, remotePath(QStringLiteral("grow.bin")), 1000000)), data);
}

TEST_F(RemoteArchiveTest, AnUnreadableFolderFailsTheWalk) {
    remote(QStringLiteral("mkdir -p shut/in && chmod 000 shut"));
    try {
        runTask(readRemoteFolder(*sftp, remotePath(QStringLiteral("shut")), QString()));
        ADD_FAILURE() << "no failure";
    } catch (const SftpError &e) {
        EXPECT_EQ(e.status(), sftp::kPermissionDenied);
    }
    remote(QStringLiteral("chmod 755 shut"));
}
