#include "widgets/lock/lock_overlay.h"

#include "fake_biometric.h"
#include "l10n/locale_controller.h"
#include "services/lock/lock_controller.h"
#include "support/widget_util.h"
#include "widgets/lock/lock_screen.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::FakeBiometric;

using test::spin;
using test::shownDialog;

// A window as the program builds it: the pages (here a stand-in terminal with a shortcut and a
// button) under the lock overlay.
struct Window {
    LocaleController locale;
    LockController lock;
    FakeBiometric bio;
    std::unique_ptr<LockOverlay> overlay;
    QLineEdit *terminal;
    QPushButton *button;
    int shortcutHits = 0;
    int buttonClicks = 0;

    explicit Window(bool locked) : lock(locked) {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
        overlay = std::make_unique<LockOverlay>(&lock, &bio);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        terminal = new QLineEdit(content);
        terminal->setObjectName(QStringLiteral("terminal"));
        button = new QPushButton(QStringLiteral("Connect"), content);
        layout->addWidget(terminal);
        layout->addWidget(button);
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), content);
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcutHits; });
        QObject::connect(button, &QPushButton::clicked, [this] { ++buttonClicks; });
        overlay->setContent(content);
        overlay->resize(640, 480);
        overlay->show();
        QApplication::setActiveWindow(overlay.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(overlay.get()));
        spin();
    }
    LockScreen *screen() const { return overlay->lockScreen(); }
    template <typename T>
    T *find(const char *name) const {
        return overlay->findChild<T *>(QString::fromLatin1(name));
    }
    void typeIntoTerminalAndPoke() {
        terminal->setFocus();
        QTest::keyClicks(terminal, QStringLiteral("ls"));
        QTest::keyClick(terminal, Qt::Key_T, Qt::ControlModifier);
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseDClick(terminal, Qt::LeftButton);
        spin();
    }
};

TEST(LockOverlayTest, StartingLockedShowsTheLockScreenOverEverything) {
    Window w(true);
    ASSERT_TRUE(w.screen()->isVisible());
    EXPECT_EQ(w.screen()->geometry(), w.overlay->rect());
    EXPECT_EQ(w.find<QLabel>("title")->text(), QStringLiteral("Quillorbit locked"));
    EXPECT_EQ(w.find<QLabel>("subtitle")->text(), QStringLiteral("Use your fingerprint, Face ID or device PIN to enter."));
    EXPECT_EQ(w.find<QPushButton>("unlock")->text(), QStringLiteral("Unlock"));
    EXPECT_EQ(QApplication::focusWidget(), w.screen()->passwordField());
    // Nothing asks the system before the user presses Unlock.
    EXPECT_EQ(w.bio.authentications, 0);

    Window open(false);
    EXPECT_FALSE(open.screen()->isVisible());
}

TEST(LockOverlayTest, WhileLockedNoKeyShortcutOrClickReachesWhatIsUnderneath) {
    Window w(true);
    w.typeIntoTerminalAndPoke();
    EXPECT_EQ(w.terminal->text(), QString());
    EXPECT_EQ(w.shortcutHits, 0);
    EXPECT_EQ(w.buttonClicks, 0);
    // The focus is pulled back to the lock screen.
    EXPECT_EQ(QApplication::focusWidget(), w.screen()->passwordField());

    w.lock.clearLock();
    spin();
    EXPECT_FALSE(w.screen()->isVisible());
    w.typeIntoTerminalAndPoke();
    EXPECT_EQ(w.terminal->text(), QStringLiteral("ls"));
    EXPECT_EQ(w.shortcutHits, 1);
    EXPECT_EQ(w.buttonClicks, 1);
}

TEST(LockOverlayTest, TheLockScreenItselfStillTakesTyping) {
    Window w(true);
    QTest::keyClicks(w.screen()->passwordField(), QStringLiteral("hunter2"));
    QTest::keyClick(w.screen()->passwordField(), Qt::Key_Return);
    spin();
    ASSERT_EQ(w.bio.secrets, QStringList{QStringLiteral("hunter2")});
    EXPECT_EQ(w.bio.reasons, QStringList{QStringLiteral("Unlock Quillorbit")});
    // The typed password does not stay in the field.
    EXPECT_EQ(w.screen()->passwordField()->text(), QString());
    w.bio.answer(true);
    spin();
    EXPECT_FALSE(w.lock.locked());
    EXPECT_FALSE(w.screen()->isVisible());
}

TEST(LockOverlayTest, ADialogOpenWhenTheLockComesIsHiddenAndUnreachableUntilTheUnlock) {
    Window w(false);
    auto *dialog = new QDialog(w.overlay.get());
    auto *field = new QLineEdit(dialog);
    dialog->setModal(true);
    dialog->open();
    spin();
    ASSERT_TRUE(dialog->isVisible());

    w.lock.lockNow();
    spin();
    EXPECT_FALSE(dialog->isVisible());
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_EQ(field->text(), QString());
    // The lock screen is usable although a modal dialog was open.
    QTest::mouseClick(w.find<QPushButton>("unlock"), Qt::LeftButton);
    spin();
    EXPECT_EQ(w.bio.authentications, 1);
    w.bio.answer(true);
    spin();
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_EQ(field->text(), QStringLiteral("x"));
    delete dialog;
}

TEST(LockOverlayTest, ADialogOpenedWhileLockedWaitsHiddenAndTheLockScreenStaysUsable) {
    Window w(true);
    auto *dialog = new QDialog(w.overlay.get());
    dialog->setModal(true);
    dialog->open();
    spin();
    EXPECT_FALSE(dialog->isVisible());
    QTest::keyClicks(w.screen()->passwordField(), QStringLiteral("pw"));
    QTest::mouseClick(w.find<QPushButton>("unlock"), Qt::LeftButton);
    spin();
    EXPECT_EQ(w.bio.secrets, QStringList{QStringLiteral("pw")});
    w.bio.answer(true);
    spin();
    EXPECT_TRUE(dialog->isVisible());
    delete dialog;
}

