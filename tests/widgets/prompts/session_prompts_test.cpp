#include "widgets/prompts/session_prompts.h"

#include "l10n/locale_controller.h"
#include "services/lock/lock_controller.h"
#include "support/launch_task.h"
#include "support/widget_util.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::spin;

// The current screen the prompts open over, with the English catalogue and an app lock.
struct Screen {
    LocaleController locale;
    LockController lock{false};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    bool mounted = true;
    Screen() {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
        window->resize(600, 400);
        window->show();
    }
    PromptHost host() {
        return {[this]() -> QWidget * { return mounted ? window.get() : nullptr; }, &lock};
    }
    QDialog *shown(const char *name) const { return test::shownDialog(window.get(), name); }
};

QString text(QWidget *dialog, const char *name) {
    auto *label = dialog->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

HostKeyEvaluation evaluation() {
    HostKeyEvaluation e;
    e.host = QStringLiteral("build.example.org");
    e.port = 2222;
    e.keyType = QStringLiteral("ssh-ed25519");
    e.fingerprint = QStringLiteral("MD5:0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:c6:d7:e8:f9");
    e.sha256Fingerprint = QStringLiteral("SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s");
    return e;
}

TEST(HostKeyDialogTest, ShowsTheHostAndKeyAndTrustAnswersTrue) {
    Screen screen;
    auto answer = test::launchTask(showHostKeyDialog(screen.host(), evaluation()));
    QDialog *dialog = screen.shown("hostKeyDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(text(dialog, "title"), QStringLiteral("Unknown SSH host"));
    EXPECT_EQ(text(dialog, "firstTime"), QStringLiteral("This is the first time you connect to:"));
    EXPECT_EQ(text(dialog, "hostPort"), QStringLiteral("build.example.org:2222"));
    EXPECT_EQ(text(dialog, "keyType"), QStringLiteral("Type: ssh-ed25519"));
    EXPECT_EQ(text(dialog, "fingerprintTitle"), QStringLiteral("Fingerprint:"));
    // SHA256 first, as ssh-keygen -l prints it, and MD5 below it.
    EXPECT_EQ(text(dialog, "fingerprint"), evaluation().sha256Fingerprint);
    EXPECT_EQ(text(dialog, "fingerprintMd5"), evaluation().fingerprint);
    auto *layout = dialog->layout();
    ASSERT_NE(layout, nullptr);
    EXPECT_LT(layout->indexOf(dialog->findChild<QLabel *>(QStringLiteral("fingerprint"))),
              layout->indexOf(dialog->findChild<QLabel *>(QStringLiteral("fingerprintMd5"))));
    EXPECT_TRUE(text(dialog, "help").startsWith(QStringLiteral("If you trust this server tap \"Trust\".")));
    auto *trust = dialog->findChild<QPushButton *>(QStringLiteral("trust"));
    ASSERT_NE(trust, nullptr);
    EXPECT_EQ(trust->text(), QStringLiteral("Trust"));
    QTest::mouseClick(trust, Qt::LeftButton);
    spin();
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value, true);
}

TEST(HostKeyDialogTest, CancelEscapeOrClosingAnswersFalse) {
    const std::function<void(QDialog *)> closers[] = {
        [](QDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton); },
        [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](QDialog *d) { d->close(); },
        [](QDialog *d) { delete d; },
    };
    for (const auto &close : closers) {
        Screen screen;
        auto answer = test::launchTask(showHostKeyDialog(screen.host(), evaluation()));
        QDialog *dialog = screen.shown("hostKeyDialog");
        ASSERT_NE(dialog, nullptr);
        close(dialog);
        spin();
        ASSERT_TRUE(answer->done);
        EXPECT_EQ(answer->value, false);
    }
}

TEST(HostKeyDialogTest, WithoutAScreenTheKeyIsRefusedWithoutADialog) {
    Screen screen;
    screen.mounted = false;
    auto answer = test::launchTask(showHostKeyDialog(screen.host(), evaluation()));
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value, false);
    EXPECT_EQ(screen.window->findChild<QDialog *>(), nullptr);
}

TEST(HostKeyDialogTest, TheOwnMacAsksItsOwnQuestion) {
    Screen screen;
    HostKeyEvaluation e = evaluation();
    e.isLocalMac = true;
    auto answer = test::launchTask(showHostKeyDialog(screen.host(), e));
    EXPECT_EQ(screen.shown("hostKeyDialog"), nullptr);
    QDialog *dialog = screen.shown("localMacHostKeyDialog");
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("trust")), Qt::LeftButton);
    spin();
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value, true);
}

