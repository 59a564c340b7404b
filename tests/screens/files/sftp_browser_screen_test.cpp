// The file browser against a real sshd and its SFTP subsystem, as the unprivileged test user:
// listing and navigation, following the shell's folder, the entry actions, transfers with their
// progress and cancel, drops, archives, and the permissions dialog keeping the special bits.

#include "sftp_browser_test_util.h"

#include "screens/files/qsci_includes.h"
#include "screens/files/sftp_browser_dialogs.h"
#include "screens/files/sftp_editor_screen.h"
#include "services/sftp/archive_service.h"
#include "services/sftp/sftp_transfer.h"
#include "services/storage/notes_store.h"
#include "support/launch_task.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QUrl>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::byText;
using test::launchTask;
using test::openDialog;
using test::runTask;
using test::spin;
using test::waitUntil;

class SftpBrowserTest : public test::SftpBrowserTestBase {
protected:
    void SetUp() override {
        SftpBrowserTestBase::SetUp();
        startServer();
    }
    QString writeLocal(const QString &name, const QByteArray &data) {
        const QString path = local.path() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    static QByteArray readLocal(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QByteArray remoteFile(const QString &path) { return remote(QStringLiteral("cat '%1'").arg(path)); }
    static QByteArray pattern(qint64 size) {
        QByteArray data(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i) data[i] = char((i * 131) ^ (i >> 11));
        return data;
    }
    // Everything the browser's session journalled of that kind, oldest first.
    QList<JournalEntry> journalled(JournalKind kind) {
        settle();
        return journalOf(kind);
    }
};

TEST_F(SftpBrowserTest, FoldersComeFirstThenNamesWithoutRegardToCaseAndDotDotClimbs) {
    remote(QStringLiteral("cd '%1' && mkdir src Docs && touch b.txt A.md .profile").arg(tree));
    openBrowser();
    EXPECT_EQ(names(), (QStringList{"Docs", "src", ".profile", "A.md", "b.txt"}));
    EXPECT_EQ(browser->cwd(), tree);
    auto *up = test::byName<QWidget>(browser, QStringLiteral(".."));
    ASSERT_NE(up, nullptr);
    EXPECT_TRUE(up->isVisibleTo(browser));

    runTask(browser->activate(entry(QStringLiteral("Docs"))));
    EXPECT_EQ(browser->cwd(), tree + QStringLiteral("/Docs"));
    EXPECT_TRUE(names().isEmpty());
    spin();
    EXPECT_TRUE(test::hasLabel(browser, QStringLiteral("Empty folder")));
    runTask(browser->goUp());
    EXPECT_EQ(browser->cwd(), tree);

    // At the root there is nothing to climb to.
    runTask(browser->list(QStringLiteral("/")));
    EXPECT_FALSE(test::byName<QWidget>(browser, QStringLiteral(".."))->isVisibleTo(browser));
    runTask(browser->list(QStringLiteral("/home")));
    EXPECT_TRUE(test::byName<QWidget>(browser, QStringLiteral(".."))->isVisibleTo(browser));
    runTask(browser->goUp());
    EXPECT_EQ(browser->cwd(), QStringLiteral("/"));
    EXPECT_TRUE(names().contains(QStringLiteral("etc")));

    // A folder that cannot be listed shows the server's error; refresh lists the earlier folder again.
    runTask(browser->list(tree + QStringLiteral("/missing")));
    ASSERT_TRUE(browser->errorText());
    EXPECT_EQ(browser->cwd(), QStringLiteral("/"));
    runTask(browser->refresh());
    EXPECT_FALSE(browser->errorText());
    EXPECT_EQ(browser->cwd(), QStringLiteral("/"));
}

TEST_F(SftpBrowserTest, MovingToAFolderTypesOneCdIntoTheShellAndOnlyWhenTheLineIsFree) {
    remote(QStringLiteral("mkdir -p '%1/src/deep' \"%1/it's\"").arg(tree));
    QString typed;
    const auto writer = session->stdinWriter;
    session->stdinWriter = [&typed, writer](const QString &text) {
        typed += text;
        writer(text);
    };
    // The shell reports its folder once the reporter is installed.
    ASSERT_TRUE(waitUntil([&] {
        if (!session->cwdReporterInjected) runTask(app->sshService().injectCwdReporter(session));
        return session->cwdReporterInjected;
    }));
    QString output;
    auto listening = session->output().listen([&output](const QString &text) { output += text; });
    openBrowser();
    // Opening the tree is the user's move from the start folder: one cd.
    ASSERT_TRUE(waitUntil([&] { return session->workingDirectory.value() == tree; }))
        << session->workingDirectory.value().value_or(QString()).toStdString() << " typed: " << typed.toStdString()
        << " injected: " << session->cwdReporterInjected << " output: " << output.toStdString();
    typed.clear();

    runTask(browser->activate(entry(QStringLiteral("src"))));
    EXPECT_EQ(typed, QStringLiteral(" cd '%1/src'\n").arg(tree));
    // The shell reports its new folder, which the browser already shows: nothing more happens.
    ASSERT_TRUE(waitUntil([&] { return session->workingDirectory.value() == tree + QStringLiteral("/src"); }));
    spin(50);
    EXPECT_EQ(typed.count(QStringLiteral("cd ")), 1);
    EXPECT_FALSE(browser->isLoading());
    output.clear();
    session->writeStdin(QStringLiteral("pwd\n"));
    EXPECT_TRUE(waitUntil([&] { return output.contains(tree + QStringLiteral("/src\r\n")); })) << output.toStdString();

    // A listing that follows the shell leaves the keyboard focus where the user has it.
    auto *terminalStandIn = new QLineEdit(host.get());
    terminalStandIn->show();
    terminalStandIn->setFocus();
    spin();

    // A refresh of the same folder and a folder the terminal reported send nothing.
    typed.clear();
    runTask(browser->refresh());
    session->writeStdin(QStringLiteral("cd deep\n"));
    ASSERT_TRUE(waitUntil([&] { return browser->cwd() == tree + QStringLiteral("/src/deep") && !browser->isLoading(); }));
    EXPECT_EQ(typed, QStringLiteral("cd deep\n"));
    spin();
    EXPECT_EQ(QApplication::focusWidget(), terminalStandIn);

    // A quote in the folder's name stays inside the one quoted word.
    typed.clear();
    runTask(browser->list(tree + QStringLiteral("/it's")));
    EXPECT_EQ(typed, QStringLiteral(" cd '%1/it'\\''s'\n").arg(tree));
    ASSERT_TRUE(waitUntil([&] { return session->workingDirectory.value() == tree + QStringLiteral("/it's"); }));

    // While the user has a half-typed line, the browser does not type into it.
    typed.clear();
    session->terminal->onInput(QStringLiteral("ech"));
    runTask(browser->goUp());
    EXPECT_EQ(browser->cwd(), tree);
    EXPECT_EQ(typed, QStringLiteral("ech"));

    // With following off nothing is sent either.
    session->terminal->onInput(QStringLiteral("o hi\r"));
    AppSettings settings = app->settings();
    settings.sftpFollowTerminal = false;
    runTask(app->updateSettings(settings));
    typed.clear();
    runTask(browser->activate(entry(QStringLiteral("src"))));
    EXPECT_TRUE(typed.isEmpty()) << typed.toStdString();
}

TEST_F(SftpBrowserTest, InfoRenameNewFolderAndDeleteActOnTheServerAndAreJournalled) {
    remote(QStringLiteral("cd '%1' && mkdir full empty && touch full/x && head -c 1536 /dev/zero > b.txt && chmod 644 b.txt")
               .arg(tree));
    openBrowser();

    withDialog(browser->showInfo(entry(QStringLiteral("b.txt"))), [](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("File info"));
        EXPECT_EQ(test::byName<QLabel>(d, QStringLiteral("Name"))->text(), QStringLiteral("b.txt"));
        EXPECT_EQ(test::byName<QLabel>(d, QStringLiteral("Size"))->text(), QStringLiteral("1.50 KB (1536 B)"));
        EXPECT_EQ(test::byName<QLabel>(d, QStringLiteral("Permissions"))->text(), QStringLiteral("rw-r--r--  (644)"));
        EXPECT_TRUE(test::byName<QLabel>(d, QStringLiteral("Modified"))->text().endsWith(QStringLiteral(".000")));
        EXPECT_NE(test::byName<QLabel>(d, QStringLiteral("Owner (UID)")), nullptr);
        byText(d, QStringLiteral("OK"))->click();
    });

    // A "/" in the new name moves the entry; blanks around it are dropped.
    withDialog(browser->renameEntry(entry(QStringLiteral("b.txt"))), typeName(QStringLiteral("  empty/moved.txt ")));
    EXPECT_TRUE(remoteExists(tree + QStringLiteral("/empty/moved.txt")));
    EXPECT_FALSE(remoteExists(tree + QStringLiteral("/b.txt")));
    EXPECT_EQ(messages.last(), QStringLiteral("Renamed to empty/moved.txt"));
    EXPECT_EQ(names(), (QStringList{"empty", "full"}));
    const auto renames = journalled(JournalKind::sftpRename);
    ASSERT_EQ(renames.size(), 1);
    EXPECT_EQ(metaValue(renames[0], QStringLiteral("to")), tree + QStringLiteral("/empty/moved.txt"));

    // The same name sends nothing.
    withDialog(browser->renameEntry(entry(QStringLiteral("full"))), typeName(QStringLiteral("full")));
    EXPECT_EQ(journalled(JournalKind::sftpRename).size(), 1);

    withDialog(browser->newFolder(), typeName(QStringLiteral("logs")));
    EXPECT_TRUE(remoteExists(tree + QStringLiteral("/logs")));
    EXPECT_EQ(messages.last(), QStringLiteral("Created logs"));
    EXPECT_EQ(journalled(JournalKind::sftpMkdir).size(), 1);

    // A folder that still holds a file is refused by the server: it stays, nothing is journalled.
    withDialog(browser->deleteEntry(entry(QStringLiteral("full"))), [](QDialog *d) {
        EXPECT_TRUE(test::hasLabel(d, QStringLiteral("Delete full?")));
        byText(d, QStringLiteral("Delete"))->click();
    });
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("Error: "))) << messages.last().toStdString();
    EXPECT_TRUE(remoteExists(tree + QStringLiteral("/full/x")));
    EXPECT_TRUE(journalled(JournalKind::sftpDelete).isEmpty());

    // Cancel deletes nothing; an empty folder goes, journalled as a folder.
    withDialog(browser->deleteEntry(entry(QStringLiteral("logs"))), click(QStringLiteral("Cancel")));
    EXPECT_TRUE(remoteExists(tree + QStringLiteral("/logs")));
    withDialog(browser->deleteEntry(entry(QStringLiteral("logs"))), click(QStringLiteral("Delete")));
    EXPECT_FALSE(remoteExists(tree + QStringLiteral("/logs")));
    const auto deletes = journalled(JournalKind::sftpDelete);
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(metaValue(deletes[0], QStringLiteral("dir")), QStringLiteral("1"));
    EXPECT_EQ(names(), (QStringList{"empty", "full"}));
}

