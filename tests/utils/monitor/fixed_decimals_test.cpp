// Fixed decimals round halves away from zero, where printf would round an exact tie to even.

#include "utils/monitor/fixed_decimals.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(FixedDecimalsTest, RoundsHalvesAwayFromZeroAndEverythingElseToTheNearest) {
    const struct {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {92.5, 0, "93"},  {92.4, 0, "92"},   {89.5, 0, "90"},    {0.5, 0, "1"},      {-2.5, 0, "-3"},
        {1.5, 2, "1.50"}, {2, 2, "2.00"},    {0.125, 2, "0.13"}, {0.375, 2, "0.38"}, {1.005, 2, "1.00"},
        {45.45, 1, "45.5"}, {0.25, 1, "0.3"}, {-0.4, 0, "0"},    {1e6 + 0.5, 0, "1000001"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatFixed(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value << " / " << c.decimals;
    }
}

}  // namespace
}  // namespace qo
