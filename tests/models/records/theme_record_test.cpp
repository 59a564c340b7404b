#include "models/records/shell_theme.h"

#include "models/records/record_cases.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::kAbsent;

TEST(ThemeRecordTest, BuiltInThemesInOrder) {
    QStringList ids;
    for (const auto &[id, theme] : terminalThemes()) ids << id;
    EXPECT_EQ(ids, test::split("clean_dark,dracula,monokai,solarized_dark,nord,light"));
    const ShellTheme nord = *builtInTheme(u"nord"_s);
    EXPECT_EQ(nord.name, u"Nord"_s);
    EXPECT_EQ(nord.background, 0xFF2E3440u);
    EXPECT_EQ(nord.brightCyan, 0xFF8FBCBBu);
    EXPECT_EQ(builtInTheme(u"light"_s)->brightWhite, 0xFFFFFFFFu);
    EXPECT_EQ(builtInTheme(u"solarized_dark"_s)->brightGreen, 0xFF586E75u);
    EXPECT_FALSE(builtInTheme(u"custom_x"_s));
}

TEST(ThemeRecordTest, RoundTripsBitForBit) {
    for (const auto &[id, theme] : terminalThemes()) {
        const BoxMap map = theme.toMap();
        EXPECT_EQ(ShellTheme::fromMap(map), theme) << id.toStdString();
        EXPECT_EQ(test::at(map, "background"), BoxValue(qint64(theme.background)));
    }
    const BoxMap map = builtInTheme(u"dracula"_s)->toMap();
    EXPECT_EQ(test::keysOf(map),
              test::split("name,background,foreground,cursor,selectionBackground,black,red,green,yellow,blue,magenta,"
                          "cyan,white,brightBlack,brightRed,brightGreen,brightYellow,brightBlue,brightMagenta,"
                          "brightCyan,brightWhite"));
    using T = ShellTheme;
    test::runReaderCases<T>(map, {
        {"brightWhite absent", "brightWhite", kAbsent, {}},
        {"red as text", "red", "0xFFFF0000", {}},
        {"name number", "name", 1, {}},
        {"negative colour keeps its bits", "red", qint64(-16777216), [](const T &t) { return t.red == 0xFF000000u; }},
    });
}

TEST(ThemeRecordTest, CopiesAndMakesThePalette) {
    const ShellTheme dracula = *builtInTheme(u"dracula"_s);
    const ShellTheme renamed = dracula.copyWith({.name = u"Mine"_s});
    EXPECT_EQ(renamed.name, u"Mine"_s);
    EXPECT_EQ(renamed.copyWith({.name = u"Dracula"_s}), dracula);
    EXPECT_EQ(dracula.copyWith({.cursor = 0xFF010203u}).cursor, 0xFF010203u);

    const XtermPalette p = dracula.toXterm();
    EXPECT_EQ(p.selection, 0x8044475Au);
    EXPECT_EQ(p.searchHitBackground, 0x4DF1FA8Cu);
    EXPECT_EQ(p.searchHitBackgroundCurrent, 0x99F1FA8Cu);
    EXPECT_EQ(p.searchHitForeground, dracula.foreground);
    EXPECT_EQ(p.ansi[1], dracula.red);
    EXPECT_EQ(p.ansi[15], dracula.brightWhite);
    EXPECT_EQ(p.cursor, dracula.cursor);
}

}  // namespace
}  // namespace qo
