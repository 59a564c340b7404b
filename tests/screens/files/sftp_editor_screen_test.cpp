// The remote text editor over the test sshd: line endings kept or chosen, the dirty rule, go to
// line, saves that keep the file's permission bits, failures that keep the text, the discard
// question, find and the status bar.

#include "screens/files/sftp_editor_screen.h"

#include "screens/files/code_find_panel.h"
#include "screens/files/qsci_includes.h"
#include "services/sftp/remote_text_save.h"

#include "l10n/locale_controller.h"
#include "models/records/shell_theme.h"
#include "support/screenshot.h"
#include "support/sftp_remote_fixture.h"
#include "widgets/kit/app_palette.h"
#include "support/widget_util.h"
#include "widgets/kit/page_stack.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace qo::test {
namespace {

class SftpEditorScreenTest : public SftpRemoteTest {
protected:
    void SetUp() override {
        SftpRemoteTest::SetUp();
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
        stack = std::make_unique<kit::PageStack>();
        stack->push(new QWidget);
        stack->resize(900, 700);
        stack->show();
    }
    void TearDown() override {
        stack.reset();
        spin();
        SftpRemoteTest::TearDown();
    }

    // Writes the bytes to a file in the home folder and opens the editor on them, as the browser
    // does after reading the file.
    SftpEditorScreen *open(const QString &name, const QByteArray &bytes, const QString &mode = QStringLiteral("644")) {
        path = remotePath(name);
        runTask(sftp->writeFile(path, bytes));
        remote(QStringLiteral("chmod %1 '%2'").arg(mode, path));
        saved.reset();
        auto *screen = new SftpEditorScreen(*sftp, path, bytes, [this](qint64 n) { saved = n; });
        stack->push(screen);
        spin();
        return screen;
    }
    QByteArray content() { return remote(QStringLiteral("cat '%1'").arg(path)); }
    static void type(SftpEditorScreen *s, const QString &text) {
        s->editor()->setFocus();
        QTest::keyClicks(s->editor(), text);
        spin();
    }
    void saveAndWait(SftpEditorScreen *s) {
        QPointer<SftpEditorScreen> guard(s);
        s->saveButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !guard || !guard->isSaving(); }));
        spin();
    }

    LocaleController locale;
    std::unique_ptr<kit::PageStack> stack;
    QString path;
    std::optional<qint64> saved;
};

TEST_F(SftpEditorScreenTest, KeepsOrUnifiesTheFilesLineEndingsOnSave) {
    const struct {
        const char *bytes;
        const char *shown;
        const char *written;  // after typing "x" at the start
    } cases[] = {
        {"a\r\nb\r\n", "CRLF", "xa\r\nb\r\n"},
        {"a\r\nb\nc\r\n", "CRLF", "xa\r\nb\r\nc\r\n"},
        {"a\rb\r", "CR", "xa\rb\r"},
        {"a\nb", "LF", "xa\nb"},
    };
    for (const auto &c : cases) {
        SftpEditorScreen *screen = open(QStringLiteral("endings.txt"), QByteArray(c.bytes));
        QSignalSpy finished(screen, &SftpEditorScreen::finished);
        EXPECT_EQ(screen->lineEndingButton()->text(), QString::fromLatin1(c.shown)) << c.bytes;
        type(screen, QStringLiteral("x"));
        saveAndWait(screen);
        EXPECT_EQ(content(), QByteArray(c.written)) << c.bytes;
        EXPECT_EQ(saved, qint64(qstrlen(c.written)));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(finished.at(0).at(0).toBool());
        EXPECT_EQ(stack->depth(), 1) << "a saved editor leaves";
        EXPECT_FALSE(remoteExists(remoteTextTemporaryPath(path)));
    }
}

TEST_F(SftpEditorScreenTest, OnlyTheTextMakesTheFileDirty) {
    SftpEditorScreen *screen = open(QStringLiteral("dirty.conf"), "one\r\ntwo\r\n");
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    screen->setLineEnding(LineEnding::lf);
    EXPECT_FALSE(screen->isDirty());
    EXPECT_FALSE(screen->saveButton()->isEnabled()) << "a line ending alone saves nothing";
    type(screen, QStringLiteral("z"));
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    QTest::keyClick(screen->editor(), Qt::Key_Backspace);
    spin();
    EXPECT_FALSE(screen->isDirty());
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    // Leaving a clean file asks nothing.
    EXPECT_TRUE(stack->pop());
    EXPECT_EQ(shownDialog(stack.get(), "kit-confirm"), nullptr);

    // After an edit the chosen ending is written throughout.
    screen = open(QStringLiteral("dirty.conf"), "one\r\ntwo\r\n");
    screen->setLineEnding(LineEnding::lf);
    type(screen, QStringLiteral("z"));
    saveAndWait(screen);
    EXPECT_EQ(content(), QByteArray("zone\ntwo\n"));
}

