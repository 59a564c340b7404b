// The tracked-uploads page: rows that say whether the local file is there and whether the last
// attempt failed, and re-uploads through AppState against the tests' own sshd.

#include "screens/files/tracked_uploads_screen.h"

#include "screens/screen_test_util.h"

#include "support/sshd_fixture.h"

#include <QDateTime>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::spin;
using test::waitUntil;

class TrackedUploadsTest : public test::ScreenTest {
protected:
    SftpTrackedUploadsScreen *open() {
        screen = new SftpTrackedUploadsScreen(*app, &clock);
        QObject::connect(screen, &SftpTrackedUploadsScreen::messageShown, screen,
                         [this](const QString &m) { messages << m; });
        show(screen);
        return screen;
    }
    QFrame *row(const QString &remotePath) const {
        return test::byName<QFrame>(screen, remotePath);
    }
    QString state(const QString &remotePath) const {
        QFrame *r = row(remotePath);
        return r ? r->findChild<QLabel *>(QStringLiteral("sftp-tracked-state"))->accessibleName() : QStringLiteral("<no row>");
    }
    QAction *menuEntry(const QString &remotePath, const char *value) const {
        auto *button = row(remotePath)->findChild<QToolButton *>(QStringLiteral("sftp-tracked-menu"));
        return button->menu()->findChild<QAction *>(QString::fromLatin1(value));
    }
    QString writeLocal(const QString &name, const QByteArray &data) {
        const QString path = local.path() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    static qint64 mtimeOf(const QString &path) { return QFileInfo(path).lastModified().toMSecsSinceEpoch(); }

    SftpTrackedUploadsScreen *screen = nullptr;
    QStringList messages;
    QTemporaryDir local;
};

TEST_F(TrackedUploadsTest, WithNothingTrackedThePageExplainsItselfAndCannotReupload) {
    open();
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Files you upload via SFTP show up here. Re-upload them in one tap "
                                                      "when you change them locally.")));
    EXPECT_FALSE(screen->findChild<QToolButton *>(QStringLiteral("sftp-reupload-all"))->isEnabled());
    EXPECT_TRUE(test::hasLabel(screen, QStringLiteral("Tracked SFTP uploads")));
}