TEST_F(SftpBrowserTest, ThePermissionsDialogSendsTheSpecialBitsBackUnchanged) {
    remote(QStringLiteral("cd '%1' && touch prog shared && chmod 4755 prog && mkdir box && chmod 1777 box").arg(tree));
    openBrowser();

    withDialog(browser->chmodEntry(entry(QStringLiteral("prog"))), [](QDialog *d) {
        auto *dialog = qobject_cast<SftpChmodDialog *>(d);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Permissions  —  755  rwxr-xr-x"));
        dialog->box(SftpChmodDialog::group, SftpChmodDialog::write)->click();
        EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Permissions  —  775  rwxrwxr-x"));
        dialog->saveButton()->click();
    });
    EXPECT_EQ(remote(QStringLiteral("stat -c %a '%1/prog'").arg(tree)).trimmed(), QByteArray("4775"));
    EXPECT_EQ(messages.last(), QStringLiteral("Permissions changed to 775"));
    const auto chmods = journalled(JournalKind::sftpChmod);
    ASSERT_EQ(chmods.size(), 1);
    EXPECT_EQ(metaValue(chmods[0], QStringLiteral("mode")), QStringLiteral("775"));

    // Saved unchanged, the sticky folder keeps its sticky bit; Cancel sends nothing.
    withDialog(browser->chmodEntry(entry(QStringLiteral("box"))), [](QDialog *d) {
        qobject_cast<SftpChmodDialog *>(d)->saveButton()->click();
    });
    EXPECT_EQ(remote(QStringLiteral("stat -c %a '%1/box'").arg(tree)).trimmed(), QByteArray("1777"));
    withDialog(browser->chmodEntry(entry(QStringLiteral("shared"))), [](QDialog *d) {
        auto *dialog = qobject_cast<SftpChmodDialog *>(d);
        dialog->box(SftpChmodDialog::other, SftpChmodDialog::write)->click();
        byText(d, QStringLiteral("Cancel"))->click();
    });
    EXPECT_EQ(remote(QStringLiteral("stat -c %a '%1/shared'").arg(tree)).trimmed(), QByteArray("644"));
    EXPECT_EQ(journalled(JournalKind::sftpChmod).size(), 2);
}