TEST(LockScreenTest, AFailedUnlockKeepsTheLockShowsTheFailureAndChecksAgain) {
    Window w(true);
    const int queriesBefore = w.bio.availabilityQueries;
    QTest::mouseClick(w.find<QPushButton>("unlock"), Qt::LeftButton);
    w.bio.answer(false);
    spin();
    EXPECT_TRUE(w.lock.locked());
    EXPECT_EQ(w.screen()->errorText(), QStringLiteral("Authentication cancelled or failed"));
    EXPECT_TRUE(w.find<QLabel>("error")->isVisible());
    EXPECT_EQ(w.bio.availabilityQueries, queriesBefore + 1);
    EXPECT_FALSE(w.find<QPushButton>("disable")->isVisible());

    // A retry clears the text and can succeed.
    QTest::mouseClick(w.find<QPushButton>("unlock"), Qt::LeftButton);
    EXPECT_EQ(w.screen()->errorText(), std::nullopt);
    w.bio.answer(true);
    spin();
    EXPECT_FALSE(w.lock.locked());
}

TEST(LockScreenTest, PressingUnlockWhileAnAuthenticationRunsFailsAtOnceAndTheFirstStillUnlocks) {
    Window w(true);
    auto *unlock = w.find<QPushButton>("unlock");
    QTest::mouseClick(unlock, Qt::LeftButton);
    QTest::mouseClick(unlock, Qt::LeftButton);
    spin();
    EXPECT_EQ(w.bio.authentications, 1);
    EXPECT_EQ(w.screen()->errorText(), QStringLiteral("Authentication cancelled or failed"));
    w.bio.answer(true);
    spin();
    EXPECT_FALSE(w.lock.locked());
}

TEST(LockScreenTest, APlatformErrorKeepsTheLockAndOffersNoWayAround) {
    Window w(true);
    w.bio.nextAvailability = LockAvailability::unknown;
    QTest::mouseClick(w.find<QPushButton>("unlock"), Qt::LeftButton);
    w.bio.fail();
    spin();
    EXPECT_TRUE(w.lock.locked());
    EXPECT_TRUE(w.screen()->isVisible());
    EXPECT_EQ(w.screen()->errorText(), QStringLiteral("Authentication cancelled or failed"));
    EXPECT_FALSE(w.screen()->noCredentials());
    EXPECT_FALSE(w.find<QPushButton>("disable")->isVisible());
    EXPECT_FALSE(w.find<QLabel>("noCredentials")->isVisible());

    // The next lock starts without the old failure.
    w.lock.clearLock();
    w.lock.lockNow();
    spin();
    EXPECT_EQ(w.screen()->errorText(), std::nullopt);
}

TEST(LockScreenTest, WithoutACredentialTheDisablePathSwitchesTheSettingOffAfterConfirming) {
    Window w(true);
    w.bio.nextAvailability = LockAvailability::noCredential;
    int saves = 0;
    w.screen()->setDisableSetting([&saves]() -> QCoro::Task<void> {
        ++saves;
        co_return;
    });
    w.lock.clearLock();
    w.lock.lockNow();  // shown afresh: the check runs after its first frame
    QSignalSpy checked(w.screen(), &LockScreen::credentialsChecked);
    ASSERT_TRUE(checked.wait(2000));
    EXPECT_TRUE(w.screen()->noCredentials());
    EXPECT_EQ(w.find<QLabel>("noCredentials")->text(),
              QStringLiteral("This device no longer has biometrics or a passcode, so the app lock cannot verify you."));
    auto *disable = w.find<QPushButton>("disable");
    ASSERT_TRUE(disable->isVisible());
    EXPECT_EQ(disable->text(), QStringLiteral("Disable app lock"));

    // Cancel keeps everything as it was.
    QTest::mouseClick(disable, Qt::LeftButton);
    spin();
    auto *confirm = shownDialog(w.screen(), "lockDisableConfirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Disable app lock?"));
    EXPECT_EQ(confirm->findChild<QLabel *>(QStringLiteral("body"))->text(),
              QStringLiteral("Anyone who can use this device will be able to open Quillorbit."));
    QTest::mouseClick(confirm->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
    spin();
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(w.lock.locked());

    QTest::mouseClick(disable, Qt::LeftButton);
    spin();
    confirm = shownDialog(w.screen(), "lockDisableConfirm");
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
    spin();
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(w.lock.locked());
    EXPECT_FALSE(w.screen()->isVisible());
}

TEST(LockScreenTest, ASaveThatFailsKeepsTheLock) {
    Window w(true);
    w.bio.nextAvailability = LockAvailability::noCredential;
    w.screen()->setDisableSetting([]() -> QCoro::Task<void> {
        throw std::runtime_error("disk full");
        co_return;
    });
    w.lock.clearLock();
    w.lock.lockNow();
    QSignalSpy checked(w.screen(), &LockScreen::credentialsChecked);
    ASSERT_TRUE(checked.wait(2000));
    QTest::mouseClick(w.find<QPushButton>("disable"), Qt::LeftButton);
    spin();
    auto *confirm = shownDialog(w.screen(), "lockDisableConfirm");
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
    spin();
    EXPECT_TRUE(w.lock.locked());
    EXPECT_TRUE(w.screen()->isVisible());
    EXPECT_EQ(w.screen()->errorText(), QStringLiteral("Authentication cancelled or failed"));
}

}  // namespace
}  // namespace qo
