// The theme editor's hexadecimal colour texts, both ways.
#include "utils/themes/color_hex.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(ColorHex, WritesSixUpperCaseDigitsWithoutAlpha) {
    EXPECT_EQ(colorToHex(0xFFFF8800u), QStringLiteral("#FF8800"));
    EXPECT_EQ(colorToHex(0x80FF8800u), QStringLiteral("#FF8800"));
    EXPECT_EQ(colorToHex(0x00000000u), QStringLiteral("#000000"));
    EXPECT_EQ(colorToHex(0xFF0a0b0cu), QStringLiteral("#0A0B0C"));
}

TEST(ColorHex, ReadsSixDigitsWithBlanksAndOneHash) {
    const struct {
        const char *text;
        std::optional<Argb> colour;
    } cases[] = {
        {"FF8800", 0xFFFF8800u},   {"ff8800", 0xFFFF8800u},  {"#ff8800", 0xFFFF8800u}, {"  #FF8800 \t", 0xFFFF8800u},
        {"FF#8800", 0xFFFF8800u},  {"ff88", std::nullopt},   {"", std::nullopt},       {"   ", std::nullopt},
        {"##FF8800", std::nullopt}, {"FF880G", std::nullopt}, {"FF88000", std::nullopt}, {"FF 880", std::nullopt},
        {"0x8800", std::nullopt},  {"+F8800", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(hexToColor(QString::fromLatin1(c.text)), c.colour) << c.text;
}

}  // namespace
}  // namespace qo