TEST_F(SftpBrowserTest, UploadsAndDownloadsShowProgressAndACancelLeavesNoPartialFile) {
    openBrowser();
    QList<SftpProgressDialog *> dialogs;
    QString bytesText;
    bool cancelOnFirstSample = false;
    QObject::connect(browser, &SftpBrowserScreen::transferStarted, browser, [&](SftpTransfer *t, QWidget *w) {
        auto *d = qobject_cast<SftpProgressDialog *>(w);
        dialogs << d;
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->bar()->maximum(), 0);  // no value before the first sample
        QObject::connect(t, &SftpTransfer::progress, d, [&, d] {
            bytesText = d->bytesLabel()->text();
            if (cancelOnFirstSample && d->cancelButton()->isEnabled()) d->cancelButton()->click();
        });
    });

    // Below 2 MiB: no dialog unless it takes longer than a moment; tracked for re-upload and
    // journalled with its size.
    const QByteArray small = pattern(2 * 1024 * 1024 - 1);
    pickPath = writeLocal(QStringLiteral("small.bin"), small);
    runTask(browser->upload());
    EXPECT_EQ(messages, (QStringList{"Uploading small.bin…", "Uploaded small.bin"}));
    EXPECT_EQ(remoteFile(tree + QStringLiteral("/small.bin")), small);
    ASSERT_EQ(app->sftpUploads().size(), 1);
    EXPECT_EQ(app->sftpUploads()[0].remotePath, tree + QStringLiteral("/small.bin"));
    EXPECT_EQ(app->sftpUploads()[0].connectionId, QStringLiteral("srv"));
    EXPECT_EQ(app->sftpUploads()[0].localSizeBytes, small.size());
    ASSERT_EQ(journalled(JournalKind::sftpUpload).size(), 1);
    EXPECT_EQ(metaValue(journalled(JournalKind::sftpUpload)[0], QStringLiteral("bytes")), QString::number(small.size()));

    // From 2 MiB: under the progress dialog, which closes itself at the end.
    const QByteArray large = pattern(3 * 1024 * 1024);
    pickPath = writeLocal(QStringLiteral("large.bin"), large);
    messages.clear();
    runTask(browser->upload());
    ASSERT_FALSE(dialogs.isEmpty());
    EXPECT_EQ(bytesText, QStringLiteral("3.00 MB of 3.00 MB"));
    EXPECT_EQ(messages, QStringList{"Uploaded large.bin"});
    EXPECT_EQ(remoteFile(tree + QStringLiteral("/large.bin")), large);
    EXPECT_EQ(app->sftpUploads().size(), 2);

    // Cancelled mid-way: "Cancelled", no remote file, nothing journalled or tracked.
    const QByteArray huge = pattern(48 * 1024 * 1024);
    pickPath = writeLocal(QStringLiteral("huge.bin"), huge);
    messages.clear();
    cancelOnFirstSample = true;
    runTask(browser->upload());
    EXPECT_EQ(messages, QStringList{"Cancelled"});
    EXPECT_FALSE(remoteExists(tree + QStringLiteral("/huge.bin")));
    EXPECT_EQ(app->sftpUploads().size(), 2);
    EXPECT_EQ(journalled(JournalKind::sftpUpload).size(), 2);

    // A cancelled download leaves the file it would have replaced as it was, and no stray file.
    remote(QStringLiteral("head -c 50331648 /dev/urandom > '%1/big.dat'").arg(tree));
    runTask(browser->refresh());
    savePath = writeLocal(QStringLiteral("out/big.dat"), "keep me");
    messages.clear();
    runTask(browser->download(entry(QStringLiteral("big.dat"))));
    EXPECT_EQ(messages, QStringList{"Cancelled"});
    EXPECT_EQ(readLocal(*savePath), QByteArray("keep me"));
    EXPECT_EQ(QDir(local.path() + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"big.dat"});
    EXPECT_TRUE(journalled(JournalKind::sftpDownload).isEmpty());

    // Completed downloads, large and small, replace it and are journalled with the listed size.
    cancelOnFirstSample = false;
    messages.clear();
    runTask(browser->download(entry(QStringLiteral("big.dat"))));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Saved to ") + *savePath});
    EXPECT_EQ(readLocal(*savePath), remoteFile(tree + QStringLiteral("/big.dat")));
    savePath = local.path() + QStringLiteral("/out/small.bin");
    runTask(browser->download(entry(QStringLiteral("small.bin"))));
    EXPECT_EQ(readLocal(*savePath), small);
    const auto downloads = journalled(JournalKind::sftpDownload);
    ASSERT_EQ(downloads.size(), 2);
    EXPECT_EQ(metaValue(downloads[0], QStringLiteral("bytes")), QStringLiteral("50331648"));
    EXPECT_EQ(proposedNames, (QStringList{"big.dat", "big.dat", "small.bin"}));
    EXPECT_GE(dialogs.size(), 4);
}