TEST_F(SftpEditorScreenTest, GoToLineSelectsAWholeClampedLine) {
    SftpEditorScreen *screen = open(QStringLiteral("lines.txt"), "first\nsecond\nthird\n");
    const struct {
        std::optional<int> asked;
        const char *selected;
    } cases[] = {{2, "second"}, {0, "first"}, {99, ""}, {3, "third"}};
    for (const auto &c : cases) {
        screen->goToLine(c.asked);
        EXPECT_EQ(screen->editor()->selectedText(), QString::fromLatin1(c.selected)) << c.asked.value_or(-1);
    }
    // Line 99 is the empty line after the final break; an empty answer leaves the selection alone.
    screen->goToLine(3);
    screen->goToLine(std::nullopt);
    EXPECT_EQ(screen->editor()->selectedText(), QStringLiteral("third"));

    // Through the dialog: digits only, Enter answers.
    screen->findChild<QToolButton *>(QStringLiteral("editor-go-to-line"))->click();
    spin();
    QDialog *dialog = shownDialog(screen, "editor-go-to-line-dialog");
    ASSERT_NE(dialog, nullptr);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("go-to-line-field"));
    QTest::keyClicks(field, QStringLiteral("a2"));
    EXPECT_EQ(field->text(), QStringLiteral("2"));
    QTest::keyClick(field, Qt::Key_Return);
    spin();
    EXPECT_EQ(screen->editor()->selectedText(), QStringLiteral("second"));
}

TEST_F(SftpEditorScreenTest, ASavedFileKeepsItsPermissionBits) {
    for (const char *mode : {"600", "755"}) {
        SftpEditorScreen *screen = open(QStringLiteral("keep-mode"), "#!/bin/sh\necho hi\n", QString::fromLatin1(mode));
        type(screen, QStringLiteral("#"));
        saveAndWait(screen);
        EXPECT_EQ(remote(QStringLiteral("stat -c %a '%1'").arg(path)).trimmed(), QByteArray(mode));
    }
}

TEST_F(SftpEditorScreenTest, AFileOpenedThroughALinkIsSavedIntoItsTargetAndTheLinkStays) {
    const QString target = remotePath(QStringLiteral("real.conf"));
    const QString link = remotePath(QStringLiteral("site.conf"));
    remote(QStringLiteral("printf 'listen 80;\\n' > '%1' && ln -sf real.conf '%2'").arg(target, link));
    auto *screen = new SftpEditorScreen(*sftp, link, "listen 80;\n", [](qint64) {});
    stack->push(screen);
    spin();
    type(screen, QStringLiteral("# "));
    saveAndWait(screen);
    EXPECT_EQ(remote(QStringLiteral("readlink '%1'").arg(link)).trimmed(), QByteArray("real.conf"));
    EXPECT_EQ(remote(QStringLiteral("cat '%1'").arg(target)), QByteArray("# listen 80;\n"));
}

TEST_F(SftpEditorScreenTest, AFailedSaveKeepsTheTextAndShowsTheError) {
    const QString dir = remotePath(QStringLiteral("locked"));
    remote(QStringLiteral("mkdir -p '%1'").arg(dir));
    SftpEditorScreen *screen = open(QStringLiteral("locked/app.conf"), "key=1\n");
    remote(QStringLiteral("chmod 555 '%1'").arg(dir));
    type(screen, QStringLiteral("#"));
    QSignalSpy finished(screen, &SftpEditorScreen::finished);
    saveAndWait(screen);
    remote(QStringLiteral("chmod 755 '%1'").arg(dir));
    EXPECT_FALSE(screen->errorText().isEmpty());
    EXPECT_TRUE(screen->findChild<QLabel *>(QStringLiteral("sftp-editor-error"))->isVisible());
    EXPECT_EQ(screen->editor()->text(), QStringLiteral("#key=1\n"));
    EXPECT_TRUE(screen->saveButton()->isEnabled()) << "ready for another try";
    EXPECT_EQ(finished.size(), 0);
    EXPECT_FALSE(saved.has_value());
    EXPECT_EQ(content(), QByteArray("key=1\n"));

    // The next try, now allowed, clears the strip and saves.
    saveAndWait(screen);
    EXPECT_EQ(content(), QByteArray("#key=1\n"));
}

