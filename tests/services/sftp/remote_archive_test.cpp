// Downloading a remote folder as an archive: what goes in (regular files, links to regular files),
// what stays out (folders as entries, FIFOs, devices, links elsewhere), that nothing blocks, and that
// a server whose tree never ends meets the walk's bounds.

#include "services/sftp/remote_folder_archive.h"

#include "support/sftp_remote_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QO_TEST_ASAN)
#define QO_TEST_ASAN 1
#endif
#if QO_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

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

namespace {

// The bytes this process holds on the heap now (with AddressSanitizer: without its quarantine of
// freed blocks, which resident memory would count).
qint64 liveHeapBytes() {
#if QO_TEST_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return qint64(mallinfo2().uordblks);
#endif
}

// sshd with a scripted SFTP server in place of its own, whose tree has a folder inside every folder.
class LoopingSftpTest : public ::testing::Test {
protected:
    void start(const QString &mode) {
        // A copy the server's user can read wherever the sources are.
        ASSERT_TRUE(scriptDir.isValid());
        QFile::setPermissions(scriptDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                     QFile::ExeOther);
        const QString script = scriptDir.filePath(QStringLiteral("looping_sftp_server.py"));
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("QO_SOURCE_DIR") +
                                    QStringLiteral("/tests/services/sftp/fixtures/looping_sftp_server.py"),
                                script));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        SshdFixture::Options options;
        options.extraConfig = QStringLiteral("ForceCommand python3 %1 %2\n").arg(script, mode);
        sshd.emplace(options);
        ASSERT_TRUE(sshd->isRunning()) << sshd->error().toStdString();
        client = loginWithKey(*sshd);
        sftp = runTask(SftpClient::open(*client));
    }

    QTemporaryDir scriptDir;
    std::optional<SshdFixture> sshd;
    std::unique_ptr<SshClient> client;
    std::unique_ptr<SftpClient> sftp;
};

}  // namespace

TEST_F(LoopingSftpTest, AFolderInsideEveryFolderEndsAtTheBoundsWithMemoryFlat) {
    start(QStringLiteral("nested"));
    struct Case {
        const char *name;
        qint64 maxBytes;
        FolderWalkError::Reason reason;
        qint64 folders;  // listed before the bound
    };
    const Case cases[] = {
        {"64 folders deep", kFolderArchiveMaxBytes, FolderWalkError::Reason::tooDeep, 65},
        {"over the size bound", 41, FolderWalkError::Reason::tooLarge, 11},
    };
    const qint64 before = liveHeapBytes();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool reading : {false, true}) {
            FolderWalkProgress last;
            FolderWalkOptions options;
            options.maxBytes = c.maxBytes;
            options.onProgress = [&](const FolderWalkProgress &p) { last = p; };
            std::optional<FolderWalkError::Reason> reason;
            try {
                if (reading) {
                    runTask(readRemoteFolder(*sftp, QStringLiteral("/loop"), QStringLiteral("loop"), options));
                } else {
                    runTask(remoteFolderTotalSize(*sftp, QStringLiteral("/loop"), options));
                }
            } catch (const FolderWalkError &e) {
                reason = e.reason();
            }
            ASSERT_EQ(reason, c.reason) << (reading ? "reading" : "summing");
            EXPECT_EQ(last.folders, c.folders) << (reading ? "reading" : "summing");
            EXPECT_LE(last.bytes, std::min<qint64>(c.maxBytes, 4 * c.folders));
        }
    }
    const qint64 grown = liveHeapBytes() - before;
    EXPECT_LT(grown, 1024 * 1024) << "the heap grew by " << grown << " bytes";
}

TEST_F(LoopingSftpTest, AFolderSeenBeforeIsPassedOverAndCancelEndsTheWalk) {
    start(QStringLiteral("cycle"));
    FolderWalkProgress last;
    FolderWalkOptions options;
    options.onProgress = [&](const FolderWalkProgress &p) { last = p; };
    const ArchiveEntries entries = runTask(readRemoteFolder(*sftp, QStringLiteral("/loop"), QStringLiteral("loop"), options));
    EXPECT_EQ(entries.names(), QStringList{QStringLiteral("loop/f.txt")});
    EXPECT_EQ(entries.value(QStringLiteral("loop/f.txt")), QByteArray("data"));
    EXPECT_EQ(last.folders, 1);
    EXPECT_EQ(runTask(remoteFolderTotalSize(*sftp, QStringLiteral("/loop"))), 4);

    // Cancel: asked before each request, it ends the walk where it is.
    int asked = 0;
    options.cancelled = [&] { return ++asked > 5; };
    try {
        runTask(readRemoteFolder(*sftp, QStringLiteral("/loop"), QString(), options));
        ADD_FAILURE() << "not cancelled";
    } catch (const FolderWalkError &e) {
        EXPECT_EQ(e.reason(), FolderWalkError::Reason::cancelled);
    }
    EXPECT_EQ(asked, 6);
}