TEST_F(SftpBrowserTest, AServerNameIsProposedLocallyWithoutSeparatorsOrControlCharacters) {
    remote(QStringLiteral("cd '%1' && printf x > \"$(printf 'a\\nb\\\\..\\\\c')\"").arg(tree));
    openBrowser();
    ASSERT_EQ(names().size(), 1);
    savePath.reset();  // the dialog is closed: nothing is written
    runTask(browser->download(browser->items()[0]));
    EXPECT_EQ(proposedNames, QStringList{"ab..c"});
}

TEST_F(SftpBrowserTest, AFailedDownloadLeavesTheLocalFileItWouldReplace) {
    remote(QStringLiteral("cd '%1' && printf secret > locked && chmod 000 locked").arg(tree));
    openBrowser();
    savePath = writeLocal(QStringLiteral("locked"), "keep me");
    runTask(browser->download(entry(QStringLiteral("locked"))));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], QStringLiteral("Downloading locked…"));
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Error: "))) << messages[1].toStdString();
    EXPECT_EQ(readLocal(*savePath), QByteArray("keep me"));
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"locked"});
    EXPECT_TRUE(journalled(JournalKind::sftpDownload).isEmpty());
}

TEST_F(SftpBrowserTest, AnUploadThatEndsAfterTheScreenWentIsStillTrackedAndTouchesNoScreen) {
    openBrowser();
    const QString path = writeLocal(QStringLiteral("late.txt"), "L");
    QPointer<SftpBrowserScreen> screen(browser);
    browser = nullptr;
    // The screen goes while the upload's journal entry is written (the panel closed meanwhile).
    bool armed = true;
    QObject::connect(&app->notesStore(), &LedraNotesStore::revisionChanged, screen, [&] {
        if (!armed) return;
        armed = false;
        delete screen.data();
    });
    runTask(screen->uploadLocalPath(path, QStringLiteral("late.txt")));
    EXPECT_FALSE(armed) << "the journal entry was written";
    EXPECT_TRUE(screen.isNull());
    EXPECT_EQ(remoteFile(tree + QStringLiteral("/late.txt")), QByteArray("L"));
    ASSERT_EQ(app->sftpUploads().size(), 1) << "the finished upload is tracked all the same";
    EXPECT_EQ(app->sftpUploads().first().remotePath, tree + QStringLiteral("/late.txt"));
}

