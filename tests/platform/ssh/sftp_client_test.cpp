#include "platform/ssh/sftp_client.h"

#include "platform/ssh/ssh_client.h"
#include "support/sftp_remote_fixture.h"

#include <QCoroTask>
#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace qo;
using namespace qo::test;
using namespace std::chrono_literals;

namespace {

class SftpClientTest : public SftpRemoteTest {
protected:
    quint32 sftpStatusOf(const std::function<void()> &fn) {
        try {
            fn();
        } catch (const SftpError &e) {
            return e.status();
        }
        ADD_FAILURE() << "no SftpError thrown";
        return 0;
    }
};

}  // namespace

TEST_F(SftpClientTest, RealpathGivesTheHomeFolder) {
    EXPECT_EQ(home, QString::fromUtf8(remote(QStringLiteral("pwd")).trimmed()));
    const QString parent = home.section(QLatin1Char('/'), 0, -2);
    EXPECT_EQ(runTask(sftp->realpath(home + QStringLiteral("/.."))), parent.isEmpty() ? QStringLiteral("/") : parent);
}

TEST_F(SftpClientTest, WriteAndReadFilesOfManySizes) {
    // Around the chunk size and far beyond what is kept in flight at once.
    const qint64 sizes[] = {0, 1, SftpClient::kChunk - 1, SftpClient::kChunk, SftpClient::kChunk + 1,
                            qint64(SftpClient::kChunk) * SftpClient::kMaxInFlight * 2 + 12345};
    for (qint64 size : sizes) {
        SCOPED_TRACE(size);
        const QByteArray data = pattern(size);
        const QString path = home + QStringLiteral("/file-%1.bin").arg(size);
        runTask(sftp->writeFile(path, data, 0640));
        const QByteArray sha = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
        EXPECT_EQ(remote(QStringLiteral("sha256sum < '%1'").arg(path)).left(64), sha);
        EXPECT_TRUE(runTask(sftp->readFile(path)) == data);
        const SftpAttributes a = runTask(sftp->stat(path));
        EXPECT_EQ(a.size, quint64(size));
        EXPECT_TRUE(a.isRegularFile());
        EXPECT_EQ(*a.permissions & 0777, 0640u);
    }
}

TEST_F(SftpClientTest, WriteFileTruncatesAnExistingFile) {
    const QString path = home + QStringLiteral("/shrink.txt");
    runTask(sftp->writeFile(path, QByteArray(5000, 'x')));
    runTask(sftp->writeFile(path, "short"));
    EXPECT_EQ(runTask(sftp->readFile(path)), QByteArray("short"));
}

TEST_F(SftpClientTest, ManyReadsInFlightAnswerInOrder) {
    const QString path = home + QStringLiteral("/pipelined.bin");
    const QByteArray data = pattern(200000);
    runTask(sftp->writeFile(path, data));
    auto run = [&]() -> QCoro::Task<QByteArray> {
        const QByteArray handle = co_await sftp->openFile(path, sftp::kOpenRead);
        // All requests go out before the first reply is awaited.
        std::vector<QCoro::Task<QByteArray>> reads;
        for (quint64 offset = 0; offset < quint64(data.size()); offset += 10000) {
            reads.push_back(sftp->read(handle, offset, 10000));
        }
        QByteArray all;
        for (auto &r : reads) all += co_await std::move(r);
        EXPECT_TRUE((co_await sftp->read(handle, quint64(data.size()), 10)).isEmpty());
        co_await sftp->closeFile(handle);
        co_return all;
    };
    EXPECT_TRUE(runTask(run()) == data);
}

