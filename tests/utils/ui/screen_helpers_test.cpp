// The small shared rules of screens: durations as H:M:S, the wide-layout test, the tool content
// width and the shortcut label.
#include "utils/ui/screen_helpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace qo {
namespace {

using namespace std::chrono;

TEST(ScreenHelpersTest, FormatHmsPadsTruncatesAndSigns) {
    struct Case {
        microseconds duration;
        const char *expected;
    };
    for (const Case &c : {
             Case{0s, "00:00:00"},
             Case{duration_cast<microseconds>(59.9s), "00:00:59"},
             Case{1h + 2min + 3s, "01:02:03"},
             Case{100h, "100:00:00"},
             Case{25h + 59min + 59s + 999999us, "25:59:59"},
             Case{-90s, "-00:01:30"},
             Case{-1us, "-00:00:00"},
             Case{microseconds(std::numeric_limits<microseconds::rep>::min()), "-2562047788:00:54"},
         }) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatHms(c.duration), QString::fromLatin1(c.expected));
    }
}

TEST(ScreenHelpersTest, WideFromSevenHundred) {
    EXPECT_TRUE(isWideLayout({700, 10}));
    EXPECT_TRUE(isWideLayout({1920, 1080}));
    EXPECT_FALSE(isWideLayout({699.9, 2000}));
    EXPECT_FALSE(isWideLayout({0, 0}));
}

TEST(ScreenHelpersTest, ToolContentIsCentredAtSixHundredEighty) {
    EXPECT_EQ(toolContentSidePadding(680.0), 0);
    EXPECT_EQ(toolContentSidePadding(500.0), 0);
    EXPECT_EQ(toolContentSidePadding(std::nullopt), 0);
    EXPECT_EQ(toolContentSidePadding(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(toolContentSidePadding(1000.0), 160);
    EXPECT_EQ(toolContentSidePadding(681.0), 0.5);
}

TEST(ScreenHelpersTest, TheShortcutModifierIsCtrl) {
    EXPECT_EQ(PlatformCapabilities::shortcutModifierLabelOn() + QStringLiteral("T"), QStringLiteral("Ctrl+T"));
}

}  // namespace
}  // namespace qo
