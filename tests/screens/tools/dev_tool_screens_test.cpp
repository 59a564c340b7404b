// The developer tool screens as a user drives them: the chmod calculator's three forms in step,
// the ID generator's kinds, counts and copies, the password generator's strength, sets and the
// copied password leaving the clipboard after 45 s, and both tabs of the cron tool.
#include "screens/screen_test_util.h"
#include "screens/tools/chmod_calculator_screen.h"
#include "screens/tools/crontab_screen.h"
#include "screens/tools/id_generator_screen.h"
#include "screens/tools/password_generator_screen.h"
#include "widgets/kit/chips.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::spin;

class DevToolScreensTest : public test::ScreenTest {
protected:
    static void retype(QLineEdit *field, const QString &text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        spin(2);
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }
};

// ---- chmod ----

TEST_F(DevToolScreensTest, ChmodKeepsTheThreeFormsInStep) {
    auto *chmod = static_cast<ChmodCalculatorScreen *>(show(new ChmodCalculatorScreen));
    EXPECT_EQ(chmod->octalField()->text(), QStringLiteral("644"));
    EXPECT_EQ(chmod->symbolicField()->text(), QStringLiteral("rw-r--r--"));
    EXPECT_EQ(chmod->commandText(), QStringLiteral("chmod 644 <file>"));

    retype(chmod->octalField(), QStringLiteral("0755"));
    EXPECT_EQ(chmod->symbolicField()->text(), QStringLiteral("rwxr-xr-x"));
    EXPECT_EQ(chmod->octalField()->text(), QStringLiteral("0755")) << "kept as typed";
    EXPECT_EQ(chmod->commandText(), QStringLiteral("chmod 755 <file>"));
    EXPECT_TRUE(chmod->box(2, 2)->isChecked());

    retype(chmod->symbolicField(), QStringLiteral("-rwxr-x---"));
    EXPECT_EQ(chmod->octalField()->text(), QStringLiteral("750"));
    retype(chmod->symbolicField(), QStringLiteral("rwsr-xr-x"));
    EXPECT_EQ(chmod->symbolicError(), QStringLiteral("Invalid format (rwxrwxrwx, '-' for missing perm)"));
    EXPECT_EQ(chmod->octalField()->text(), QStringLiteral("750"));

    // An invalid octal leaves everything on the last valid permissions.
    retype(chmod->octalField(), QStringLiteral("778"));
    EXPECT_EQ(chmod->octalError(), QStringLiteral("Invalid octal (each digit 0-7, length 3)"));
    EXPECT_EQ(chmod->symbolicField()->text(), QStringLiteral("rwsr-xr-x"));
    EXPECT_EQ(chmod->commandText(), QStringLiteral("chmod 750 <file>"));
    // A valid entry in the other field clears both errors.
    retype(chmod->symbolicField(), QStringLiteral("rw-rw-r--"));
    EXPECT_EQ(chmod->octalField()->text(), QStringLiteral("664"));
    EXPECT_TRUE(chmod->octalError().isEmpty());
    EXPECT_TRUE(chmod->symbolicError().isEmpty());

    // A tick rewrites both fields, also over an invalid text.
    retype(chmod->octalField(), QStringLiteral("9"));
    ASSERT_FALSE(chmod->octalError().isEmpty());
    QTest::mouseClick(chmod->box(0, 2), Qt::LeftButton);
    EXPECT_EQ(chmod->octalField()->text(), QStringLiteral("764"));
    EXPECT_EQ(chmod->symbolicField()->text(), QStringLiteral("rwxrw-r--"));
    EXPECT_TRUE(chmod->octalError().isEmpty());

    retype(chmod->octalField(), QStringLiteral("755"));
    QTest::mouseClick(chmod->findChild<QToolButton *>(QStringLiteral("chmod-copy-command")), Qt::LeftButton);
    EXPECT_EQ(clipboard(), QStringLiteral("chmod 755"));
    EXPECT_EQ(toastText(), QStringLiteral("Copied: chmod 755"));
}