TEST(HostKeyDialogTest, RaisedWhileLockedItWaitsForTheUnlock) {
    Screen screen;
    screen.lock.lockNow();
    auto answer = test::launchTask(showHostKeyDialog(screen.host(), evaluation()));
    spin();
    EXPECT_FALSE(answer->done);
    EXPECT_EQ(screen.window->findChild<QDialog *>(), nullptr);

    screen.lock.clearLock();
    spin();
    QDialog *dialog = screen.shown("hostKeyDialog");
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("trust")), Qt::LeftButton);
    spin();
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value, true);
}

TEST(HostKeyDialogTest, AScreenGoneDuringTheLockRefusesTheKey) {
    Screen screen;
    screen.lock.lockNow();
    auto answer = test::launchTask(showHostKeyDialog(screen.host(), evaluation()));
    screen.mounted = false;
    screen.lock.clearLock();
    spin();
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value, false);
}

TEST(PassphraseDialogTest, AnswersWhatWasTypedAnEmptyFieldIncluded) {
    struct Case {
        const char *what;
        QString typed;
        bool pressEnter;
    } const cases[] = {
        {"Connect with text", QStringLiteral("open sesame"), false},
        {"Enter with text", QStringLiteral("open sesame"), true},
        {"Connect with an empty field", QString(), false},
        {"Enter with an empty field", QString(), true},
    };
    for (const Case &c : cases) {
        Screen screen;
        auto answer = test::launchTask(showPassphraseDialog(screen.host(), QStringLiteral("id_work")));
        QDialog *dialog = screen.shown("passphraseDialog");
        ASSERT_NE(dialog, nullptr) << c.what;
        EXPECT_EQ(text(dialog, "title"), QStringLiteral("Passphrase for id_work"));
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("passphrase"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(field->hasFocus() || QApplication::focusWidget() == field || !dialog->isActiveWindow());
        QTest::keyClicks(field, c.typed);
        if (c.pressEnter) {
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            auto *connect = dialog->findChild<QPushButton *>(QStringLiteral("connect"));
            EXPECT_EQ(connect->text(), QStringLiteral("Connect"));
            QTest::mouseClick(connect, Qt::LeftButton);
        }
        spin();
        ASSERT_TRUE(answer->done) << c.what;
        ASSERT_TRUE(answer->value.has_value());
        EXPECT_EQ(*answer->value, std::optional<QString>(c.typed)) << c.what;
    }
}

TEST(PasswordDialogTest, AsksForTheAccountsPasswordHiddenAndCancelAnswersNothing) {
    for (const bool cancel : {false, true}) {
        Screen screen;
        auto answer = test::launchTask(showPasswordDialog(screen.host(), QStringLiteral("ann@db1.example.org")));
        QDialog *dialog = screen.shown("passwordDialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(text(dialog, "title"), QStringLiteral("Password for ann@db1.example.org"));
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("password"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        QTest::keyClicks(field, QStringLiteral("hunter2"));
        if (cancel) {
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        } else {
            QTest::keyClick(field, Qt::Key_Return);
        }
        spin();
        ASSERT_TRUE(answer->done) << cancel;
        ASSERT_TRUE(answer->value.has_value());
        EXPECT_EQ(*answer->value, cancel ? std::nullopt : std::optional<QString>(QStringLiteral("hunter2")));
    }
    // Under the lock screen nobody is asked.
    Screen screen;
    screen.lock.lockNow();
    auto answer = test::launchTask(showPasswordDialog(screen.host(), QStringLiteral("ann@db1")));
    spin();
    EXPECT_EQ(screen.shown("passwordDialog"), nullptr);
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(*answer->value, std::nullopt);
}

TEST(PassphraseDialogTest, CancelAndDismissingAnswerNothing) {
    const std::function<void(QDialog *)> closers[] = {
        [](QDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton); },
        [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](QDialog *d) { d->close(); },
    };
    for (const auto &close : closers) {
        Screen screen;
        auto answer = test::launchTask(showPassphraseDialog(screen.host(), QStringLiteral("id_work")));
        QDialog *dialog = screen.shown("passphraseDialog");
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("passphrase")), QStringLiteral("typed"));
        close(dialog);
        spin();
        ASSERT_TRUE(answer->done);
        EXPECT_EQ(*answer->value, std::nullopt);
    }
}

TEST(PassphraseDialogTest, LockedOrWithoutAScreenItAnswersNothingWithoutADialog) {
    for (const bool locked : {true, false}) {
        Screen screen;
        if (locked) screen.lock.lockNow();
        screen.mounted = locked;  // locked with a screen, or unlocked without one
        auto answer = test::launchTask(showPassphraseDialog(screen.host(), QStringLiteral("id_work")));
        ASSERT_TRUE(answer->done);
        EXPECT_EQ(*answer->value, std::nullopt);
        EXPECT_EQ(screen.window->findChild<QDialog *>(), nullptr);
    }
}

}  // namespace
}  // namespace qo
