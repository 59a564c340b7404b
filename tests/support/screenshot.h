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