TEST_F(SftpClientTest, ListStatAndLstat) {
    remote(QStringLiteral("mkdir -p d/sub && printf 12345 > d/five && ln -s five d/link && ln -s missing d/dangling"));
    std::vector<SftpEntry> entries = runTask(sftp->list(home + QStringLiteral("/d")));
    std::sort(entries.begin(), entries.end(), [](const SftpEntry &a, const SftpEntry &b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, QStringLiteral("dangling"));
    EXPECT_TRUE(entries[0].attributes.isSymlink());
    EXPECT_EQ(entries[1].name, QStringLiteral("five"));
    EXPECT_EQ(entries[1].attributes.size, 5u);
    EXPECT_TRUE(entries[1].longName.contains(QStringLiteral("five")));
    EXPECT_EQ(entries[2].name, QStringLiteral("link"));
    EXPECT_EQ(entries[3].name, QStringLiteral("sub"));
    EXPECT_TRUE(entries[3].attributes.isDirectory());

    EXPECT_TRUE(runTask(sftp->lstat(home + QStringLiteral("/d/link"))).isSymlink());
    const SftpAttributes followed = runTask(sftp->stat(home + QStringLiteral("/d/link")));
    EXPECT_TRUE(followed.isRegularFile());
    EXPECT_EQ(followed.size, 5u);
    EXPECT_EQ(runTask(sftp->readlink(home + QStringLiteral("/d/link"))), QStringLiteral("five"));
    EXPECT_EQ(runTask(sftp->readlink(home + QStringLiteral("/d/dangling"))), QStringLiteral("missing"));
    EXPECT_TRUE(runTask(sftp->list(home + QStringLiteral("/d/sub"))).empty());
}

TEST_F(SftpClientTest, ListOfALargeFolderTakesEveryBatch) {
    // OpenSSH answers a folder listing in batches of 100 names.
    remote(QStringLiteral("mkdir big && cd big && for i in $(seq 1 250); do : > f$i; done"));
    EXPECT_EQ(runTask(sftp->list(home + QStringLiteral("/big"))).size(), 250u);
}

TEST_F(SftpClientTest, RenameChmodMkdirAndRemove) {
    const QString dir = home + QStringLiteral("/made");
    runTask(sftp->mkdir(dir, 0700));
    EXPECT_EQ(*runTask(sftp->stat(dir)).permissions & 0777, 0700u);
    runTask(sftp->writeFile(dir + QStringLiteral("/a.txt"), "alpha"));
    runTask(sftp->rename(dir + QStringLiteral("/a.txt"), dir + QStringLiteral("/b.txt")));
    EXPECT_EQ(runTask(sftp->readFile(dir + QStringLiteral("/b.txt"))), QByteArray("alpha"));
    runTask(sftp->chmod(dir + QStringLiteral("/b.txt"), 0600));
    EXPECT_EQ(remote(QStringLiteral("stat -c %a made/b.txt")).trimmed(), QByteArray("600"));
    // A folder with something in it stays.
    EXPECT_NE(sftpStatusOf([&] { runTask(sftp->removeDirectory(dir)); }), sftp::kOk);
    runTask(sftp->removeFile(dir + QStringLiteral("/b.txt")));
    runTask(sftp->removeDirectory(dir));
    EXPECT_EQ(remote(QStringLiteral("test -e made && echo there || echo gone")).trimmed(), QByteArray("gone"));
}

TEST_F(SftpClientTest, ReplaceMovesAFileOverAnExistingOneWherePlainRenameRefuses) {
    runTask(sftp->writeFile(home + QStringLiteral("/old"), "old"));
    runTask(sftp->writeFile(home + QStringLiteral("/new"), "new"));
    EXPECT_NE(sftpStatusOf([&] { runTask(sftp->rename(home + QStringLiteral("/new"), home + QStringLiteral("/old"))); }),
              sftp::kOk);
    runTask(sftp->replace(home + QStringLiteral("/new"), home + QStringLiteral("/old")));
    EXPECT_EQ(runTask(sftp->readFile(home + QStringLiteral("/old"))), QByteArray("new"));
    EXPECT_EQ(remote(QStringLiteral("test -e new && echo there || echo gone")).trimmed(), QByteArray("gone"));
}

TEST_F(SftpClientTest, ServerErrorsCarryTheirStatus) {
    const QString missing = home + QStringLiteral("/no/such/file");
    EXPECT_EQ(sftpStatusOf([&] { runTask(sftp->stat(missing)); }), sftp::kNoSuchFile);
    EXPECT_EQ(sftpStatusOf([&] { runTask(sftp->readFile(missing)); }), sftp::kNoSuchFile);
    EXPECT_EQ(sftpStatusOf([&] { runTask(sftp->list(missing)); }), sftp::kNoSuchFile);
    EXPECT_EQ(sftpStatusOf([&] { runTask(sftp->writeFile(QStringLiteral("/root-owned-%1").arg(quintptr(this)), "x")); }),
              sftp::kPermissionDenied);
    // The session goes on after errors.
    EXPECT_EQ(runTask(sftp->realpath(QStringLiteral("."))), home);
}

TEST_F(SftpClientTest, ALostConnectionFailsWaitingRequests) {
    const QString path = home + QStringLiteral("/big.bin");
    runTask(sftp->writeFile(path, pattern(4 * 1024 * 1024)));
    auto read = sftp->readFile(path);
    sshd.kill();
    try {
        runTask(std::move(read));
        // The whole file may have arrived before the kill; that is fine too.
    } catch (const SshError &e) {
        EXPECT_EQ(e.kind(), SshErrorKind::disconnected);
    }
    EXPECT_THROW(runTask(sftp->stat(path)), SshError);
    EXPECT_FALSE(sftp->isOpen());
}

TEST_F(SftpClientTest, AServerThatStatesItsLimitsGetsLargerRequests) {
    // OpenSSH states read and write limits of about 255 KiB; we use up to kMaxChunk of them.
    EXPECT_EQ(sftp->readChunkSize(), SftpClient::kMaxChunk);
    EXPECT_EQ(sftp->writeChunkSize(), SftpClient::kMaxChunk);
    for (qint64 size : {qint64(SftpClient::kMaxChunk) - 1, qint64(SftpClient::kMaxChunk) * 3 + 1}) {
        const QByteArray data = pattern(size);
        const QString path = home + QStringLiteral("/limits-%1.bin").arg(size);
        runTask(sftp->writeFile(path, data));
        EXPECT_EQ(remoteSha(path), sha(data)) << size;
        EXPECT_TRUE(runTask(sftp->readFile(path)) == data) << size;
    }
}
