#pragma once

// A fixture for screenshot tests: the test runs again in a child process on Xvfb (QO_RUN_UNDER_XVFB),
// so `Base` is set up and torn down only in that child, with the dark theme applied first.
//
//   class KeysScreenshotTest : public test::ScreenshotFixture<test::ScreenTest> {};

#include "models/records/shell_theme.h"
#include "support/screenshot.h"
#include "widgets/kit/app_palette.h"

namespace qo::test {

template <typename Base>
class ScreenshotFixture : public Base {
protected:
    void SetUp() override {
        if (!isXvfbChild()) return;
        kit::applyAppTheme(*builtInTheme(QStringLiteral("clean_dark")));
        Base::SetUp();
    }
    void TearDown() override {
        if (!isXvfbChild()) return;
        Base::TearDown();
    }
};

}  // namespace qo::test