TEST_F(TrackedUploadsTest, RowsShowStaleErrorAndOkAndReuploadsGoThroughOneRun) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    saveServer(sshd);
    const QString dir = sshd.homeDir() + QStringLiteral("/up");
    ASSERT_EQ(sshd.runAsUser(QStringLiteral("rm -rf '%1' && mkdir '%1'").arg(dir)).exitCode, 0);

    const QString same = writeLocal(QStringLiteral("same.txt"), "same");
    const QString changed = writeLocal(QStringLiteral("changed.txt"), "new text");
    const QString bad = writeLocal(QStringLiteral("bad.txt"), "bad");
    const QString srv = QStringLiteral("srv");
    runTask(app->trackSftpUpload(srv, same, mtimeOf(same), 4, dir + QStringLiteral("/same.txt")));
    runTask(app->trackSftpUpload(srv, changed, 0, 3, dir + QStringLiteral("/changed.txt")));
    runTask(app->trackSftpUpload(srv, local.path() + QStringLiteral("/gone.txt"), 0, 1536, dir + QStringLiteral("/gone.txt")));
    runTask(app->trackSftpUpload(srv, bad, 0, 3, dir + QStringLiteral("/no-such-dir/bad.txt")));
    runTask(app->trackSftpUpload(QStringLiteral("deleted-connection"), same, mtimeOf(same), 4, QStringLiteral("/elsewhere")));
    open();

    EXPECT_EQ(state(dir + QStringLiteral("/gone.txt")), QStringLiteral("stale"));
    EXPECT_TRUE(row(dir + QStringLiteral("/gone.txt"))->findChild<QLabel *>(QStringLiteral("sftp-tracked-stale")));
    EXPECT_FALSE(menuEntry(dir + QStringLiteral("/gone.txt"), "reupload")->isEnabled());
    EXPECT_TRUE(menuEntry(dir + QStringLiteral("/same.txt"), "reupload")->isEnabled());
    EXPECT_EQ(state(dir + QStringLiteral("/same.txt")), QStringLiteral("ok"));
    EXPECT_EQ(row(dir + QStringLiteral("/gone.txt"))->findChild<QLabel *>(QStringLiteral("sftp-tracked-meta"))->text(),
              QStringLiteral("1.5 kB · last synced just now"));
    EXPECT_EQ(row(QStringLiteral("/elsewhere"))->findChild<QLabel *>(QStringLiteral("sftp-tracked-source"))->accessibleName(),
              QStringLiteral("No active SSH session for that connection · ") + same);

    // One unchanged file asked for: the run also uploads the file that did change.
    menuEntry(dir + QStringLiteral("/same.txt"), "reupload")->trigger();
    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(screen->findChild<QToolButton *>(QStringLiteral("sftp-reupload-all"))->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(messages, QStringList{"Already up to date"});
    EXPECT_FALSE(screen->isBusy());
    EXPECT_EQ(sshd.runAsUser(QStringLiteral("cat '%1/changed.txt'").arg(dir)).out, QByteArray("new text"));
    spin();
    EXPECT_EQ(state(dir + QStringLiteral("/no-such-dir/bad.txt")), QStringLiteral("error"));
    EXPECT_EQ(state(dir + QStringLiteral("/changed.txt")), QStringLiteral("ok"));
    EXPECT_EQ(row(dir + QStringLiteral("/changed.txt"))->findChild<QLabel *>(QStringLiteral("sftp-tracked-meta"))->text(),
              QStringLiteral("8 B · last synced just now"));

    // The failing one quotes its error; the stale one says to pick it again.
    messages.clear();
    runTask(screen->reuploadOne(*std::find_if(app->sftpUploads().begin(), app->sftpUploads().end(),
                                              [&](const SftpUploadEntry &e) { return e.localPath == bad; })));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Re-upload failed: ")) && messages[0].size() > 18)
        << messages[0].toStdString();
    const auto gone = *std::find_if(app->sftpUploads().begin(), app->sftpUploads().end(),
                                    [&](const SftpUploadEntry &e) { return e.localPath.endsWith(QStringLiteral("gone.txt")); });
    messages.clear();
    runTask(screen->reuploadOne(gone));
    EXPECT_EQ(messages, QStringList{"Local file no longer accessible — re-pick it from the SFTP browser."});

    // A local change goes up with "Re-upload all changed".
    clock.advance(std::chrono::minutes(90));
    writeLocal(QStringLiteral("same.txt"), "changed same");
    messages.clear();
    screen->findChild<QToolButton *>(QStringLiteral("sftp-reupload-all"))->click();
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(messages, QStringList{"Re-uploaded 1 file(s); 1 unchanged."});
    EXPECT_EQ(sshd.runAsUser(QStringLiteral("cat '%1/same.txt'").arg(dir)).out, QByteArray("changed same"));
    spin();
    EXPECT_EQ(row(dir + QStringLiteral("/changed.txt"))->findChild<QLabel *>(QStringLiteral("sftp-tracked-meta"))->text(),
              QStringLiteral("8 B · last synced 1 h ago"));

    // Stop tracking removes the row at once.
    menuEntry(dir + QStringLiteral("/gone.txt"), "untrack")->trigger();
    ASSERT_TRUE(waitUntil([&] { return app->sftpUploads().size() == 4; }));
    spin();
    EXPECT_EQ(row(dir + QStringLiteral("/gone.txt")), nullptr);
}

TEST(TrackedUploadsFormat, SizesTimesAndNames) {
    LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    locale.install();
    const std::pair<qint64, const char *> sizes[] = {
        {1023, "1023 B"}, {1024, "1.0 kB"}, {1048575, "1024.0 kB"}, {1048576, "1.0 MB"}};
    for (const auto &[n, text] : sizes) EXPECT_EQ(SftpTrackedUploadsScreen::formatSize(n), QString::fromLatin1(text)) << n;
    const DateTime now = DateTime::fromMillisecondsSinceEpoch(1'800'000'000'000, true);
    const std::pair<qint64, const char *> ages[] = {{-5, "just now"}, {59, "just now"}, {61, "1 min ago"},
                                                    {90 * 60, "1 h ago"}, {25 * 3600, "1 d ago"}};
    for (const auto &[seconds, text] : ages) {
        const DateTime then = DateTime::fromMillisecondsSinceEpoch(now.millisecondsSinceEpoch() - seconds * 1000, true);
        EXPECT_EQ(SftpTrackedUploadsScreen::formatRelative(then, now), QString::fromLatin1(text)) << seconds;
    }
    EXPECT_EQ(SftpTrackedUploadsScreen::basename(QStringLiteral("C:\\Users\\me\\a.txt")), QStringLiteral("a.txt"));
    EXPECT_EQ(SftpTrackedUploadsScreen::basename(QStringLiteral("/home/me/a.txt")), QStringLiteral("/home/me/a.txt"));
}

}  // namespace
}  // namespace qo