TEST_F(SftpEditorScreenTest, LeavingWithEditsAsksFirst) {
    SftpEditorScreen *screen = open(QStringLiteral("edit.txt"), "text\n");
    QSignalSpy finished(screen, &SftpEditorScreen::finished);
    type(screen, QStringLiteral("more "));
    EXPECT_FALSE(stack->pop()) << "the page stays while the question is open";
    spin();
    QDialog *dialog = shownDialog(stack.get(), "kit-confirm");
    ASSERT_NE(dialog, nullptr);
    auto *keep = dialog->findChild<QPushButton *>(QStringLiteral("kit-confirm-cancel"));
    EXPECT_EQ(keep->text(), QStringLiteral("Keep editing"));
    keep->click();
    spin();
    EXPECT_EQ(stack->top(), screen);
    EXPECT_EQ(finished.size(), 0);

    // The title bar's back button asks the same question.
    screen->findChild<QToolButton *>(QStringLiteral("sftp-editor-back"))->click();
    spin();
    dialog = shownDialog(stack.get(), "kit-confirm");
    ASSERT_NE(dialog, nullptr);
    auto *discard = dialog->findChild<QPushButton *>(QStringLiteral("kit-confirm-primary"));
    EXPECT_EQ(discard->text(), QStringLiteral("Discard"));
    discard->click();
    spin();
    EXPECT_EQ(stack->depth(), 1);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(content(), QByteArray("text\n"));
}

TEST_F(SftpEditorScreenTest, FindCountsMatchesAndEnablesItsButtonsOnlyWithAResult) {
    QByteArray text;
    for (int i = 0; i < 17; ++i) text += "echo step " + QByteArray::number(i) + "\n";
    SftpEditorScreen *screen = open(QStringLiteral("steps.sh"), text);
    CodeFindPanelView *panel = screen->findPanel();
    EXPECT_EQ(panel->preferredHeight(), 0);
    screen->findChild<QToolButton *>(QStringLiteral("editor-find"))->click();
    spin();
    EXPECT_EQ(panel->preferredHeight(), 36);
    QTest::keyClicks(panel->findField(), QStringLiteral("nothing-like-it"));
    EXPECT_EQ(panel->resultLabel()->text(), QStringLiteral("none"));
    EXPECT_FALSE(panel->previousButton()->isEnabled());
    EXPECT_FALSE(panel->nextButton()->isEnabled());
    EXPECT_TRUE(panel->closeButton()->isEnabled());

    panel->findField()->clear();
    QTest::keyClicks(panel->findField(), QStringLiteral("ECHO"));
    EXPECT_EQ(panel->resultLabel()->text(), QStringLiteral("1/17"));
    panel->nextButton()->click();
    panel->nextButton()->click();
    EXPECT_EQ(panel->resultLabel()->text(), QStringLiteral("3/17"));
    EXPECT_EQ(screen->editor()->selectedText(), QStringLiteral("echo"));
    panel->previousButton()->click();
    panel->previousButton()->click();
    panel->previousButton()->click();
    EXPECT_EQ(panel->resultLabel()->text(), QStringLiteral("17/17")) << "previous wraps";
    // Case-sensitive "ECHO" finds nothing.
    panel->findChild<QToolButton *>(QStringLiteral("find-case"))->click();
    EXPECT_EQ(panel->resultLabel()->text(), QStringLiteral("none"));
    panel->findChild<QToolButton *>(QStringLiteral("find-case"))->click();

    // Replace mode: twice the height; replace all in one step.
    screen->findChild<QToolButton *>(QStringLiteral("editor-replace"))->click();
    spin();
    EXPECT_EQ(panel->preferredHeight(), 72);
    EXPECT_TRUE(panel->replaceButton()->isEnabled());
    panel->replaceField()->setText(QStringLiteral("printf"));
    panel->replaceButton()->click();
    EXPECT_EQ(panel->resultLabel()->text().section(QLatin1Char('/'), 1), QStringLiteral("16"));
    panel->replaceAllButton()->click();
    EXPECT_EQ(panel->resultLabel()->text(), QStringLiteral("none"));
    EXPECT_FALSE(screen->editor()->text().contains(QStringLiteral("echo")));
    EXPECT_FALSE(panel->replaceAllButton()->isEnabled());
    screen->editor()->undo();
    EXPECT_EQ(screen->editor()->text().count(QStringLiteral("echo")), 16) << "replace all is one undo step";
    panel->closeButton()->click();
    EXPECT_EQ(panel->preferredHeight(), 0);
}