// ---- IDs ----

TEST_F(DevToolScreensTest, IdGeneratorMakesNewListsOnEveryChangeAndCopies) {
    auto *ids = static_cast<IdGeneratorScreen *>(show(new IdGeneratorScreen));
    ASSERT_EQ(ids->ids().size(), 1);
    EXPECT_EQ(ids->ids().first().size(), 36);
    EXPECT_FALSE(ids->copyAllButton()->isVisibleTo(ids)) << "one identifier: no Copy all";
    EXPECT_TRUE(test::hasLabel(ids, QStringLiteral("How many: 1")));

    const QStringList before = ids->ids();
    ids->slider()->setValue(2);
    EXPECT_EQ(ids->ids().size(), 2);
    EXPECT_NE(ids->ids().first(), before.first());
    EXPECT_TRUE(ids->copyAllButton()->isVisibleTo(ids));
    const QStringList two = ids->ids();
    QTest::mouseClick(ids->regenerateButton(), Qt::LeftButton);
    EXPECT_NE(ids->ids(), two);

    QTest::mouseClick(ids->kindChoice()->chip(QStringLiteral("ulid")), Qt::LeftButton);
    EXPECT_EQ(ids->kind(), IdKind::ulid);
    EXPECT_TRUE(test::hasLabel(
        ids, QStringLiteral("A timestamp plus randomness in 26 characters: sorting them as text sorts them by time.")));
    ids->slider()->setValue(100);
    ASSERT_EQ(ids->ids().size(), 100);
    for (qsizetype i = 1; i < ids->ids().size(); ++i) {
        EXPECT_EQ(ids->ids()[i].left(10), ids->ids()[0].left(10));
        EXPECT_LT(ids->ids()[i - 1], ids->ids()[i]);
    }
    QTest::mouseClick(ids->copyAllButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard(), ids->ids().join(QLatin1Char('\n')));
    EXPECT_EQ(toastText(), QStringLiteral("100 identifiers copied"));
    auto *one = test::byName<QToolButton>(ids, QStringLiteral("Copy"));
    ASSERT_NE(one, nullptr);
    QTest::mouseClick(one, Qt::LeftButton);
    EXPECT_EQ(clipboard(), ids->ids().first());
    EXPECT_EQ(toastText(), QStringLiteral("Copied"));
}

// ---- passwords ----

TEST_F(DevToolScreensTest, PasswordStrengthFollowsTheSetsAndTheLength) {
    auto *pw = static_cast<PasswordGeneratorScreen *>(show(new PasswordGeneratorScreen(&clock)));
    ASSERT_TRUE(pw->password());
    EXPECT_EQ(pw->password()->size(), 20);
    EXPECT_EQ(pw->entropyText(), QStringLiteral("≈116 bits of entropy, from 57 possible characters"));
    EXPECT_EQ(pw->strengthText(), QStringLiteral("Strong"));

    pw->symbolsSwitch()->click();
    EXPECT_EQ(pw->entropyText(), QStringLiteral("≈127 bits of entropy, from 84 possible characters"));
    EXPECT_EQ(pw->strengthText(), QStringLiteral("Strong"));
    pw->lookalikesSwitch()->click();
    EXPECT_EQ(pw->entropyText(), QStringLiteral("≈129 bits of entropy, from 90 possible characters"));
    EXPECT_EQ(pw->strengthText(), QStringLiteral("Excellent"));

    for (QCheckBox *off : {pw->lowerSwitch(), pw->upperSwitch(), pw->symbolsSwitch()}) off->click();
    pw->lookalikesSwitch()->click();
    pw->slider()->setValue(8);
    EXPECT_EQ(pw->entropyText(), QStringLiteral("≈24 bits of entropy, from 8 possible characters"));
    EXPECT_EQ(pw->strengthText(), QStringLiteral("Weak"));
    EXPECT_EQ(pw->password()->size(), 8);
    EXPECT_FALSE(pw->password()->contains(QLatin1Char('0')) || pw->password()->contains(QLatin1Char('1')));

    pw->digitsSwitch()->click();
    EXPECT_FALSE(pw->password());
    EXPECT_TRUE(test::hasLabel(pw, QStringLiteral("Pick at least one character set.")));
    EXPECT_FALSE(pw->copyButton()->isVisibleTo(pw));
    pw->upperSwitch()->click();
    ASSERT_TRUE(pw->password());
    EXPECT_FALSE(test::hasLabel(pw, QStringLiteral("Pick at least one character set.")));
    const QString previous = *pw->password();
    QTest::mouseClick(pw->regenerateButton(), Qt::LeftButton);
    EXPECT_NE(*pw->password(), previous);
}

