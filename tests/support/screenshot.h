#pragma once

// Screenshot tests: a test renders a screen with realistic data on a real X display (a private
// Xvfb) and writes it as a PNG into build/test/screenshots/ for people to look at; nothing is
// compared pixel by pixel.
//
//   TEST(KitScreenshot, KitPage) {
//       QO_RUN_UNDER_XVFB();                 // the parent re-runs this test on Xvfb and checks it
//       auto page = buildPage();             // only the child gets here
//       qo::test::saveScreenshot(page.get(), QStringLiteral("kit"));
//   }

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

class QWidget;

namespace qo::test {

// True inside the child process that runs a screenshot test on Xvfb.
bool isXvfbChild();

// Runs the one test `fullName` ("Suite.Name") of this binary again in a child process on a fresh
// Xvfb display (the xcb platform), and reports its failures as this test's. Returns false when the
// child failed.
bool runThisTestUnderXvfb(const QString &fullName);

// Shows the widget at `size` when given (else its own size), waits until it is painted, and writes
// it to <build>/test/screenshots/<name>.png. Returns the path; empty when it could not be written.
QString saveScreenshot(QWidget *widget, const QString &name);
// The same for a window with the dialogs and sheets open over it: each is drawn where it stands
// on the screen, over the window's picture.
QString saveScreenshotWithDialogs(QWidget *window, const QString &name);

// What a screen shows, read as a person reads it before the picture is taken: the texts of the
// visible labels, buttons (text and accessible name), fields (text and hint), tabs, and the rows of
// visible lists, tables and trees.
QStringList visibleTexts(const QWidget *root);
// Each text is shown somewhere under root (as the whole of a text or a part of it).
::testing::AssertionResult showsTexts(const QWidget *root, const QStringList &texts);
// None of the texts is shown under root.
::testing::AssertionResult showsNoneOf(const QWidget *root, const QStringList &texts);
// The visible button whose text or accessible name is `name` is enabled (or disabled, as asked).
::testing::AssertionResult buttonEnabled(const QWidget *root, const QString &name, bool enabled = true);

}  // namespace qo::test

// In a screenshot test: the parent process hands the test to an Xvfb child and returns.
#define QO_RUN_UNDER_XVFB()                                                                          \
    do {                                                                                             \
        if (!::qo::test::isXvfbChild()) {                                                            \
            const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();              \
            EXPECT_TRUE(::qo::test::runThisTestUnderXvfb(QString::fromLatin1(info->test_suite_name()) \
                                                         + QLatin1Char('.') +                        \
                                                         QString::fromLatin1(info->name())));        \
            return;                                                                                  \
        }                                                                                            \
    } while (false)
