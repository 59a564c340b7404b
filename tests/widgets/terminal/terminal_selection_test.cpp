// What a copy of a terminal selection gives, over a real emulator, and how many lines a paste has.

#include "platform/terminal/terminal_emulator.h"
#include "widgets/terminal/terminal_selection.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TerminalSelection lines(int fromColumn, int fromLine, int toColumn, int toLine, bool block = false) {
    return {{fromColumn, fromLine}, {toColumn, toLine}, block};
}

TEST(TerminalSelectionTest, CopiedTextJoinsSoftWrapsAndDropsWhatWasNeverWritten) {
    struct Case {
        const char *name;
        int columns;
        const char *output;
        TerminalSelection selection;
        QString expected;
    };
    const QString command = QStringLiteral("echo ") + QString(45, QLatin1Char('x'));  // 50 characters
    const Case cases[] = {
        {"a command wrapped over three lines is one line", 20, nullptr, lines(0, 0, 10, 2), command},
        {"two short lines, no trailing blanks", 80, "ab\r\ncd", lines(0, 0, 80, 1), QStringLiteral("ab\ncd")},
        {"spaces the program wrote stay", 80, "x   \r\ny", lines(0, 0, 80, 1), QStringLiteral("x   \ny")},
        {"blanks between words become spaces", 80, "a\x1b[5Gb", lines(0, 0, 80, 0), QStringLiteral("a   b")},
        {"a wide character is copied once", 80, "a\xe4\xb8\xad" "b", lines(0, 0, 80, 0), QStringLiteral("a中b")},
        {"a selection made upwards", 80, "ab\r\ncd", lines(80, 1, 0, 0), QStringLiteral("ab\ncd")},
        {"part of a line", 80, "hello world", lines(6, 0, 11, 0), QStringLiteral("world")},
        {"a block gives one line per row", 80, "abcd\r\nefgh", lines(3, 1, 1, 0, true), QStringLiteral("bc\nfg")},
        {"lines outside the buffer are skipped", 80, "ab", lines(0, -3, 0, -1), QString()},
        {"a selection past the bottom keeps what is inside", 80, "ab", lines(0, 0, 5, 400), QStringLiteral("ab\n\n\n\n")},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, c.columns, 5);
        if (c.output) {
            t.write(QByteArray(c.output));
        } else {
            t.write(command.toUtf8());
        }
        EXPECT_EQ(correctedSelectionText(t, c.selection), c.expected) << c.name;
    }
}

TEST(TerminalSelectionTest, ASelectionReachesIntoTheScrollBack) {
    TerminalEmulator t(100, 20, 3);
    for (int i = 0; i < 6; ++i) t.write(QStringLiteral("line %1\r\n").arg(i));
    ASSERT_EQ(t.scrollbackLineCount(), 4);
    EXPECT_EQ(correctedSelectionText(t, lines(0, 1, 20, 4)), QStringLiteral("line 1\nline 2\nline 3\nline 4"));
}

TEST(TerminalSelectionTest, SegmentsAndContainmentFollowTheMode) {
    const auto s = lines(5, 2, 3, 4);
    EXPECT_EQ(s.segments(), (std::vector<SelectionSegment>{{2, 5, std::nullopt}, {3, std::nullopt, std::nullopt},
                                                           {4, std::nullopt, 3}}));
    EXPECT_TRUE(s.contains(70, 3));
    EXPECT_FALSE(s.contains(4, 2));
    EXPECT_FALSE(s.contains(3, 4));
    const auto b = lines(5, 4, 2, 2, true);
    EXPECT_EQ(b.segments().front(), (SelectionSegment{2, 2, 5}));
    EXPECT_TRUE(b.contains(4, 3));
    EXPECT_FALSE(b.contains(70, 3));
}

TEST(TerminalSelectionTest, PasteLineCountIgnoresOneTrailingLineBreak) {
    struct Case {
        const char *text;
        int expected;
    };
    const Case cases[] = {
        {"", 0},          {"ls", 1},        {"ls\n", 1},      {"\n", 1},           {"a\r\nb\r\n", 2},
        {"a\rb\rc", 3},   {"a\n\n", 2},     {"a\r\n", 1},     {"a\nb\nc\n", 3},
    };
    for (const Case &c : cases) EXPECT_EQ(pasteLineCount(QString::fromUtf8(c.text)), c.expected) << c.text;
}

}  // namespace
}  // namespace qo
