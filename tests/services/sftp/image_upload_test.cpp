// Image upload from a terminal tab: the remote name, the size limit, and a file that is the
// owner's alone from the moment it exists, never written through something planted under its name.

#include "services/sftp/image_upload_service.h"

#include "support/sftp_remote_fixture.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace qo;
using namespace qo::test;

namespace {

class ImageUploadTest : public SftpRemoteTest {
protected:
    void TearDown() override {
        if (!client) return;
        for (qint64 ms = kFixedMs; ms < kFixedMs + 8; ++ms) {
            runTask(client->exec(QStringLiteral("rm -f /tmp/qo-img-%1.*").arg(ms)));
        }
    }
    // A moment of its own for every run: /tmp may still hold files of earlier runs' test users,
    // which this run's user could neither replace nor remove.
    const qint64 kFixedMs = QDateTime::currentMSecsSinceEpoch() - 100'000'000;
};

// A writer that records its calls and writes nothing.
struct RecordingWriter {
    struct Call {
        QString path;
        qint64 size;
        quint32 mode;
    };
    std::vector<Call> calls;
    ImageUploadService::Writer writer() {
        return [this](QString path, QByteArray bytes, quint32 mode) -> QCoro::Task<void> {
            calls.push_back({path, bytes.size(), mode});
            return []() -> QCoro::Task<void> { co_return; }();
        };
    }
};

}  // namespace

TEST(ImageExtensionTest, SanitizeImageExtension) {
    const std::pair<const char *, const char *> cases[] = {
        {"Screenshot.PNG", "png"}, {"photo.jpeg", "jpeg"}, {"photo.heic", "heic"},  {"image.webp2", "webp2"},
        {"image.tiff64", "png"},   {"pic.j p g", "png"},   {"noext", "png"},        {"trailing.", "png"},
        {"backup.tar.gz", "gz"},   {"a.x/../y", "png"},    {"evil.p'ng", "png"},
    };
    for (const auto &[name, ext] : cases) {
        EXPECT_EQ(sanitizeImageExtension(QString::fromUtf8(name)), QString::fromUtf8(ext)) << name;
    }
}

TEST(ImageUploadLimitTest, EmptyAndTooLargeImagesWriteNothing) {
    RecordingWriter recorder;
    ImageUploadService service([] { return qint64(1700000000000); });
    EXPECT_THROW(runTask(service.upload(QByteArray(), QStringLiteral("a.png"), recorder.writer())),
                 std::invalid_argument);
    try {
        runTask(service.upload(QByteArray(ImageUploadService::kMaxBytes + 1, 'x'), QStringLiteral("a.png"),
                               recorder.writer()));
        ADD_FAILURE() << "no ImageTooLargeException";
    } catch (const ImageTooLargeException &e) {
        EXPECT_EQ(e.size(), 20971521);
        EXPECT_EQ(e.limit(), 20971520);
        EXPECT_EQ(e.text(), QStringLiteral("ImageTooLargeException: 20.0 MB exceeds the 20.0 MB upload limit"));
    }
    EXPECT_EQ(ImageTooLargeException(26528000, 20971520).text(),
              QStringLiteral("ImageTooLargeException: 25.3 MB exceeds the 20.0 MB upload limit"));
    EXPECT_TRUE(recorder.calls.empty());

    const auto result = runTask(service.upload(QByteArray(ImageUploadService::kMaxBytes, 'x'), QStringLiteral("a.png"),
                                               recorder.writer()));
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].path, QStringLiteral("/tmp/qo-img-1700000000000.png"));
    EXPECT_EQ(recorder.calls[0].size, ImageUploadService::kMaxBytes);
    EXPECT_EQ(recorder.calls[0].mode, 0600u);
    EXPECT_EQ(result.quotedPath, QStringLiteral("'/tmp/qo-img-1700000000000.png'"));
}

TEST_F(ImageUploadTest, WritesAnOwnerOnlyFileUnderTheTimedName) {
    ImageUploadService service([ms = kFixedMs] { return ms; });
    const QByteArray image = pattern(ImageUploadService::kMaxBytes, 5);  // the limit itself is accepted
    const auto result = runTask(service.upload(image, QStringLiteral("Shot.PNG"), sftpImageWriter(*client)));
    const QString path = QStringLiteral("/tmp/qo-img-%1.png").arg(kFixedMs);
    EXPECT_EQ(result.quotedPath, QLatin1Char('\'') + path + QLatin1Char('\''));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^'/tmp/qo-img-\\d{13}\\.png'$")).match(result.quotedPath).hasMatch());
    EXPECT_EQ(remote(QStringLiteral("stat -c '%a %U' ") + path).trimmed(), ("600 " + sshd.user()).toUtf8());
    EXPECT_EQ(remoteSha(path), sha(image));
}

TEST_F(ImageUploadTest, ATakenNameMovesToTheNextMillisecondAndPlantedFilesStayUntouched) {
    // Someone planted a file and a link under the names of this millisecond and the next.
    const QString first = QStringLiteral("/tmp/qo-img-%1.png").arg(kFixedMs);
    const QString second = QStringLiteral("/tmp/qo-img-%1.png").arg(kFixedMs + 1);
    const QString third = QStringLiteral("/tmp/qo-img-%1.png").arg(kFixedMs + 2);
    remote(QStringLiteral("printf planted > %1 && printf victim > ~/victim && ln -s ~/victim %2").arg(first, second));
    ImageUploadService service([ms = kFixedMs] { return ms; });
    const auto result = runTask(service.upload("PNGDATA", QStringLiteral("x.png"), sftpImageWriter(*client)));
    EXPECT_EQ(result.quotedPath, QLatin1Char('\'') + third + QLatin1Char('\''));
    EXPECT_EQ(remote(QStringLiteral("cat ") + first), QByteArray("planted"));
    EXPECT_EQ(remote(QStringLiteral("cat ~/victim")), QByteArray("victim")) << "the link was not written through";
    EXPECT_EQ(remote(QStringLiteral("cat ") + third), QByteArray("PNGDATA"));
    EXPECT_EQ(remote(QStringLiteral("stat -c %a ") + third).trimmed(), QByteArray("600"));

    // Two uploads in the same millisecond no longer replace each other.
    const auto again = runTask(service.upload("OTHER", QStringLiteral("x.png"), sftpImageWriter(*client)));
    EXPECT_EQ(again.quotedPath, QStringLiteral("'/tmp/qo-img-%1.png'").arg(kFixedMs + 3));
    EXPECT_EQ(remote(QStringLiteral("cat ") + third), QByteArray("PNGDATA"));
}

TEST_F(ImageUploadTest, TheFileIsOwnerOnlyFromItsCreation) {
    // The mode travels in the open request and nothing changes it afterwards: the file never
    // exists with wider bits, even for a moment.
    const QString path = QStringLiteral("/tmp/qo-img-%1.jpg").arg(kFixedMs);
    runTask(writeNewRemoteFile(*sftp, path, QByteArray(300000, 'j'), ImageUploadService::kMode));
    EXPECT_EQ(remote(QStringLiteral("stat -c %a ") + path).trimmed(), QByteArray("600"));
    // An existing name is reported as taken, not overwritten.
    EXPECT_THROW(runTask(writeNewRemoteFile(*sftp, path, "x", 0600)), RemoteNameTakenError);
}
