#include "widgets/local_terminal/local_mac_dialogs.h"

#include "l10n/locale_controller.h"
#include "support/run_task.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qo {
namespace {

// A window to open the dialogs over, with the English catalogue installed.
struct Screen {
    LocaleController locale;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Screen() {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
        window->show();
    }
    QDialog *dialog(const char *name) const { return window->findChild<QDialog *>(QString::fromLatin1(name)); }
};

QString labelText(QWidget *dialog, const char *name) {
    auto *label = dialog->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

void click(QWidget *dialog, const char *button) {
    auto *b = dialog->findChild<QAbstractButton *>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
}

HostKeyEvaluation localMacEvaluation() {
    HostKeyEvaluation e;
    e.host = QStringLiteral("127.0.0.1");
    e.keyType = QStringLiteral("ssh-ed25519");
    e.fingerprint = QStringLiteral("MD5:0a:1b:2c:3d:4e:5f:60:71:82:93:a4:b5:c6:d7:e8:f9");
    e.isLocalMac = true;
    return e;
}

TEST(LocalMacHostKeyDialogTest, ShowsTheKeyAndTheCommandToCheckIt) {
    Screen screen;
    auto answer = showLocalMacHostKeyDialog(screen.window.get(), localMacEvaluation());
    QDialog *dialog = screen.dialog("localMacHostKeyDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labelText(dialog, "title"), QStringLiteral("This Mac's SSH key"));
    EXPECT_EQ(labelText(dialog, "keyType"), QStringLiteral("Type: ssh-ed25519"));
    EXPECT_EQ(labelText(dialog, "fingerprint"), localMacEvaluation().fingerprint);
    EXPECT_EQ(labelText(dialog, "command"),
              QStringLiteral("cat /etc/ssh/ssh_host_*_key.pub | ssh-keygen -E md5 -lf -"));
    EXPECT_TRUE(labelText(dialog, "warning").startsWith(QStringLiteral("If none matches, cancel")));

    auto *copy = dialog->findChild<QToolButton *>(QStringLiteral("copyCommand"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy command"));
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    // The wildcard and the pipe reach the clipboard unchanged.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("cat /etc/ssh/ssh_host_*_key.pub | ssh-keygen -E md5 -lf -"));

    click(dialog, "trust");
    EXPECT_TRUE(test::runTask(std::move(answer)));
}

TEST(LocalMacHostKeyDialogTest, AnythingButConfirmingAnswersFalse) {
    const std::function<void(QDialog *)> closers[] = {
        [](QDialog *d) { click(d, "cancel"); },
        [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](QDialog *d) { d->close(); },
    };
    for (const auto &close : closers) {
        Screen screen;
        auto answer = showLocalMacHostKeyDialog(screen.window.get(), localMacEvaluation());
        close(screen.dialog("localMacHostKeyDialog"));
        EXPECT_FALSE(test::runTask(std::move(answer)));
    }
    // The window it belongs to goes away while it is open.
    Screen screen;
    auto answer = showLocalMacHostKeyDialog(screen.window.get(), localMacEvaluation());
    screen.window.reset();
    EXPECT_FALSE(test::runTask(std::move(answer)));
}

TEST(LocalMacPasswordDialogTest, ReturnsThePasswordExactlyAsTyped) {
    Screen screen;
    auto answer = showLocalMacPasswordDialog(screen.window.get(), QStringLiteral("alice"));
    QDialog *dialog = screen.dialog("localMacPasswordDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labelText(dialog, "body"),
              QStringLiteral("Enter the password of your macOS account (alice). It is stored in the keychain."));
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("password"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));

    // Enter on an empty field does nothing.
    QTest::keyClick(field, Qt::Key_Return);
    click(dialog, "connect");
    EXPECT_TRUE(dialog->isVisible());

    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(test::runTask(std::move(answer)), QStringLiteral("   "));
}

TEST(LocalMacPasswordDialogTest, CancelAndDismissGiveNothing) {
    const std::function<void(QDialog *)> closers[] = {
        [](QDialog *d) { click(d, "cancel"); },
        [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); },
    };
    for (const auto &close : closers) {
        Screen screen;
        auto answer = showLocalMacPasswordDialog(screen.window.get(), QStringLiteral("alice"));
        QDialog *dialog = screen.dialog("localMacPasswordDialog");
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("password")), QStringLiteral("secret"));
        close(dialog);
        EXPECT_EQ(test::runTask(std::move(answer)), std::nullopt);
    }
}

TEST(LocalMacHostKeysAccessDialogTest, ShowsTheWrongFolderLineOnlyWhenAsked) {
    for (bool wrongFolder : {false, true}) {
        Screen screen;
        auto answer = showLocalMacHostKeysAccessDialog(screen.window.get(), wrongFolder);
        QDialog *dialog = screen.dialog("localMacHostKeysAccessDialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(labelText(dialog, "title"), QStringLiteral("Verify this Mac"));
        auto *wrong = dialog->findChild<QLabel *>(QStringLiteral("wrongFolder"));
        EXPECT_EQ(wrong != nullptr, wrongFolder);
        if (wrong) {
            EXPECT_EQ(wrong->text(), QStringLiteral("That is not the /etc/ssh folder"));
        }
        EXPECT_TRUE(labelText(dialog, "body").startsWith(QStringLiteral("To check that the SSH server on port 22")));
        click(dialog, wrongFolder ? "choose" : "cancel");
        EXPECT_EQ(test::runTask(std::move(answer)), wrongFolder);
    }
    Screen screen;
    auto answer = showLocalMacHostKeysAccessDialog(screen.window.get(), false);
    screen.dialog("localMacHostKeysAccessDialog")->close();
    EXPECT_FALSE(test::runTask(std::move(answer)));
}

TEST(LocalMacPasswordlessOfferTest, AnswersTrueOnlyWhenAccepted) {
    const struct {
        const char *button;
        bool expected;
    } cases[] = {{"accept", true}, {"notNow", false}, {nullptr, false}};
    for (const auto &c : cases) {
        Screen screen;
        auto answer = showLocalMacPasswordlessOffer(screen.window.get());
        QDialog *dialog = screen.dialog("localMacPasswordlessOffer");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(labelText(dialog, "title"), QStringLiteral("Sign in without password"));
        if (c.button) {
            click(dialog, c.button);
        } else {
            dialog->close();
        }
        EXPECT_EQ(test::runTask(std::move(answer)), c.expected);
    }
}

}  // namespace
}  // namespace qo