TEST_F(SftpEditorScreenTest, TheStatusBarShowsPositionLanguageAndEnding) {
    const struct {
        const char *name;
        const char *label;
    } cases[] = {{"deploy.sh", "Shell"}, {"README", "Plain text"}, {"page.html", "HTML"}};
    for (const auto &c : cases) {
        SftpEditorScreen *screen = open(QString::fromLatin1(c.name), "ab\r\ncd\r\n");
        EXPECT_EQ(screen->statusRight()->text(), QStringLiteral("%1    CRLF    UTF-8").arg(QLatin1String(c.label)));
        screen->editor()->setCursorPosition(1, 1);
        spin();
        EXPECT_EQ(screen->statusLeft()->text(), QStringLiteral("Ln 2, Col 2    3 lines"));
        stack->pop();
    }
}

TEST_F(SftpEditorScreenTest, AFileThatIsNotUtf8WarnsAndAsksBeforeTheFirstSave) {
    SftpEditorScreen *screen = open(QStringLiteral("latin1.txt"), QByteArray("caf\xe9\n"));
    EXPECT_TRUE(screen->findChild<QLabel *>(QStringLiteral("sftp-editor-undecodable"))->isVisible());
    type(screen, QStringLiteral("x"));
    screen->saveButton()->click();
    spin();
    QDialog *dialog = shownDialog(stack.get(), "kit-confirm");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton *>(QStringLiteral("kit-confirm-cancel"))->click();
    spin();
    EXPECT_FALSE(screen->isSaving());
    EXPECT_EQ(content(), QByteArray("caf\xe9\n")) << "nothing written without a yes";

    screen->saveButton()->click();
    spin();
    dialog = shownDialog(stack.get(), "kit-confirm");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton *>(QStringLiteral("kit-confirm-primary"))->click();
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }));
    EXPECT_EQ(content(), QByteArray("xcaf\xef\xbf\xbd\n"));
}

}  // namespace
}  // namespace qo::test

namespace qo::test {
namespace {

// For people to look at: a shell script in the dark theme, then the same with find and replace open.
TEST_F(SftpEditorScreenTest, Screenshots) {
    QO_RUN_UNDER_XVFB();
    kit::applyAppTheme(*builtInTheme(QStringLiteral("clean_dark")));
    const QByteArray script =
        "#!/usr/bin/env bash\n"
        "# Rotate the application logs and restart the worker.\n"
        "set -euo pipefail\n"
        "\n"
        "LOG_DIR=/var/log/app\n"
        "KEEP=14\n"
        "\n"
        "rotate() {\n"
        "    local file=\"$1\"\n"
        "    if [ -s \"$file\" ]; then\n"
        "        mv \"$file\" \"$file.$(date +%Y%m%d)\"\n"
        "        gzip -9 \"$file.$(date +%Y%m%d)\"\n"
        "    fi\n"
        "}\n"
        "\n"
        "for f in \"$LOG_DIR\"/*.log; do\n"
        "    rotate \"$f\"\n"
        "done\n"
        "find \"$LOG_DIR\" -name '*.gz' -mtime +$KEEP -delete\n"
        "systemctl restart app-worker.service\n"
        "echo \"rotated at $(date)\"\n";
    SftpEditorScreen *screen = open(QStringLiteral("rotate-logs.sh"), script, QStringLiteral("755"));
    stack->resize(900, 640);
    screen->editor()->setCursorPosition(5, 7);
    type(screen, QStringLiteral("  # days"));
    EXPECT_FALSE(saveScreenshot(stack.get(), QStringLiteral("sftp_editor")).isEmpty());
    screen->findChild<QToolButton *>(QStringLiteral("editor-replace"))->click();
    spin();
    QTest::keyClicks(screen->findPanel()->findField(), QStringLiteral("rotate"));
    screen->findPanel()->nextButton()->click();
    screen->findPanel()->replaceField()->setText(QStringLiteral("archive"));
    spin(20);
    EXPECT_FALSE(saveScreenshot(stack.get(), QStringLiteral("sftp_editor_find")).isEmpty());
}

}  // namespace
}  // namespace qo::test