TEST_F(SftpBrowserTest, DroppedFilesAreUploadedOneAfterAnotherAndFoldersAreSkipped) {
    openBrowser();
    const QString a = writeLocal(QStringLiteral("a.txt"), "A");
    const QString b = writeLocal(QStringLiteral("b.txt"), "B");
    const QString c = writeLocal(QStringLiteral("c.txt"), "C");
    QDir().mkpath(local.path() + QStringLiteral("/d1"));
    QDir().mkpath(local.path() + QStringLiteral("/d2"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(local.path() + QStringLiteral("/d1")), QUrl::fromLocalFile(a),
                  QUrl::fromLocalFile(local.path() + QStringLiteral("/d2/")), QUrl::fromLocalFile(b),
                  QUrl::fromLocalFile(c)});
    QWidget *area = browser->findChild<QWidget *>(QStringLiteral("sftp-drop-area"));
    ASSERT_NE(area, nullptr);
    const QPoint at = area->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &enter);
    EXPECT_TRUE(browser->isDragging());
    EXPECT_TRUE(browser->findChild<QWidget *>(QStringLiteral("sftp-drop-overlay"))->isVisible());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &drop);
    EXPECT_FALSE(browser->isDragging());
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty() && messages.last().startsWith(QStringLiteral("Uploaded 3")); }));
    EXPECT_EQ(messages, (QStringList{"Folders can't be uploaded by dropping — skipped 2", "Uploading 3 file(s)…",
                                     "Uploading a.txt…", "Uploaded a.txt", "Uploading b.txt…", "Uploaded b.txt",
                                     "Uploading c.txt…", "Uploaded c.txt", "Uploaded 3 file(s)"}));
    EXPECT_EQ(remoteFile(tree + QStringLiteral("/c.txt")), QByteArray("C"));
    EXPECT_EQ(app->sftpUploads().size(), 3);

    // Only folders: only the skipped message.
    messages.clear();
    runTask(browser->onFilesDropped({local.path() + QStringLiteral("/d1")}));
    EXPECT_EQ(messages, QStringList{"Folders can't be uploaded by dropping — skipped 1"});
}

