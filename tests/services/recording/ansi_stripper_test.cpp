#include "services/recording/ansi_stripper.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace qo {
namespace {

const QString kEsc = QStringLiteral("\x1b");

TEST(StripAnsiTest, RemovesControlSequencesFromOneChunk) {
    const struct {
        const char *name;
        QString input;
        QString expected;
    } cases[] = {
        {"a word in colour", kEsc + "[31mword" + kEsc + "[0m", "word"},
        {"a title ended by BEL", kEsc + "]0;user@host: ~\x07prompt$ ", "prompt$ "},
        {"a title ended by ESC backslash", "a" + kEsc + "]2;title" + kEsc + "\\b", "ab"},
        {"an OSC whose body holds a lone ESC", "a" + kEsc + "]7;x" + kEsc + "y\x07" + "b", "ab"},
        {"the eight-bit CSI and OSC", QString(QChar(0x9B)) + "1;2Hx" + QChar(0x9D) + "0;t\x07y", "xy"},
        {"a two-character escape", kEsc + "7saved" + kEsc + "8", "saved"},
        {"a character-set escape with an intermediate", kEsc + "(B" + kEsc + "[mplain", "plain"},
        {"NUL and BEL", QStringLiteral("a") + QChar(0) + "b\x07" + "c", "abc"},
        {"line ends, tabs and backspaces stay", "a\r\n\tb\bc\x0e", "a\r\n\tb\bc\x0e"},
        {"only escape sequences", kEsc + "[2J" + kEsc + "[H" + kEsc + "[?25l", ""},
        {"an ESC at the end", "abc" + kEsc, "abc"},
        {"a CSI that the chunk does not finish", "abc" + kEsc + "[1;3", "abc"},
        {"an OSC that the chunk does not finish", "abc" + kEsc + "]0;tit", "abc"},
        {"non-ASCII text", QStringLiteral("caf\u00e9 \U0001F600"), QStringLiteral("caf\u00e9 \U0001F600")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stripAnsi(c.input).toStdString(), c.expected.toStdString());
    }
}

// Output arrives in chunks cut anywhere; a recording must read the same wherever the cuts fall,
// so a sequence's tail at the start of a chunk must not show up as text.
TEST(AnsiStripperTest, EveryCutGivesTheSameTextAsOneChunk) {
    const QString stream = "$ " + kEsc + "[01;32mls" + kEsc + "[0m\r\n" + kEsc + "]0;t" + kEsc + "\\" + "a" + kEsc +
                           "]7;file:///x\x07" + "b" + kEsc + "(B" + QChar(0x9B) + "2Kc" + kEsc + "=d";
    const QString whole = AnsiStripper().strip(stream);
    ASSERT_EQ(whole, QStringLiteral("$ ls\r\nabcd"));
    for (qsizetype i = 0; i <= stream.size(); ++i) {
        for (qsizetype j = i; j <= stream.size(); ++j) {
            SCOPED_TRACE(testing::Message() << "cut at " << i << " and " << j);
            AnsiStripper stripper;
            QString text = stripper.strip(stream.left(i));
            text += stripper.strip(stream.mid(i, j - i));
            text += stripper.strip(stream.mid(j));
            EXPECT_EQ(text, whole);
        }
    }
}

TEST(AnsiStripperTest, ATailAfterAChunksCutIsDropped) {
    const struct {
        const char *name;
        QStringList chunks;
        QString expected;
    } cases[] = {
        {"ESC [ at the end, the rest in the next chunk", {"red " + kEsc + "[", "31mword"}, "red word"},
        {"ESC at the end, the title in the next chunk", {"a" + kEsc, "]0;title\x07" + QStringLiteral("b")}, "ab"},
        {"a title split inside its terminator", {"a" + kEsc + "]0;x" + kEsc, "\\b"}, "ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AnsiStripper stripper;
        QString text;
        for (const QString &chunk : c.chunks) text += stripper.strip(chunk);
        EXPECT_EQ(text.toStdString(), c.expected.toStdString());
    }
}

}  // namespace
}  // namespace qo
