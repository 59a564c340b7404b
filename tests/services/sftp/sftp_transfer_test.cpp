// The transfer engine against the real sshd: 10 MiB both ways with their progress, cancellation at
// any point, and failures that must leave the local disk as it was.

#include "services/sftp/sftp_transfer.h"

#include "support/full_disk.h"
#include "support/sftp_remote_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qo;
using namespace qo::test;

namespace {

constexpr qint64 k10MiB = 10 * 1024 * 1024;

// Every sample a transfer emits, and whether its stream was closed.
struct Samples {
    explicit Samples(SftpTransfer &t) {
        QObject::connect(&t, &SftpTransfer::progress, &t, [this](const TransferProgress &p) {
            EXPECT_FALSE(closed) << "a sample after the stream was closed";
            list.push_back(p);
        });
        QObject::connect(&t, &SftpTransfer::progressClosed, &t, [this] { closed = true; });
    }
    void expectMonotonic() const {
        for (size_t i = 1; i < list.size(); ++i) {
            EXPECT_GE(list[i].bytesDone, list[i - 1].bytesDone) << "sample " << i;
            EXPECT_GE(list[i].elapsed, list[i - 1].elapsed) << "sample " << i;
        }
    }
    std::vector<TransferProgress> list;
    bool closed = false;
};

QByteArray readLocal(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeLocal(const QString &path, const QByteArray &data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

QStringList filesIn(const QString &dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System); }

class SftpTransferTest : public SftpRemoteTest {
protected:
    QTemporaryDir local;
};

}  // namespace

TEST_F(SftpTransferTest, DownloadsTenMebibytesWithMonotonicProgressAndAFinalSample) {
    const QByteArray data = pattern(k10MiB);
    runTask(sftp->writeFile(remotePath(QStringLiteral("big.bin")), data));
    const QString target = local.filePath(QStringLiteral("big.bin"));
    writeLocal(target, "an older file that the download replaces");

    auto transfer = SftpTransfer::download(target, remotePath(QStringLiteral("big.bin")), *sftp, k10MiB);
    Samples samples(*transfer);
    runTask(transfer->run());

    EXPECT_FALSE(transfer->cancelled());
    EXPECT_TRUE(transfer->isFinished());
    EXPECT_TRUE(samples.closed);
    ASSERT_GE(samples.list.size(), 2u);
    samples.expectMonotonic();
    EXPECT_EQ(samples.list.back().bytesDone, k10MiB);
    EXPECT_EQ(samples.list.back().totalBytes, k10MiB);
    EXPECT_TRUE(samples.list.back().bytesPerSecond().has_value());
    EXPECT_EQ(sha(readLocal(target)), sha(data));
    EXPECT_EQ(filesIn(local.path()), QStringList{QStringLiteral("big.bin")}) << "no temporary file is left";
}

TEST_F(SftpTransferTest, UploadsTenMebibytesWithMonotonicProgressAndAFinalSample) {
    const QByteArray data = pattern(k10MiB, 7);
    const QString source = local.filePath(QStringLiteral("up.bin"));
    writeLocal(source, data);
    // An existing remote file is replaced, not appended to.
    runTask(sftp->writeFile(remotePath(QStringLiteral("up.bin")), pattern(k10MiB + 4096, 3)));

    auto transfer = SftpTransfer::upload(source, remotePath(QStringLiteral("up.bin")), *sftp, k10MiB);
    Samples samples(*transfer);
    runTask(transfer->run());

    EXPECT_FALSE(transfer->cancelled());
    EXPECT_TRUE(samples.closed);
    ASSERT_GE(samples.list.size(), 2u);
    samples.expectMonotonic();
    EXPECT_EQ(samples.list.back().bytesDone, k10MiB);
    EXPECT_EQ(remoteSha(remotePath(QStringLiteral("up.bin"))), sha(data));
    EXPECT_TRUE(sftp->isOpen()) << "the browser's own session stays usable";
    // A file this large went over several channels: the browser's session and three more.
    EXPECT_EQ(sshd.log().count(QStringLiteral("subsystem: internal-sftp")), 1 + SftpTransfer::kUploadChannels - 1)
        << sshd.log().toStdString();
}

TEST_F(SftpTransferTest, CancellingMidWayLeavesNoPartialFileAndASecondCancelIsHarmless) {
    const QByteArray data = pattern(k10MiB, 1);
    runTask(sftp->writeFile(remotePath(QStringLiteral("down.bin")), data));
    const QString source = local.filePath(QStringLiteral("source.bin"));
    writeLocal(source, data);

    for (const bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        const QString localPath = download ? local.filePath(QStringLiteral("kept.bin")) : source;
        const QString remoteTarget = remotePath(download ? QStringLiteral("down.bin") : QStringLiteral("partial.bin"));
        if (download) writeLocal(localPath, "the user's own file");
        auto transfer = download ? SftpTransfer::download(localPath, remoteTarget, *sftp, k10MiB)
                                 : SftpTransfer::upload(localPath, remoteTarget, *sftp, k10MiB);
        Samples samples(*transfer);
        std::optional<QCoro::Task<void>> cancelling;
        size_t samplesAtCancel = 0;
        QObject::connect(transfer.get(), &SftpTransfer::progress, transfer.get(), [&](const TransferProgress &p) {
            if (!cancelling && p.bytesDone >= 1024 * 1024) {
                samplesAtCancel = samples.list.size();
                cancelling.emplace(transfer->cancel());
                transfer->cancel();  // twice: nothing more happens
            }
        });
        runTask(transfer->run());
        ASSERT_TRUE(cancelling.has_value());
        runTask(std::move(*cancelling));
        runTask(transfer->cancel());  // after the end: changes nothing

        EXPECT_TRUE(transfer->cancelled());
        EXPECT_TRUE(transfer->isFinished());
        EXPECT_TRUE(samples.closed);
        ASSERT_FALSE(samples.list.empty());
        EXPECT_LT(samples.list.back().bytesDone, k10MiB) << "no final sample after a cancellation";
        if (download) {
            EXPECT_EQ(samples.list.size(), samplesAtCancel) << "a cancelled download emits nothing more";
            EXPECT_EQ(readLocal(localPath), QByteArray("the user's own file")) << "the replaced file stays as it was";
            EXPECT_EQ(filesIn(local.path()), (QStringList{QStringLiteral("kept.bin"), QStringLiteral("source.bin")}));
        } else {
            EXPECT_FALSE(remoteExists(remoteTarget)) << "a cancelled upload removes the remote file";
            EXPECT_EQ(readLocal(source), data);
        }
    }
}

TEST_F(SftpTransferTest, CancelBeforeRunMakesRunDoNothing) {
    runTask(sftp->writeFile(remotePath(QStringLiteral("x.bin")), "x"));
    const QString target = local.filePath(QStringLiteral("x.bin"));
    auto transfer = SftpTransfer::download(target, remotePath(QStringLiteral("x.bin")), *sftp, 1);
    Samples samples(*transfer);
    runTask(transfer->cancel());
    runTask(transfer->run());
    EXPECT_TRUE(transfer->cancelled());
    EXPECT_TRUE(samples.list.empty());
    EXPECT_TRUE(samples.closed);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(SftpTransferTest, AnEmptyRemoteFileGivesAnEmptyLocalFileAndOneSample) {
    runTask(sftp->writeFile(remotePath(QStringLiteral("empty")), QByteArray()));
    const QString target = local.filePath(QStringLiteral("empty"));
    auto transfer = SftpTransfer::download(target, remotePath(QStringLiteral("empty")), *sftp, 0);
    Samples samples(*transfer);
    runTask(transfer->run());
    ASSERT_EQ(samples.list.size(), 1u);
    EXPECT_EQ(samples.list[0].bytesDone, 0);
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

TEST_F(SftpTransferTest, FailedDownloadsLeaveTheLocalFileAsItWas) {
    remote(QStringLiteral("printf secret > locked && chmod 000 locked"));
    struct Case {
        const char *name;
        QString remote;
        quint32 status;
    };
    const Case cases[] = {
        {"missing", remotePath(QStringLiteral("missing.bin")), sftp::kNoSuchFile},
        {"no read permission", remotePath(QStringLiteral("locked")), sftp::kPermissionDenied},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = local.filePath(QStringLiteral("existing.txt"));
        writeLocal(target, "keep me");
        auto transfer = SftpTransfer::download(target, c.remote, *sftp, 100);
        Samples samples(*transfer);
        try {
            runTask(transfer->run());
            ADD_FAILURE() << "run did not fail";
        } catch (const SftpError &e) {
            EXPECT_EQ(e.status(), c.status);
        }
        EXPECT_FALSE(transfer->cancelled());
        EXPECT_TRUE(samples.closed);
        EXPECT_EQ(readLocal(target), QByteArray("keep me"));
        EXPECT_EQ(filesIn(local.path()), QStringList{QStringLiteral("existing.txt")});
    }
}

TEST_F(SftpTransferTest, DownloadThatLosesItsSessionHalfwayFailsAndLeavesNoFile) {
    const QByteArray data = pattern(k10MiB, 2);
    runTask(sftp->writeFile(remotePath(QStringLiteral("lost.bin")), data));
    const QString target = local.filePath(QStringLiteral("lost.bin"));
    auto transfer = SftpTransfer::download(target, remotePath(QStringLiteral("lost.bin")), *sftp, k10MiB);
    bool closedIt = false;
    QObject::connect(transfer.get(), &SftpTransfer::progress, transfer.get(), [&](const TransferProgress &p) {
        if (!closedIt && p.bytesDone >= 1024 * 1024) {
            closedIt = true;
            sftp->close();
        }
    });
    EXPECT_THROW(runTask(transfer->run()), SshError);
    EXPECT_TRUE(closedIt);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(filesIn(local.path()).isEmpty());
}

TEST_F(SftpTransferTest, ADownloadOntoAFullDiskFailsAndKeepsTheOlderFile) {
    FullDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
    const QString target = disk.filePath(QStringLiteral("report.txt"));
    writeLocal(target, "the older report");
    disk.fill();
    // Small enough to wait in the file's buffer for the last flush, and larger than the whole disk.
    for (const qint64 size : {qint64(6000), qint64(2 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        runTask(sftp->writeFile(remotePath(QStringLiteral("report.txt")), pattern(size)));
        auto transfer = SftpTransfer::download(target, remotePath(QStringLiteral("report.txt")), *sftp, size);
        try {
            runTask(transfer->run());
            ADD_FAILURE() << "a download onto a full disk counted as saved";
        } catch (const TransferError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("No space left on device"))) << e.what();
        }
        EXPECT_EQ(readLocal(target), QByteArray("the older report"));
        EXPECT_EQ(filesIn(disk.path()), (QStringList{QStringLiteral(".filler"), QStringLiteral("report.txt")}));
    }
}

TEST_F(SftpTransferTest, UploadIntoAFolderWithoutWriteRightFails) {
    const QString source = local.filePath(QStringLiteral("a.bin"));
    writeLocal(source, pattern(4096));
    remote(QStringLiteral("mkdir ro && chmod 555 ro"));
    auto transfer = SftpTransfer::upload(source, remotePath(QStringLiteral("ro/a.bin")), *sftp, 4096);
    try {
        runTask(transfer->run());
        ADD_FAILURE() << "run did not fail";
    } catch (const SftpError &e) {
        EXPECT_EQ(e.status(), sftp::kPermissionDenied);
    }
}

TEST(TransferSpeedTest, RatesAndTheirTexts) {
    using std::chrono::microseconds;
    EXPECT_EQ(transferSpeed(1048576, microseconds(2'000'000)), 524288.0);
    EXPECT_EQ(formatSpeed(transferSpeed(1048576, microseconds(2'000'000))), QStringLiteral("512.0 KB/s"));
    EXPECT_EQ(transferSpeed(1048576, microseconds(0)), std::nullopt);
    EXPECT_EQ(formatSpeed(std::nullopt), QStringLiteral("\u2014"));
    EXPECT_EQ(formatSpeed(0.0), QStringLiteral("0 B/s"));
    const std::pair<double, const char *> perSecond[] = {
        {1023.5, "1024 B"}, {0.4, "0 B"}, {1536.0, "1.50 KB"}, {10.0 * 1048576, "10.0 MB"}};
    for (const auto &[rate, text] : perSecond) EXPECT_EQ(formatBytesPerSecond(rate), QString::fromUtf8(text)) << rate;
    const TransferProgress sample{1048576, 4194304, microseconds(2'000'000)};
    EXPECT_EQ(sample.bytesPerSecond(), 524288.0);
    EXPECT_EQ((TransferProgress{5, 5, microseconds(0)}).bytesPerSecond(), std::nullopt);
}
