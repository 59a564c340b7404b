// Screenshots of the lock screen and the app-wide prompts, drawn on a real X display (Xvfb) into
// build/test/screenshots/ for people to look at. The test starts Xvfb and runs itself again on it.

#include "fake_biometric.h"
#include "l10n/locale_controller.h"
#include "services/lock/lock_controller.h"
#include "support/launch_task.h"
#include "support/screenshot.h"
#include "support/widget_util.h"
#include "support/xvfb_fixture.h"
#include "widgets/lock/lock_overlay.h"
#include "widgets/lock/lock_screen.h"
#include "widgets/prompts/session_prompts.h"
#include "widgets/shortcuts/keyboard_shortcuts_host.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qo {
namespace {

const char *const kShots[] = {"lock_screen.png", "lock_screen_no_credentials.png", "host_key_dialog.png",
                              "passphrase_dialog.png", "close_tab_confirm.png"};

QString shotDir() { return QDir(qEnvironmentVariable("QO_BIN_DIR")).filePath(QStringLiteral("../screenshots")); }

using test::spin;
using test::shownDialog;

bool save(QWidget *widget, const char *name) {
    spin();
    QDir().mkpath(shotDir());
    return widget->grab().save(QDir(shotDir()).filePath(QString::fromLatin1(name)));
}


void draw() {
    LocaleController locale;
    locale.setSettingsCode(QStringLiteral("en"));
    locale.install();

    // The lock screen over a window with some content, once after a failed unlock and once on a
    // machine where the user has no password to check.
    LockController lock(true);
    test::FakeBiometric bio;
    LockOverlay overlay(&lock, &bio);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(new QLabel(QStringLiteral("Hosts")));
    overlay.setContent(content);
    overlay.resize(900, 600);
    overlay.show();
    spin();
    overlay.lockScreen()->unlock();
    bio.answer(false);
    spin();
    EXPECT_TRUE(test::showsTexts(overlay.lockScreen(), {QStringLiteral("Quillorbit locked"),
                                                        QStringLiteral("Authentication cancelled or failed")}));
    ASSERT_TRUE(save(&overlay, "lock_screen.png"));
    bio.nextAvailability = LockAvailability::noCredential;
    lock.clearLock();
    lock.lockNow();
    QSignalSpy checked(overlay.lockScreen(), &LockScreen::credentialsChecked);
    ASSERT_TRUE(checked.wait(2000));
    spin();
    EXPECT_TRUE(test::showsTexts(overlay.lockScreen(), {QStringLiteral("This device no longer has biometrics"),
                                                        QStringLiteral("Disable app lock")}));
    ASSERT_TRUE(save(&overlay, "lock_screen_no_credentials.png"));
    lock.clearLock();
    spin();

    QWidget window;
    window.resize(900, 600);
    window.show();
    PromptHost host{[&window]() -> QWidget * { return &window; }, &lock};

    HostKeyEvaluation e;
    e.host = QStringLiteral("build.example.org");
    e.port = 2222;
    e.keyType = QStringLiteral("ssh-ed25519");
    e.fingerprint = QStringLiteral("MD5:0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:c6:d7:e8:f9");
    auto trust = test::launchTask(showHostKeyDialog(host, e));
    spin();
    QDialog *dialog = shownDialog(&window, "hostKeyDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(test::showsTexts(dialog, {QStringLiteral("Unknown SSH host"), QStringLiteral("build.example.org"),
                                          QStringLiteral("MD5:0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:c6:d7:e8:f9"),
                                          QStringLiteral("Trust")}));
    ASSERT_TRUE(save(dialog, "host_key_dialog.png"));
    dialog->reject();

    auto passphrase = test::launchTask(showPassphraseDialog(host, QStringLiteral("id_ed25519_work")));
    spin();
    dialog = shownDialog(&window, "passphraseDialog");
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("passphrase")), QStringLiteral("secret"));
    EXPECT_TRUE(test::showsTexts(dialog, {QStringLiteral("id_ed25519_work")}));
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("passphrase"))->echoMode(), QLineEdit::Password);
    ASSERT_TRUE(save(dialog, "passphrase_dialog.png"));
    dialog->reject();

    ShortcutActions actions;
    actions.sessionCount = [] { return 1; };
    actions.activeIndex = [] { return 0; };
    actions.sessionIdAt = [](int) { return QStringLiteral("s1"); };
    actions.isConnectedAt = [](int) { return true; };
    actions.closeSession = [](int) {};
    KeyboardShortcutsHost shortcuts(new QWidget, actions, &lock);
    shortcuts.resize(900, 600);
    shortcuts.show();
    shortcuts.closeActiveTab();
    spin();
    dialog = shownDialog(&shortcuts, "closeTabConfirm");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(test::showsTexts(dialog, {QStringLiteral("Close this tab?"), QStringLiteral("The session will be disconnected.")}));
    ASSERT_TRUE(save(dialog, "close_tab_confirm.png"));
    dialog->reject();
    spin();
}

TEST(PromptScreenshotsTest, RenderOnXvfb) {
    // The second run, on the Xvfb display, draws.
    if (!qEnvironmentVariableIsEmpty("QO_SCREENSHOT_CHILD")) {
        draw();
        return;
    }
    test::XvfbFixture x;
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    for (const char *shot : kShots) QFile::remove(QDir(shotDir()).filePath(QString::fromLatin1(shot)));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("QO_SCREENSHOT_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=PromptScreenshotsTest.RenderOnXvfb")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    for (const char *shot : kShots) {
        EXPECT_GT(QFileInfo(QDir(shotDir()).filePath(QString::fromLatin1(shot))).size(), 1000) << shot;
    }
}

}  // namespace
}  // namespace qo
