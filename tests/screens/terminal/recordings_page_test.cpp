// The recordings page over a real recordings folder: newest first with sizes and session names, the
// viewer, share (the folder to the desktop, the path to the clipboard), delete only after Yes, and
// what it shows when the folder is empty or cannot be made.

#include "screens/terminal/recordings_page.h"

#include "screens/screen_test_util.h"

#include "services/recording/recording_file_writer.h"
#include "widgets/kit/page_stack.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace qo {
namespace {

using test::byName;
using test::byText;
using test::hasLabel;
using test::spin;
using test::waitUntil;

class RecordingsPageTest : public test::ScreenTest {
protected:
    // A file of the recordings folder with that text, last modified `age` seconds ago.
    QString makeFile(const QString &name, const QByteArray &content, int age) {
        const QString path = QDir(recordingsDir()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime);
        f.close();
        return path;
    }
    RecordingsPage *open() {
        page = new RecordingsPage;
        page->setUrlOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
        show(page);
        EXPECT_TRUE(waitUntil([&] { return !page->findChildren<QProgressBar *>(QStringLiteral("busy")).size(); }));
        spin();
        return page;
    }
    // Titles and subtitles of the rows, top to bottom.
    QStringList rows() const {
        QStringList out;
        for (QPushButton *row : page->findChildren<QPushButton *>(QStringLiteral("recording-row"))) {
            if (!row->isVisibleTo(page)) continue;
            out << row->findChild<QLabel *>(QStringLiteral("recording-title"))->text() + QStringLiteral(" | ") +
                       row->findChild<QLabel *>(QStringLiteral("recording-subtitle"))->text();
        }
        return out;
    }
    QPushButton *row(const QString &title) const {
        for (QPushButton *r : page->findChildren<QPushButton *>(QStringLiteral("recording-row"))) {
            if (r->accessibleName() == title && r->isVisibleTo(page)) return r;
        }
        return nullptr;
    }
    QDialog *waitForDialog(const char *name) {
        QDialog *d = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            d = test::openDialog();
            return d && d->objectName() == QLatin1String(name);
        })) << name;
        return d;
    }

    RecordingsPage *page = nullptr;
    QList<QUrl> opened;
};

TEST_F(RecordingsPageTest, ListsTheLogFilesNewestFirstWithSizeAndSessionName) {
    makeFile(QStringLiteral("web-prod-20240101-100000.log"), QByteArray(1536, 'x'), 300);
    makeFile(QStringLiteral("db-20240301-100000.log"), {}, 10);
    makeFile(QStringLiteral("big-20240201-100000.log"), QByteArray(3 * 1024 * 1024, 'y'), 100);
    makeFile(QStringLiteral("notes.txt"), "not a recording", 1);
    open();
    EXPECT_TRUE(hasLabel(page, QStringLiteral("Recordings")));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("db-20240301-100000 | 0.0 B • db"),
                                   QStringLiteral("big-20240201-100000 | 3.0 MB • big"),
                                   QStringLiteral("web-prod-20240101-100000 | 1.5 KB • web")}));
}

TEST_F(RecordingsPageTest, AnEmptyFolderAndAFolderThatCannotBeMadeSayWhy) {
    open();
    EXPECT_TRUE(hasLabel(page, QStringLiteral("No recordings")));
    host.reset();

    // Where the folder belongs there is a file: the listing fails and the page shows the error.
    QDir(home.filePath("recordings")).removeRecursively();
    QFile blocker(home.filePath("recordings"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    open();
    QLabel *error = page->findChild<QLabel *>(QStringLiteral("recordings-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Error: "))) << error->text().toStdString();
    EXPECT_GT(error->text().size(), 8);
}

TEST_F(RecordingsPageTest, TheViewerShowsTheWholeTextAndAFileGoneMeanwhileIsAReadError) {
    const QByteArray text =
        "=== Quillorbit session recording ===\nHost: web (web.example.com)\n\n$ uptime\n up 3 days\n";
    makeFile(QStringLiteral("web-20240101-100000.log"), text, 20);
    const QString gone = makeFile(QStringLiteral("gone-20240101-100000.log"), "x", 30);
    open();
    row(QStringLiteral("web-20240101-100000"))->click();
    QDialog *viewer = waitForDialog("recording-viewer");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("web-20240101-100000"));
    QPlainTextEdit *shown = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (shown = viewer->findChild<QPlainTextEdit *>(QStringLiteral("recording-text"))); }));
    EXPECT_EQ(shown->toPlainText(), QString::fromUtf8(text));
    EXPECT_TRUE(shown->isReadOnly());
    byText<QPushButton>(viewer, QStringLiteral("Close"))->click();
    EXPECT_TRUE(waitUntil([&] { return !test::openDialog(); }));

    ASSERT_TRUE(QFile::remove(gone));
    row(QStringLiteral("gone-20240101-100000"))->click();
    viewer = waitForDialog("recording-viewer");
    ASSERT_NE(viewer, nullptr);
    QLabel *error = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (error = viewer->findChild<QLabel *>(QStringLiteral("recording-read-error"))); }));
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Error reading file: "))) << error->text().toStdString();
    viewer->reject();
    spin();
}