// Thousands of files take a while to read: the progress dialog comes, counts, and its Cancel ends
// the download before anything is saved.
TEST_F(SftpBrowserTest, AFolderArchiveThatTakesAWhileShowsItsProgressAndCancelEndsIt) {
    remote(QStringLiteral("mkdir -p '%1/many' && cd '%1/many' && for i in $(seq 3000); do printf x > f$i; done").arg(tree));
    openBrowser();
    savePath = local.path() + QStringLiteral("/many.tar.gz");
    auto task = launchTask([](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(browser->downloadFolderAsArchive(entry(QStringLiteral("many")))));
    ASSERT_TRUE(waitUntil([&] { return openDialog() != nullptr; }));
    click(QStringLiteral("Archive format: TAR.GZ"))(openDialog());
    const auto shownProgress = [] { return qobject_cast<SftpProgressDialog *>(openDialog()); };
    ASSERT_TRUE(waitUntil([&] { return shownProgress() != nullptr || task->done; }));
    ASSERT_FALSE(task->done) << "the download ended before its progress dialog came: " << messages.join(QLatin1Char('|')).toStdString();
    QPointer<SftpProgressDialog> progress = shownProgress();
    ASSERT_TRUE(waitUntil([&] { return !progress || !progress->bytesLabel()->text().startsWith(QStringLiteral("0 B")); }));
    ASSERT_TRUE(progress) << "the download ended before anything was counted";
    progress->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return task->done; }));
    EXPECT_FALSE(task->error);
    spin();
    EXPECT_EQ(messages.value(messages.size() - 1), QStringLiteral("Cancelled")) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(proposedNames.isEmpty()) << "no save dialog";
    EXPECT_FALSE(QFile::exists(*savePath));
    EXPECT_EQ(shownProgress(), nullptr);
}

TEST_F(SftpBrowserTest, AFolderDownloadsAsOneTarGzHoldingItsFilesUnderItsName) {
    remote(QStringLiteral("cd '%1' && mkdir -p logs/a logs/empty && printf bee > logs/a/b.txt && printf sea > logs/c.txt")
               .arg(tree));
    openBrowser();
    savePath = local.path() + QStringLiteral("/logs.tar.gz");
    withDialog(browser->downloadFolderAsArchive(entry(QStringLiteral("logs"))), click(QStringLiteral("Archive format: TAR.GZ")));
    EXPECT_EQ(proposedNames, QStringList{"logs.tar.gz"});
    EXPECT_EQ(messages, (QStringList{"Compressing…", QStringLiteral("Saved to ") + *savePath}));
    const ArchiveEntries entries = extractArchive(readLocal(*savePath), ArchiveFormat::tarGz);
    QStringList got = entries.names();
    got.sort();
    EXPECT_EQ(got, (QStringList{"logs/a/b.txt", "logs/c.txt"}));
    EXPECT_EQ(entries.value(QStringLiteral("logs/a/b.txt")), QByteArray("bee"));

    // Extracting it again puts the files into the chosen folder.
    pickPaths = {*savePath};
    withDialog(browser->uploadAsArchive(), click(QStringLiteral("Archive format: ZIP")));
    const QStringList uploaded = names().filter(QStringLiteral("archive-"));
    ASSERT_EQ(uploaded.size(), 1);
    EXPECT_TRUE(uploaded[0].endsWith(QStringLiteral(".zip")));
    folderPath = local.path() + QStringLiteral("/unpacked");
    QDir().mkpath(*folderPath);
    runTask(browser->downloadAndExtract(entry(uploaded[0])));
    EXPECT_EQ(readLocal(*folderPath + QStringLiteral("/logs.tar.gz")), readLocal(*savePath));
}

