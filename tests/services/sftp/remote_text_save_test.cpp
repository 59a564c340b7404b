// Saving an edited text file on the test sshd as its unprivileged user: the file keeps its
// permission bits, leftovers and things in the way of the temporary name are handled, and no
// failure destroys the only copy of the text.

#include "services/sftp/remote_text_save.h"

#include "support/sftp_remote_fixture.h"

#include <QCoroTask>

namespace qo::test {
namespace {

class RemoteTextSaveTest : public SftpRemoteTest {
protected:
    QString mode(const QString &path) { return QString::fromUtf8(remote(QStringLiteral("stat -c %a '%1'").arg(path)).trimmed()); }
    QByteArray content(const QString &path) { return remote(QStringLiteral("cat '%1'").arg(path)); }

    // Runs the save and returns its error, or none.
    std::optional<RemoteTextSaveError> trySave(const QString &path, const QByteArray &bytes, RemoteRename rename = {}) {
        try {
            runTask(saveRemoteTextFile(*sftp, path, bytes, std::move(rename)));
            return std::nullopt;
        } catch (const RemoteTextSaveError &e) {
            return e;
        }
    }
};

TEST_F(RemoteTextSaveTest, ReplacesTheFileAndKeepsItsPermissionBits) {
    const struct {
        const char *name;
        const char *mode;
    } cases[] = {{"secrets.env", "600"}, {"deploy.sh", "755"}, {"shared.conf", "664"}};
    for (const auto &c : cases) {
        const QString path = remotePath(QString::fromLatin1(c.name));
        remote(QStringLiteral("printf 'old\\n' > '%1' && chmod %2 '%1'").arg(path, QString::fromLatin1(c.mode)));
        EXPECT_FALSE(trySave(path, "new\r\ntext\r\n").has_value()) << c.name;
        EXPECT_EQ(content(path), QByteArray("new\r\ntext\r\n")) << c.name;
        EXPECT_EQ(mode(path), QString::fromLatin1(c.mode)) << c.name;
        EXPECT_FALSE(remoteExists(remoteTextTemporaryPath(path))) << c.name;
    }
}

TEST_F(RemoteTextSaveTest, AFileReachedThroughALinkIsSavedIntoTheTargetAndTheLinkStays) {
    remote(QStringLiteral("mkdir -p '%1'").arg(remotePath(QStringLiteral("etc"))));
    const QString target = remotePath(QStringLiteral("etc/app.conf"));
    const struct {
        const char *name;
        QString linkText;  // what the link holds, as the server's readlink prints it
    } cases[] = {
        {"relative link", QStringLiteral("etc/app.conf")},
        {"absolute link", target},
        {"link to a link", QStringLiteral("middle.conf")},
    };
    for (const auto &c : cases) {
        const QString link = remotePath(QStringLiteral("app.conf"));
        remote(QStringLiteral("rm -f '%1' '%2' && printf 'old\\n' > '%3' && chmod 640 '%3' && ln -s etc/app.conf '%2' "
                              "&& ln -s '%4' '%1'")
                   .arg(link, remotePath(QStringLiteral("middle.conf")), target, c.linkText));
        EXPECT_FALSE(trySave(link, "new\n").has_value()) << c.name;
        EXPECT_EQ(QString::fromUtf8(remote(QStringLiteral("readlink '%1'").arg(link)).trimmed()), c.linkText) << c.name;
        EXPECT_EQ(content(target), QByteArray("new\n")) << c.name;
        EXPECT_EQ(mode(target), QStringLiteral("640")) << c.name;
        EXPECT_FALSE(remoteExists(remoteTextTemporaryPath(link))) << c.name;
        EXPECT_FALSE(remoteExists(remoteTextTemporaryPath(target))) << c.name;
    }
}

TEST_F(RemoteTextSaveTest, ALeftoverTemporaryFileOfTheUserIsReplaced) {
    const QString path = remotePath(QStringLiteral("app.conf"));
    remote(QStringLiteral("echo old > '%1' && echo stale > '%2'").arg(path, remoteTextTemporaryPath(path)));
    EXPECT_FALSE(trySave(path, "fresh\n").has_value());
    EXPECT_EQ(content(path), QByteArray("fresh\n"));
    EXPECT_FALSE(remoteExists(remoteTextTemporaryPath(path)));
}

TEST_F(RemoteTextSaveTest, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
    const QString path = remotePath(QStringLiteral("app.conf"));
    const QString victim = remotePath(QStringLiteral("victim"));
    remote(QStringLiteral("echo old > '%1' && echo keep > '%2' && ln -s '%2' '%3'")
               .arg(path, victim, remoteTextTemporaryPath(path)));
    const auto error = trySave(path, "new\n");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), RemoteTextSaveError::Kind::tempInTheWay);
    EXPECT_EQ(error->temporaryPath(), remoteTextTemporaryPath(path));
    EXPECT_EQ(content(victim), QByteArray("keep\n"));
    EXPECT_EQ(content(path), QByteArray("old\n"));
}

TEST_F(RemoteTextSaveTest, AReadOnlyFolderFailsWithTheServersTextAndChangesNothing) {
    const QString dir = remotePath(QStringLiteral("ro"));
    const QString path = dir + QStringLiteral("/app.conf");
    remote(QStringLiteral("mkdir -p '%1' && echo old > '%2' && chmod 555 '%1'").arg(dir, path));
    const auto error = trySave(path, "new\n");
    remote(QStringLiteral("chmod 755 '%1'").arg(dir));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), RemoteTextSaveError::Kind::failed);
    EXPECT_FALSE(error->detail().isEmpty());
    EXPECT_EQ(content(path), QByteArray("old\n"));
}

TEST_F(RemoteTextSaveTest, AFailedRenameKeepsTheTemporaryFileWhenItIsTheOnlyCopy) {
    const QString path = remotePath(QStringLiteral("app.conf"));
    remote(QStringLiteral("echo old > '%1'").arg(path));
    const RemoteRename refuse = [](QString, QString) -> QCoro::Task<void> {
        throw SftpError(sftp::kFailure, QStringLiteral("Failure"));
        co_return;
    };
    const auto error = trySave(path, "precious\n", refuse);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), RemoteTextSaveError::Kind::renameFailedKeptTemporary);
    EXPECT_EQ(error->temporaryPath(), remoteTextTemporaryPath(path));
    EXPECT_EQ(content(remoteTextTemporaryPath(path)), QByteArray("precious\n"));
}

TEST_F(RemoteTextSaveTest, AFailedRenameWithTheOldFileInPlaceRemovesTheTemporaryFile) {
    // A folder under the file's name: the removal fails, the rename fails, the folder stays.
    const QString path = remotePath(QStringLiteral("folder"));
    remote(QStringLiteral("mkdir -p '%1/inner'").arg(path));
    const auto error = trySave(path, "text\n");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), RemoteTextSaveError::Kind::failed);
    EXPECT_FALSE(remoteExists(remoteTextTemporaryPath(path)));
}

}  // namespace
}  // namespace qo::test