TEST_F(DevToolScreensTest, ACopiedPasswordIsMarkedSecretAndLeavesTheClipboardAfter45Seconds) {
    auto *pw = static_cast<PasswordGeneratorScreen *>(show(new PasswordGeneratorScreen(&clock)));
    QTest::mouseClick(pw->copyButton(), Qt::LeftButton);
    const QString password = *pw->password();
    EXPECT_EQ(clipboard(), password);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")),
              QByteArrayLiteral("secret"));
    EXPECT_EQ(toastText(), QStringLiteral("Copied"));
    clock.advance(44'000);
    EXPECT_EQ(clipboard(), password) << "still there before 45 s";
    clock.advance(1'000);
    EXPECT_TRUE(clipboard().isEmpty()) << "gone after 45 s";

    // Something the user copied since stays, also after the screen closed.
    QTest::mouseClick(pw->copyButton(), Qt::LeftButton);
    QGuiApplication::clipboard()->setText(QStringLiteral("ls -la"));
    host.reset();
    clock.advance(45'000);
    EXPECT_EQ(clipboard(), QStringLiteral("ls -la"));
}

// ---- cron ----

TEST_F(DevToolScreensTest, CronExplainReadsTheLineAndItsExamples) {
    auto *cron = static_cast<CrontabScreen *>(show(new CrontabScreen));
    EXPECT_EQ(cron->sentence(), QStringLiteral("Every 5 minutes, past hour 2, on Mon–Fri"));
    EXPECT_TRUE(cron->inputError().isEmpty());
    EXPECT_TRUE(cron->fieldTableShown());
    EXPECT_EQ(cron->fieldValues(CronField::minute), QStringLiteral("*/5"));
    EXPECT_EQ(cron->fieldValues(CronField::weekday), QStringLiteral("Mon–Fri"));
    EXPECT_FALSE(cron->warningShown());

    cron->input()->clear();
    EXPECT_EQ(cron->inputError(),
              QStringLiteral("Not a cron line: five fields (minute hour day month weekday) or an @shortcut"));
    EXPECT_TRUE(cron->sentence().isEmpty());

    const auto example = [&](const QString &line) {
        for (QToolButton *chip : cron->examples()) {
            if (chip->text() == line) QTest::mouseClick(chip, Qt::LeftButton);
        }
    };
    example(QStringLiteral("@reboot"));
    EXPECT_EQ(cron->sentence(), QStringLiteral("Every time the system boots"));
    EXPECT_TRUE(cron->equivalentText().isEmpty());
    EXPECT_FALSE(cron->fieldTableShown());
    cron->input()->setText(QStringLiteral("@weekly"));
    EXPECT_EQ(cron->equivalentText(), QStringLiteral("Same as 0 0 * * 0"));
    EXPECT_TRUE(cron->fieldTableShown());
    example(QStringLiteral("15 2 1 * *"));
    EXPECT_EQ(cron->input()->text(), QStringLiteral("15 2 1 * *"));
    EXPECT_FALSE(cron->warningShown());
    cron->input()->setText(QStringLiteral("0 0 1 * 1"));
    EXPECT_TRUE(cron->warningShown());
}

TEST_F(DevToolScreensTest, CronBuildWritesTheLineForEachPreset) {
    auto *cron = static_cast<CrontabScreen *>(show(new CrontabScreen));
    cron->tabs()->setCurrentIndex(1);
    spin();
    EXPECT_EQ(cron->builtLine(), QStringLiteral("*/5 * * * *"));
    EXPECT_EQ(cron->builtSentence(), QStringLiteral("Every 5 minutes"));
    cron->stepChoice()->setCurrentIndex(cron->stepChoice()->findData(1));
    EXPECT_EQ(cron->builtLine(), QStringLiteral("* * * * *"));
    EXPECT_EQ(cron->builtSentence(), QStringLiteral("Every minute"));

    cron->presetChoice()->setCurrentIndex(cron->presetChoice()->findData(static_cast<int>(CronPreset::weekly)));
    EXPECT_TRUE(cron->pickDayShown());
    EXPECT_FALSE(cron->builtLine());
    for (const char *day : {"1", "2", "3", "4", "5"}) {
        QTest::mouseClick(cron->weekdayChips()->chip(QString::fromLatin1(day)), Qt::LeftButton);
    }
    cron->hourChoice()->setCurrentIndex(cron->hourChoice()->findData(8));
    const QList<QComboBox *> minutes = cron->findChildren<QComboBox *>();
    QComboBox *timeMinute = nullptr;
    for (QComboBox *box : minutes) {
        if (box != cron->minuteChoice() && box->isVisibleTo(cron) && box->count() == 60) timeMinute = box;
    }
    ASSERT_NE(timeMinute, nullptr);
    timeMinute->setCurrentIndex(timeMinute->findData(30));
    EXPECT_EQ(cron->builtLine(), QStringLiteral("30 8 * * 1-5"));
    EXPECT_FALSE(cron->pickDayShown());
    for (const char *day : {"1", "2", "3", "4", "5"}) {
        QTest::mouseClick(cron->weekdayChips()->chip(QString::fromLatin1(day)), Qt::LeftButton);
    }
    EXPECT_TRUE(cron->pickDayShown());
    EXPECT_FALSE(cron->builtLine());

    // The hourly preset keeps the minute chosen above.
    cron->presetChoice()->setCurrentIndex(cron->presetChoice()->findData(static_cast<int>(CronPreset::hourly)));
    EXPECT_EQ(cron->builtLine(), QStringLiteral("30 * * * *"));

    cron->presetChoice()->setCurrentIndex(cron->presetChoice()->findData(static_cast<int>(CronPreset::custom)));
    EXPECT_EQ(cron->builtLine(), QStringLiteral("* * * * *"));
    cron->typedField(CronField::minute)->setText(QStringLiteral("60"));
    EXPECT_EQ(cron->typedFieldError(CronField::minute), QStringLiteral("Out of range or bad syntax"));
    EXPECT_FALSE(cron->builtLine());
    EXPECT_FALSE(cron->copyLineButton()->isVisibleTo(cron));
    cron->typedField(CronField::minute)->setText(QStringLiteral("0"));
    cron->typedField(CronField::hour)->setText(QStringLiteral("1 2"));
    EXPECT_EQ(cron->typedFieldError(CronField::hour), QStringLiteral("Out of range or bad syntax"));
    EXPECT_TRUE(cron->typedFieldError(CronField::minute).isEmpty());
    cron->typedField(CronField::hour)->setText(QStringLiteral("9"));
    cron->typedField(CronField::dayOfMonth)->setText(QStringLiteral("1"));
    cron->typedField(CronField::weekday)->setText(QStringLiteral("mon"));
    EXPECT_EQ(cron->builtLine(), QStringLiteral("0 9 1 * mon"));
    EXPECT_TRUE(cron->buildWarningShown());

    QTest::mouseClick(cron->copyLineButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard(), QStringLiteral("0 9 1 * mon"));
    EXPECT_EQ(toastText(), QStringLiteral("Copied: 0 9 1 * mon"));
}

}  // namespace
}  // namespace qo