TEST_F(SftpBrowserTest, TheEditCheckUsesTheSizeOfWhatALinkLeadsTo) {
    remote(QStringLiteral("cd '%1' && head -c 2000000 /dev/zero > big && printf hi > small && touch empty && "
                          "head -c 1048575 /dev/zero > edge && ln -s big to-big && ln -s small to-small && ln -s nowhere dangling")
               .arg(tree));
    openBrowser({});
    const std::pair<const char *, bool> cases[] = {{"big", false},    {"small", true},     {"empty", false}, {"edge", true},
                                                   {"to-big", false}, {"to-small", true}, {"dangling", false}};
    for (const auto &[name, editable] : cases)
        EXPECT_EQ(runTask(browser->isEditable(entry(QString::fromLatin1(name)))), editable) << name;
}

TEST_F(SftpBrowserTest, EditOpensTheEditorAndASaveIsJournalledAndListedAgain) {
    remote(QStringLiteral("cd '%1' && printf 'port=80\\n' > app.conf").arg(tree));
    openBrowser();
    runTask(browser->editInApp(entry(QStringLiteral("app.conf"))));
    spin();
    auto *editor = browser->window()->findChild<SftpEditorScreen *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->remotePath(), tree + QStringLiteral("/app.conf"));
    editor->editor()->setText(QStringLiteral("port=8080\n"));
    runTask(editor->save());
    ASSERT_TRUE(waitUntil([&] { return !browser->isLoading() && journalled(JournalKind::sftpSave).size() == 1; }));
    EXPECT_EQ(remoteFile(tree + QStringLiteral("/app.conf")), QByteArray("port=8080\n"));
    EXPECT_EQ(metaValue(journalled(JournalKind::sftpSave).at(0), QStringLiteral("bytes")), QStringLiteral("10"));
}

TEST_F(SftpBrowserTest, InPickModeAFileIsHandedBackAndFoldersStillOpen) {
    remote(QStringLiteral("cd '%1' && mkdir sub && touch sub/a.db").arg(tree));
    std::optional<QString> picked;
    SftpBrowserOptions options;
    options.onPick = [&picked](const QString &path) { picked = path; };
    openBrowser(options);
    runTask(browser->activate(entry(QStringLiteral("sub"))));
    runTask(browser->activate(entry(QStringLiteral("a.db"))));
    EXPECT_EQ(picked, tree + QStringLiteral("/sub/a.db"));
}

class SftpBrowserNoSessionTest : public test::ScreenTest {};

TEST_F(SftpBrowserNoSessionTest, WithoutAnSshSessionTheBrowserSaysSoAndOpensNothing) {
    auto *browser = new SftpBrowserScreen(*app, QStringLiteral("no-such-session"));
    show(browser);
    ASSERT_TRUE(waitUntil([&] { return !browser->isLoading(); }));
    EXPECT_EQ(browser->errorText(), QStringLiteral("No active SSH session"));
    EXPECT_FALSE(browser->isChannelOpen());
    EXPECT_FALSE(browser->findChild<QWidget *>(QStringLiteral("sftp-new-folder"))->isEnabled());
    EXPECT_TRUE(browser->findChild<QWidget *>(QStringLiteral("sftp-refresh"))->isEnabled());
}

TEST(SftpBrowserHelpers, NamesAndCommands) {
    EXPECT_EQ(buildCdCommand(QStringLiteral("/var/log")), QStringLiteral(" cd '/var/log'\n"));
    EXPECT_EQ(buildCdCommand(QStringLiteral("/var/log")).size(), 15);
    const std::pair<const char *, const char *> names[] = {
        {"/home/u/a.txt", "a.txt"}, {"/home/u/notes/", "notes"}, {"plain", "plain"}, {"/", ""}};
    for (const auto &[path, name] : names) EXPECT_EQ(remoteNameFor(QString::fromLatin1(path)), QString::fromLatin1(name)) << path;
}

}  // namespace
}  // namespace qo