TEST_F(RecordingsPageTest, DeleteAsksAndOnlyYesDeletesAndRefreshes) {
    const QString keep = makeFile(QStringLiteral("keep-20240101-100000.log"), "a", 20);
    const QString drop = makeFile(QStringLiteral("drop-20240101-100000.log"), "b", 10);
    open();
    ASSERT_EQ(rows().size(), 2);
    const auto deleteOf = [&](const QString &title) {
        return row(title)->findChild<QToolButton *>(QStringLiteral("recording-delete"));
    };

    // No, then Escape: nothing is deleted.
    for (const char *answer : {"no", "escape"}) {
        deleteOf(QStringLiteral("drop-20240101-100000"))->click();
        QDialog *confirm = waitForDialog("recordings-delete-confirm");
        ASSERT_NE(confirm, nullptr);
        EXPECT_TRUE(hasLabel(confirm, QStringLiteral("Delete?")));
        EXPECT_NE(byText<QPushButton>(confirm, QStringLiteral("Yes")), nullptr);
        if (QByteArray(answer) == "no")
            byText<QPushButton>(confirm, QStringLiteral("No"))->click();
        else
            confirm->reject();
        spin(20);
        EXPECT_TRUE(QFile::exists(drop)) << answer;
        EXPECT_EQ(rows().size(), 2) << answer;
    }

    deleteOf(QStringLiteral("drop-20240101-100000"))->click();
    QDialog *confirm = waitForDialog("recordings-delete-confirm");
    ASSERT_NE(confirm, nullptr);
    byText<QPushButton>(confirm, QStringLiteral("Yes"))->click();
    EXPECT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    EXPECT_FALSE(QFile::exists(drop));
    EXPECT_TRUE(QFile::exists(keep));
    EXPECT_EQ(page->files().size(), 1);
}

TEST_F(RecordingsPageTest, ShareShowsTheFolderInTheFileManagerAndCopiesThePath) {
    const QString path = makeFile(QStringLiteral("web-20240101-100000.log"), "abc", 20);
    open();
    row(QStringLiteral("web-20240101-100000"))->findChild<QToolButton *>(QStringLiteral("recording-share"))->click();
    spin();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);
    EXPECT_EQ(toastText(), QStringLiteral("Session recording: web-20240101-100000"));
    EXPECT_FALSE(test::openDialog()) << "sharing opens no viewer";
}

TEST_F(RecordingsPageTest, TheToolbarEntryPushesThePageOnTheWindowsStack) {
    makeFile(QStringLiteral("web-20240101-100000.log"), "abc", 20);
    auto *stack = new kit::PageStack;
    auto *home = new QWidget;
    stack->push(home);
    show(stack);
    showRecordingsPage(home);
    EXPECT_EQ(stack->findChild<RecordingsPage *>(), nullptr) << "from the next turn of the event loop";
    ASSERT_TRUE(waitUntil([&] { return stack->findChild<RecordingsPage *>() != nullptr; }));
    page = stack->findChild<RecordingsPage *>();
    EXPECT_TRUE(waitUntil([&] { return page->files().size() == 1; }));

    // A context gone before the turn comes opens nothing.
    auto *gone = new QWidget(stack);
    showRecordingsPage(gone);
    delete gone;
    spin();
    EXPECT_EQ(stack->findChildren<RecordingsPage *>().size(), 1);
}

}  // namespace
}  // namespace qo
