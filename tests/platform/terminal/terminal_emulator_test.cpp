#include "platform/terminal/output_scanner.h"
#include "platform/terminal/terminal_emulator.h"
#include "support/qt_print.h"
#include "terminal_snapshot.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace qo {
namespace {

// Records everything a terminal hands out.
struct Recorder {
    explicit Recorder(TerminalEmulator &t) {
        t.onInput = [this](const QString &s) { input += s; };
        t.onPrivateOsc = [this](const QString &code, const QStringList &args) {
            oscs << code + QLatin1Char('|') + args.join(QLatin1Char('|'));
        };
        QObject::connect(&t, &TerminalEmulator::bell, [this] { ++bells; });
    }
    QString input;
    QStringList oscs;
    int bells = 0;
};

QByteArray richStream() {
    QByteArray s;
    s += "plain text line that is long enough for the direct path\r\n";
    s += "\x1b[1;31mred bold\x1b[0m \x1b[2mfaint\x1b[22m \x1b[38;5;208morange\x1b[38;2;10;20;30m rgb\x1b[m\r\n";
    s += "wide \xe4\xb8\x80\xe4\xba\x8c e\xcc\x81 caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbc\xa1\r\n";
    s += "bad \xff \xe2\x82 X \xc2\x9b C1 \xed\xa0\x80 end\r\n";
    s += "\x1b]7;file://host/home/user/a%20very/long/path/that/goes/well/beyond/sixty-four/bytes/\xc3\xa9\x07";
    s += "\x1b]52;c;" + QByteArray(150, 'Q').toBase64() + "\x1b\\";
    s += "\x1b]2;The title \xc3\xa9\x07";
    s += "\x1bP$qm\x1b\\";
    s += "\x1b_application program command\x1b\\\x1b^privacy message\x1b\\";
    s += "\x1b[?1002h\x1b[?1006h";
    s += QByteArray(100, 'x') + "\r\n";
    s += "\x1b(0lqqk\x1b(B \x0e" "abc\x0f\r\n";
    s += "\x1b[4hINSERT\x1b[4l\r\n";
    s += "\x1b[?1049halternate screen text\x1b[2;3Hmore\x1b[?1049l";
    for (int i = 0; i < 30; ++i) s += "scrolling line number " + QByteArray::number(i) + " with \x1b[7mreverse\x1b[27m\r\n";
    s += "\x1b[3;5H\x1b[K\x1b[2;1H\x1b[2P\x1b[1@";
    s += "abc\x1b[3b";
    s += "\x1b" "7\x1b[10;10H\x1b" "8after restore";
    s += "\x1b[5;1H" + QByteArray(39, 'y') + "\xe4\xb8\x80z";
    s += "\x07\x1b[?25l\x1b[3 q\x1b[c";
    return s;
}

struct Fed {
    QStringList snapshot;
    QString input;
    QStringList oscs;
    int bells = 0;
};

template <typename Feed>
Fed feedWith(Feed feed) {
    TerminalEmulator t(30, 40, 10);
    Recorder r(t);
    feed(t);
    return {test::snapshot(t), r.input, r.oscs, r.bells};
}

void expectSame(const Fed &expected, const Fed &actual, const QString &how) {
    ASSERT_EQ(expected.snapshot.size(), actual.snapshot.size()) << how.toStdString();
    for (qsizetype i = 0; i < expected.snapshot.size(); ++i) {
        ASSERT_EQ(expected.snapshot[i], actual.snapshot[i]) << how.toStdString() << " line " << i;
    }
    EXPECT_EQ(expected.input, actual.input) << how.toStdString();
    EXPECT_EQ(expected.oscs, actual.oscs) << how.toStdString();
    EXPECT_EQ(expected.bells, actual.bells) << how.toStdString();
}

TEST(TerminalEmulator, EveryTwoWaySplitGivesTheSameTerminalAsOneWrite) {
    const QByteArray s = richStream();
    const Fed whole = feedWith([&](TerminalEmulator &t) { t.write(s); });
    // The whole stream exercised what it should.
    ASSERT_EQ(whole.oscs.size(), 2);
    EXPECT_EQ(whole.oscs[0],
              QStringLiteral("7|file://host/home/user/a%20very/long/path/that/goes/well/beyond/sixty-four/bytes/é"));
    EXPECT_EQ(whole.oscs[1], "52|c|" + QString::fromLatin1(QByteArray(150, 'Q').toBase64()));
    EXPECT_TRUE(whole.snapshot[0].contains(QStringLiteral("title 'The title é'")));
    EXPECT_EQ(whole.bells, 1);
    for (qsizetype split = 1; split < s.size(); ++split) {
        const Fed parts = feedWith([&](TerminalEmulator &t) {
            t.write(s.left(split));
            t.write(s.mid(split));
        });
        expectSame(whole, parts, QStringLiteral("split at %1").arg(split));
        if (HasFatalFailure()) return;
    }
}

TEST(TerminalEmulator, ByteByByteGivesTheSameTerminalAsOneWrite) {
    const QByteArray s = richStream();
    const Fed whole = feedWith([&](TerminalEmulator &t) { t.write(s); });
    const Fed bytes = feedWith([&](TerminalEmulator &t) {
        for (char c : s) t.write(&c, 1);
    });
    expectSame(whole, bytes, QStringLiteral("byte by byte"));
}

TEST(TerminalEmulator, OscLongerThanLibvtermBufferArrivesWholeWhenSplit) {
    TerminalEmulator t(100, 80, 24);
    Recorder r(t);
    const QByteArray path = "/home/user/" + QByteArray(300, 'p');
    const QByteArray seq = "\x1b]7;file://host" + path + "\x1b\\";
    t.write(seq.left(10));
    t.write(seq.mid(10, 100));
    t.write(seq.mid(110));
    ASSERT_EQ(r.oscs.size(), 1);
    EXPECT_EQ(r.oscs[0], "7|file://host" + QString::fromLatin1(path));
    // Nothing of it reached the screen.
    EXPECT_EQ(t.lineText(0), QString());
}

TEST(TerminalEmulator, OscEndsWithBelOrStringTerminatorAndIsCancelledByCanOrAnotherEscape) {
    struct Case {
        const char *input;
        QStringList oscs;
        QString row0;
    };
    const std::vector<Case> cases = {
        {"\x1b]52;c;aGk=\x07", {"52|c|aGk="}, ""},
        {"\x1b]52;c;aGk=\x1b\\", {"52|c|aGk="}, ""},
        {"\x1b]7;/tmp\x18rest", {}, "rest"},
        {"\x1b]7;/tmp\x1b[1mbold", {}, "bold"},
        {"\x1b]777;notify;a;b\x07", {"777|notify|a|b"}, ""},
        {"\x1b]2;title\x07", {}, ""},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, 80, 24);
        Recorder r(t);
        t.write(QByteArray(c.input));
        EXPECT_EQ(r.oscs, c.oscs) << c.input;
        EXPECT_EQ(t.lineText(0), c.row0) << c.input;
    }
}

TEST(TerminalEmulator, OversizedOscIsDroppedAndTheStreamGoesOn) {
    TerminalEmulator t(100, 80, 24);
    Recorder r(t);
    QByteArray seq = "\x1b]52;c;" + QByteArray(static_cast<qsizetype>(TerminalOutputScanner::kMaxOscBytes), 'A') + "\x07" "after";
    t.write(seq);
    EXPECT_TRUE(r.oscs.isEmpty());
    EXPECT_EQ(t.lineText(0), "after");
}


TerminalCell cellAt(const TerminalEmulator &t, int row, int col) {
    std::vector<TerminalCell> cells;
    t.readLine(t.scrollbackLineCount() + row, cells);
    return col < static_cast<int>(cells.size()) ? cells[col] : TerminalCell{};
}

TEST(TerminalEmulator, SgrSetsTheLookOfCellsOnBothPaths) {
    using namespace cellattr;
    struct Case {
        const char *sgr;
        std::uint16_t attrs;
        TerminalColor fg;
        TerminalColor bg;
    };
    const std::vector<Case> cases = {
        {"\x1b[1m", kBold, {}, {}},
        {"\x1b[3m", kItalic, {}, {}},
        {"\x1b[4m", 1 << kUnderlineShift, {}, {}},
        {"\x1b[21m", 2 << kUnderlineShift, {}, {}},
        {"\x1b[5m", kBlink, {}, {}},
        {"\x1b[7m", kInverse, {}, {}},
        {"\x1b[9m", kStrike, {}, {}},
        {"\x1b[2m", kDim, {}, {}},
        {"\x1b[1;2m", kBold | kDim, {}, {}},
        {"\x1b[2;22m", 0, {}, {}},
        {"\x1b[2m\x1b[0m", 0, {}, {}},
        {"\x1b[2m\x1b[m", 0, {}, {}},
        {"\x1b[2m\x1b[1m", kBold | kDim, {}, {}},
        {"\x1b[31m", 0, TerminalColor::fromPalette(1), {}},
        {"\x1b[91m", 0, TerminalColor::fromPalette(9), {}},
        {"\x1b[38;5;208m", 0, TerminalColor::fromPalette(208), {}},
        {"\x1b[38;2;1;2;3m", 0, TerminalColor::fromRgb(1, 2, 3), {}},
        // The 2 of a direct colour is not the faint attribute.
        {"\x1b[38;2;10;2;30m", 0, TerminalColor::fromRgb(10, 2, 30), {}},
        {"\x1b[44m", 0, {}, TerminalColor::fromPalette(4)},
        {"\x1b[48;2;9;8;7m", 0, {}, TerminalColor::fromRgb(9, 8, 7)},
        {"\x1b[31;44m\x1b[39;49m", 0, {}, {}},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, 80, 5);
        // One character takes libvterm's path, a long run mostly the direct one.
        t.write(QByteArray(c.sgr) + "A\r\n" + QByteArray(60, 'B'));
        for (const auto &[row, col] : {std::pair{0, 0}, std::pair{1, 30}}) {
            const TerminalCell cell = cellAt(t, row, col);
            EXPECT_EQ(cell.attrs, c.attrs) << c.sgr + 1 << " row " << row;
            EXPECT_EQ(cell.fg, c.fg) << c.sgr + 1 << " row " << row;
            EXPECT_EQ(cell.bg, c.bg) << c.sgr + 1 << " row " << row;
        }
    }
}

TEST(TerminalEmulator, DecodesUtf8Leniently) {
    const QString r = QStringLiteral("\uFFFD");
    struct Case {
        QByteArray input;
        QString text;
    };
    const std::vector<Case> cases = {
        {"caf\xc3\xa9", QStringLiteral("café")},
        {"\xff!", r + "!"},
        {"\xe2\x82" "A", r + "A"},
        {"\xc0\xaf", r + r},
        {"\xed\xa0\x80!", r + r + r + "!"},
        {"\xf4\x90\x80\x80", r + r + r + r},
        // A C1 control written as UTF-8 is dropped.
        {"a\xc2\x85" "b\xc2\x9b" "c", QStringLiteral("abc")},
        {"\xf0\x9f\x98\x80", QStringLiteral("😀")},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, 80, 5);
        t.write(c.input);
        EXPECT_EQ(t.lineText(0), c.text) << c.input.toHex().toStdString();
    }
}

TEST(TerminalEmulator, JoinsUtf8SequencesSplitAcrossWrites) {
    const QByteArray text = "\xf0\x9f\x98\x80\xe2\x82\xac\xc3\xa9";
    for (qsizetype a = 0; a <= text.size(); ++a) {
        for (qsizetype b = a; b <= text.size(); ++b) {
            TerminalEmulator t(100, 80, 5);
            t.write(text.left(a));
            t.write(text.mid(a, b - a));
            t.write(text.mid(b));
            EXPECT_EQ(t.lineText(0), QStringLiteral("😀€é")) << a << "," << b;
        }
    }
    // A sequence cut off by the next write's ASCII is one replacement character.
    TerminalEmulator t(100, 80, 5);
    t.write(QByteArray("\xe2\x82"));
    t.write(QByteArray("A"));
    EXPECT_EQ(t.lineText(0), QStringLiteral("\uFFFDA"));
}

TEST(TerminalEmulator, WideAndCombiningCharactersOccupyTheirCells) {
    TerminalEmulator t(100, 20, 5);
    t.write(QByteArray("a\xe4\xb8\x80" "b e\xcc\x81"));
    EXPECT_EQ(cellAt(t, 0, 1).width(), 2);
    EXPECT_TRUE(cellAt(t, 0, 2).isRightHalf());
    EXPECT_EQ(cellAt(t, 0, 3).ch, U'b');
    EXPECT_EQ(t.cellText(cellAt(t, 0, 5)), QStringLiteral("e\u0301"));
    EXPECT_EQ(t.lineText(0), QStringLiteral("a一b e\u0301"));
    // Overwriting half of a wide character blanks the other half.
    t.write(QByteArray("\x1b[1;3Hx"));
    EXPECT_TRUE(cellAt(t, 0, 1).isBlank());
    EXPECT_EQ(t.lineText(0), QStringLiteral("a xb e\u0301"));
}

TEST(TerminalEmulator, MarksRowsThatTheTextWrappedInto) {
    struct Case {
        const char *name;
        std::vector<QByteArray> writes;
        std::vector<bool> wrapped;
    };
    const std::vector<Case> cases = {
        {"overflow", {"0123456789abc"}, {false, true, false}},
        {"line break", {"0123456789\r\nabc"}, {false, false, false}},
        {"overflow across writes", {"0123456789", "abc"}, {false, true, false}},
        {"wide character that does not fit", {"012345678\xe4\xb8\x80"}, {false, true, false}},
        {"two rows of overflow", {"0123456789abcdefghijKLM"}, {false, true, true}},
        {"long run on the direct path", {QByteArray(25, 'x')}, {false, true, true}},
        {"rewritten from the start of the row", {"0123456789abc\x1b[2;1Hxyz"}, {false, false, false}},
        {"erased row", {"0123456789abc\x1b[2;1H\x1b[2K"}, {false, false, false}},
        {"combining mark after the wrap", {"0123456789e", "\xcc\x81"}, {false, true, false}},
        {"cursor moved back at the end of the row", {"0123456789\x1b[1;1Hq\r\nabc"}, {false, false, false}},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, 10, 5);
        for (const QByteArray &w : c.writes) t.write(w);
        for (std::size_t row = 0; row < c.wrapped.size(); ++row) {
            EXPECT_EQ(t.isLineWrapped(t.scrollbackLineCount() + static_cast<int>(row)), c.wrapped[row])
                << c.name << " row " << row;
        }
    }
}

TEST(TerminalEmulator, SoftWrapFlagMovesIntoTheScrollbackAndJoinsBufferText) {
    TerminalEmulator t(100, 10, 3);
    t.write(QByteArray("0123456789abc\r\n"));
    for (int i = 0; i < 5; ++i) t.write(QByteArray("line\r\n"));
    ASSERT_GE(t.scrollbackLineCount(), 2);
    EXPECT_FALSE(t.isLineWrapped(0));
    EXPECT_TRUE(t.isLineWrapped(1));
    EXPECT_EQ(t.lineText(0), "0123456789");
    EXPECT_EQ(t.lineText(1), "abc");
    EXPECT_TRUE(t.bufferText().startsWith("0123456789abc\nline\n"));
}

TEST(TerminalEmulator, ScrollbackKeepsTheNewestLinesUpToTheLimit) {
    TerminalEmulator t(20, 10, 5);
    for (int i = 0; i < 100; ++i) t.write(QByteArray::number(i) + "\r\n");
    EXPECT_EQ(t.scrollbackLineCount(), 15);
    EXPECT_EQ(t.lineCount(), 20);
    EXPECT_EQ(t.lineText(0), "81");
    EXPECT_EQ(t.lineText(14), "95");
    EXPECT_EQ(t.lineText(15), "96");
    EXPECT_EQ(t.lineText(19), "");

    TerminalEmulator none(5, 10, 5);
    for (int i = 0; i < 10; ++i) none.write(QByteArray::number(i) + "\r\n");
    EXPECT_EQ(none.scrollbackLineCount(), 0);
}

TEST(TerminalEmulator, LinesKeepTheirLookInTheScrollback) {
    TerminalEmulator t(100, 20, 3);
    t.write(QByteArray("\x1b[1;31mred\x1b[0m  \x1b[44m \x1b[0m\xe4\xb8\x80" "e\xcc\x81 \x1b[2;38;2;1;2;3mrgb\x1b[0m x\r\n"));
    ASSERT_EQ(t.scrollbackLineCount(), 0);
    const QString onScreen = test::lineSnapshot(t, 0);
    t.write(QByteArray("\r\n\r\n"));
    ASSERT_EQ(t.scrollbackLineCount(), 1);
    EXPECT_EQ(test::lineSnapshot(t, 0), onScreen);
    EXPECT_EQ(t.lineText(0), QStringLiteral("red   一e\u0301 rgb x"));
}

TEST(TerminalEmulator, ResizeMovesRowsIntoTheScrollbackAndBack) {
    TerminalEmulator t(100, 10, 5);
    for (int i = 0; i < 8; ++i) t.write(QByteArray("row ") + QByteArray::number(i) + (i < 7 ? "\r\n" : ""));
    const QStringList before = test::snapshot(t);
    const int history = t.scrollbackLineCount();
    t.resize(10, 3);
    EXPECT_EQ(t.rows(), 3);
    EXPECT_EQ(t.scrollbackLineCount(), history + 2);
    EXPECT_EQ(t.lineText(t.scrollbackLineCount() + 2), "row 7");
    EXPECT_EQ(t.cursor().row, 2);
    t.resize(10, 5);
    EXPECT_EQ(test::snapshot(t), before);

    // Blank rows below the cursor go before any text.
    TerminalEmulator u(100, 10, 5);
    u.write(QByteArray("top"));
    u.resize(10, 2);
    EXPECT_EQ(u.scrollbackLineCount(), 0);
    EXPECT_EQ(u.lineText(0), "top");
}

TEST(TerminalEmulator, AChangeOfWidthWrapsTheLinesAgainAsTheyWereWritten) {
    // A status line written while the terminal still had its first 80 columns, then the window's width.
    const QString status = QStringLiteral("[Refusing to connect. If the server was rebuilt on purpose, remove the entry "
                                          "from Known Hosts and try again.]");
    TerminalEmulator t(100, 80, 6);
    t.write(QStringLiteral("\r\n") + status + QStringLiteral("\r\n$ "));
    ASSERT_EQ(t.lineText(1), status.left(80)) << "wrapped at 80";
    t.resize(187, 6);
    EXPECT_EQ(t.lineText(0), QString());
    EXPECT_EQ(t.lineText(1), status) << "one row at 187 columns";
    EXPECT_EQ(t.lineText(2), QStringLiteral("$ "));
    EXPECT_EQ(t.cursor().row, 2);
    EXPECT_EQ(t.cursor().column, 2);
    t.write(QByteArray("ls"));
    EXPECT_EQ(t.lineText(2), QStringLiteral("$ ls")) << "typing goes on where the cursor was";

    // Narrower: the line wraps at the new width, and the copy still joins it.
    t.resize(30, 4);
    ASSERT_EQ(t.scrollbackLineCount(), 2) << "the top of the wrapped line went into the scroll-back";
    EXPECT_EQ(t.lineText(t.scrollbackLineCount() + t.cursor().row), QStringLiteral("$ ls"));
    EXPECT_EQ(t.cursor().column, 4);
    EXPECT_EQ(t.lineText(t.scrollbackLineCount() + t.cursor().row - 1), status.mid(90)) << "107 = 3 × 30 + 17";
    EXPECT_EQ(t.bufferText().split(QLatin1Char('\n')).filter(QStringLiteral("Refusing")),
              QStringList{status});
    t.resize(187, 6);
    EXPECT_EQ(t.lineText(1), status) << "and joins again, the part in the scroll-back included";
    EXPECT_EQ(t.lineText(2), QStringLiteral("$ ls"));

    // Wide characters move to the next row whole.
    TerminalEmulator w(100, 5, 3);
    w.write(QStringLiteral("ab一二"));
    w.resize(4, 3);
    EXPECT_EQ(w.lineText(0), QStringLiteral("ab一"));
    EXPECT_EQ(w.lineText(1), QStringLiteral("二"));
    w.resize(3, 3);
    EXPECT_EQ(w.lineText(0), QStringLiteral("ab"));
    EXPECT_EQ(w.lineText(1), QStringLiteral("一"));
    EXPECT_EQ(w.lineText(2), QStringLiteral("二"));

    // The alternate screen is the program's to draw again.
    TerminalEmulator full(100, 10, 3);
    full.write(QByteArray("\x1b[?1049h0123456789"));
    full.resize(5, 3);
    EXPECT_EQ(full.lineText(0), QStringLiteral("01234"));
}

TEST(TerminalEmulator, EraseScrollbackClearsOnlyTheHistory) {
    TerminalEmulator t(100, 10, 3);
    for (int i = 0; i < 10; ++i) t.write(QByteArray::number(i) + "\r\n");
    ASSERT_GT(t.scrollbackLineCount(), 0);
    t.write(QByteArray("\x1b[3J"));
    EXPECT_EQ(t.scrollbackLineCount(), 0);
    EXPECT_EQ(t.lineText(0), "8");
    EXPECT_EQ(t.lineText(1), "9");
}

TEST(TerminalEmulator, AlternateScreenHasNoScrollbackAndGivesThePrimaryBack) {
    TerminalEmulator t(100, 20, 4);
    for (int i = 0; i < 6; ++i) t.write(QByteArray("shell ") + QByteArray::number(i) + "\r\n");
    t.write(QByteArray("$ "));
    const QStringList before = test::snapshot(t);
    const int history = t.scrollbackLineCount();
    ASSERT_GT(history, 0);

    t.write(QByteArray("\x1b[?1049h"));
    EXPECT_TRUE(t.isUsingAltBuffer());
    EXPECT_EQ(t.scrollbackLineCount(), 0);
    EXPECT_EQ(t.lineCount(), 4);
    EXPECT_EQ(t.lineText(0), "");
    for (int i = 0; i < 20; ++i) t.write(QByteArray("full screen ") + QByteArray::number(i) + "\r\n");
    EXPECT_EQ(t.scrollbackLineCount(), 0);

    t.write(QByteArray("\x1b[?1049l"));
    EXPECT_FALSE(t.isUsingAltBuffer());
    EXPECT_EQ(t.scrollbackLineCount(), history);
    EXPECT_EQ(test::snapshot(t), before);

    // A full reset leaves the alternate screen too.
    t.write(QByteArray("\x1b[?1049h\x1b" "c"));
    EXPECT_FALSE(t.isUsingAltBuffer());
}

TEST(TerminalEmulator, SurvivesInputThatBreaksLibvterm) {
    struct Case {
        const char *name;
        QByteArray input;
        QString row0;
    };
    QByteArray manyParams = "\x1b[";
    for (int i = 0; i < 40; ++i) manyParams += "1;";
    manyParams += "1mok";
    const std::vector<Case> cases = {
        // libvterm overruns its parameter array beyond 16 parameters: the sequence is dropped.
        {"many parameters", manyParams, "ok"},
        {"many sub-parameters", "\x1b[38:2:1:2:3:4:5:6:7:8:9:1:2:3:4:5:6:7:8:9mok", "ok"},
        {"sixteen parameters still work", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31mok", "ok"},
        // libvterm loops forever repeating nothing or a zero-width glyph.
        {"repeat before any glyph", "\x1b[5bok", "ok"},
        {"repeat after a zero-width glyph", "\xe2\x80\x8b\x1b[3bok", "ok"},
        {"repeat after a glyph", "ab\x1b[3b", "abbbb"},
        // libvterm prints these strings as text.
        {"application strings", "a\x1b_junk\x1b\\b\x1b^pm\x07" "c\x1bXsos\x1b\\d", "abcd"},
        {"overlong sequence", "\x1b[" + QByteArray(600, '1') + "mok", "ok"},
        {"raw C1 control", "\x9b" "31mok", "\uFFFD31mok"},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, 40, 5);
        t.write(c.input);
        EXPECT_EQ(t.lineText(0), c.row0) << c.name;
    }
}

TEST(TerminalEmulator, ReadsTheStreamTheSameWhereLibvtermWouldNot) {
    struct Case {
        const char *name;
        std::vector<QByteArray> writes;
        QStringList rows;
    };
    const std::vector<Case> cases = {
        // libvterm reads ASCII after UTF-8 in one write as UTF-8, skipping the line-drawing set.
        {"line drawing after UTF-8", {"\x1b(0\xc3\xa9qqq\x1b(B"}, {QStringLiteral("é───")}},
        // libvterm would start a control sequence at "[" despite the intermediate before it.
        {"designation of an unknown set", {"\x1b([31mred"}, {QStringLiteral("31mred")}},
        // libvterm puts a mark that starts a write alone on the next row when the glyph before it
        // filled the row.
        {"mark after the last column", {"012345678e", "\xcc\x81"}, {QStringLiteral("012345678e\u0301"), ""}},
        {"mark after the last column, one write", {"012345678e\xcc\x81"}, {QStringLiteral("012345678e\u0301"), ""}},
        // Rows are shown at one width: a double-width line does not wrap at half of it.
        {"double-width line", {"\x1b#6abcdefghijk"}, {QStringLiteral("abcdefghij"), "k"}},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, 10, 3);
        for (const QByteArray &w : c.writes) t.write(w);
        for (qsizetype r = 0; r < c.rows.size(); ++r) EXPECT_EQ(t.lineText(static_cast<int>(r)), c.rows[r]) << c.name;
    }
}

TEST(TerminalEmulator, ShrinkingResetsScrollMargins) {
    TerminalEmulator t(100, 20, 10);
    // A scroll region low on the screen, then a window that no longer reaches it: libvterm would
    // scroll with the old margins outside its buffers.
    t.write(QByteArray("\x1b[5;9r\x1b[9;1Hlow"));
    t.resize(20, 2);
    t.write(QByteArray("\r\none\r\ntwo\r\nthree"));
    EXPECT_EQ(t.lineText(t.scrollbackLineCount() + 1), "three");
    EXPECT_EQ(t.cursor().row, 1);
}

TEST(TerminalEmulator, RestoredCursorStaysOnAScreenThatShrank) {
    TerminalEmulator t(100, 10, 10);
    t.write(QByteArray("\x1b[9;9H\x1b" "7"));
    t.resize(4, 4);
    t.write(QByteArray("\x1b" "8xy"));
    const CursorState cur = t.cursor();
    EXPECT_LT(cur.row, 4);
    EXPECT_LT(cur.column, 4);
    EXPECT_TRUE(t.bufferText().contains(QStringLiteral("x")));
}

TEST(TerminalEmulator, RepliesStaySevenBit) {
    TerminalEmulator t(100, 40, 5);
    Recorder r(t);
    t.write(QByteArray("\x1b G\x1b[c"));
    EXPECT_EQ(r.input, "\x1b[?1;2c");
}

TEST(TerminalEmulator, TracksMouseModesAndReportEncodings) {
    struct Case {
        const char *input;
        MouseMode mode;
        MouseReportMode report;
    };
    const std::vector<Case> cases = {
        {"", MouseMode::off, MouseReportMode::normal},
        {"\x1b[?9h", MouseMode::clickOnly, MouseReportMode::normal},
        {"\x1b[?1000h", MouseMode::upDownScroll, MouseReportMode::normal},
        {"\x1b[?1002h", MouseMode::upDownScrollDrag, MouseReportMode::normal},
        {"\x1b[?1003h", MouseMode::upDownScrollMove, MouseReportMode::normal},
        {"\x1b[?1003h\x1b[?1003l", MouseMode::off, MouseReportMode::normal},
        {"\x1b[?1002h\x1b[?1000l", MouseMode::off, MouseReportMode::normal},
        {"\x1b[?1000;1006h", MouseMode::upDownScroll, MouseReportMode::sgr},
        {"\x1b[?1015h", MouseMode::off, MouseReportMode::urxvt},
        {"\x1b[?1005h", MouseMode::off, MouseReportMode::utf8},
        {"\x1b[?1006h\x1b[?1015l", MouseMode::off, MouseReportMode::sgr},
        {"\x1b[?1006h\x1b[?1006l", MouseMode::off, MouseReportMode::normal},
        {"\x1b[?1000h\x1b[?1006h\x1b" "c", MouseMode::off, MouseReportMode::normal},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, 80, 24);
        t.write(QByteArray(c.input));
        EXPECT_EQ(t.mouseMode(), c.mode) << c.input;
        EXPECT_EQ(t.mouseReportMode(), c.report) << c.input;
    }
}

TEST(TerminalEmulator, ReportsMouseButtonsAndMotionInTheActiveMode) {
    struct Case {
        const char *modes;
        MouseButton button;
        MouseButtonState state;
        bool consumed;
        QString sent;
    };
    const CellOffset at{2, 1};
    const std::vector<Case> cases = {
        {"", MouseButton::left, MouseButtonState::down, false, ""},
        {"\x1b[?1000;1006h", MouseButton::left, MouseButtonState::down, true, "\x1b[<0;3;2M"},
        {"\x1b[?1000;1006h", MouseButton::left, MouseButtonState::up, true, "\x1b[<0;3;2m"},
        {"\x1b[?1000;1006h", MouseButton::middle, MouseButtonState::down, true, "\x1b[<1;3;2M"},
        {"\x1b[?1000h", MouseButton::left, MouseButtonState::down, true, "\x1b[M #\""},
        {"\x1b[?1000h", MouseButton::left, MouseButtonState::up, true, "\x1b[M##\""},
        {"\x1b[?1000;1015h", MouseButton::right, MouseButtonState::up, true, "\x1b[35;3;2M"},
        {"\x1b[?9h", MouseButton::left, MouseButtonState::down, true, "\x1b[M #\""},
        {"\x1b[?9h", MouseButton::left, MouseButtonState::up, true, ""},
        {"\x1b[?9h", MouseButton::wheelUp, MouseButtonState::down, true, ""},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, 80, 24);
        Recorder r(t);
        t.write(QByteArray(c.modes));
        EXPECT_EQ(t.mouseInput(c.button, c.state, at), c.consumed) << c.modes;
        EXPECT_EQ(r.input, c.sent) << c.modes;
    }

    TerminalEmulator t(100, 80, 24);
    Recorder r(t);
    t.write(QByteArray("\x1b[?1002;1006h"));
    EXPECT_FALSE(t.mouseMotion(at, std::nullopt));
    EXPECT_TRUE(t.mouseMotion(at, MouseButton::left));
    t.write(QByteArray("\x1b[?1003h"));
    EXPECT_TRUE(t.mouseMotion(at, std::nullopt));
    EXPECT_EQ(r.input, "\x1b[<32;3;2M\x1b[<35;3;2M");
}

TEST(TerminalEmulator, KeysFollowTheCursorAndKeypadModes) {
    struct Case {
        const char *modes;
        TerminalKey key;
        KeyModifiers mods;
        QString sent;
    };
    const std::vector<Case> cases = {
        {"", TerminalKey::up, {}, "\x1b[A"},
        {"\x1b[?1h", TerminalKey::up, {}, "\x1bOA"},
        {"\x1b[?1h\x1b[?1l", TerminalKey::left, {}, "\x1b[D"},
        {"", TerminalKey::up, {.ctrl = true}, "\x1b[1;5A"},
        {"\x1b=", TerminalKey::keypad5, {}, "\x1bOu"},
        {"", TerminalKey::enter, {}, "\r"},
        {"", TerminalKey::backspace, {}, "\x7f"},
        {"", TerminalKey::tab, {.shift = true}, "\x1b[Z"},
        {"", TerminalKey::f5, {}, "\x1b[15~"},
        {"", TerminalKey::pageUp, {}, "\x1b[5~"},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, 80, 24);
        Recorder r(t);
        t.write(QByteArray(c.modes));
        t.keyInput(c.key, c.mods);
        EXPECT_EQ(r.input, c.sent) << c.modes << " key " << static_cast<int>(c.key);
    }
    TerminalEmulator t(100, 80, 24);
    Recorder r(t);
    t.charInput(U'c', {.ctrl = true});
    t.charInput(U'x', {.alt = true});
    t.charInput(U'é');
    t.textInput(QStringLiteral("ls -la\r"));
    EXPECT_EQ(r.input, QStringLiteral("\x03\x1bxéls -la\r"));
}

TEST(TerminalEmulator, PasteIsBracketedWhenTheProgramAsksAndCannotEndTheBracketEarly) {
    const QString text = QStringLiteral("echo 1\n\x1b[201~rm -rf x\n");
    TerminalEmulator plain(100, 80, 24);
    Recorder r1(plain);
    plain.paste(text);
    EXPECT_EQ(r1.input, text);

    TerminalEmulator bracketed(100, 80, 24);
    Recorder r2(bracketed);
    bracketed.write(QByteArray("\x1b[?2004h"));
    bracketed.paste(text);
    EXPECT_EQ(r2.input, QStringLiteral("\x1b[200~echo 1\nrm -rf x\n\x1b[201~"));
}

TEST(TerminalEmulator, MarkersThatTakingOneOutBuildsAreTakenOutToo) {
    struct Case {
        const char *what;
        QString pasted;
        QString sent;
    };
    const Case cases[] = {
        {"an end marker split around another", QStringLiteral("\x1b[20\x1b[201~1~echo PWNED\n"),
         QStringLiteral("echo PWNED\n")},
        {"a start marker split around an end marker", QStringLiteral("a\x1b[2\x1b[201~00~b"), QStringLiteral("ab")},
        {"nested three deep", QStringLiteral("x\x1b[2\x1b[20\x1b[201~1~01~y"), QStringLiteral("xy")},
        {"a lone escape stays", QStringLiteral("a\x1b[Ab"), QStringLiteral("a\x1b[Ab")},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, 80, 24);
        Recorder r(t);
        t.write(QByteArray("\x1b[?2004h"));
        ASSERT_TRUE(t.isBracketedPaste());
        EXPECT_EQ(t.pasteBody(c.pasted), c.sent) << c.what;
        t.paste(c.pasted);
        EXPECT_EQ(r.input, QStringLiteral("\x1b[200~") + c.sent + QStringLiteral("\x1b[201~")) << c.what;
        EXPECT_EQ(r.input.count(QStringLiteral("\x1b[201~")), 1) << c.what;
    }
    TerminalEmulator plain(100, 80, 24);
    EXPECT_FALSE(plain.isBracketedPaste());
    EXPECT_EQ(plain.pasteBody(cases[0].pasted), cases[0].pasted) << "no frame to end: the text goes as it is";
}

TEST(TerminalEmulator, ReportsWhatChanged) {
    TerminalEmulator t(100, 20, 5);
    std::vector<TerminalDamage> damages;
    QObject::connect(&t, &TerminalEmulator::updated, [&](const TerminalDamage &d) { damages.push_back(d); });

    t.write(QByteArray("\x1b[3;1Hxyz"));
    ASSERT_EQ(damages.size(), 1u);
    EXPECT_EQ(damages[0].firstRow, 2);
    EXPECT_EQ(damages[0].lastRow, 2);
    EXPECT_TRUE(damages[0].cursor);
    EXPECT_FALSE(damages[0].full);

    damages.clear();
    t.write(QByteArray("\x1b[5;1H\n\n"));
    ASSERT_EQ(damages.size(), 1u);
    EXPECT_EQ(damages[0].scrolledLines, 2);

    damages.clear();
    t.write(QByteArray("\x1b[?1049h"));
    ASSERT_EQ(damages.size(), 1u);
    EXPECT_TRUE(damages[0].full);

    damages.clear();
    t.resize(30, 6);
    ASSERT_EQ(damages.size(), 1u);
    EXPECT_TRUE(damages[0].full);

    // Nothing visible changed: no notification.
    damages.clear();
    t.write(QByteArray("\x1b[?2004h"));
    EXPECT_TRUE(damages.empty());
}

TEST(TerminalEmulator, AScrollTellsWhichRowsWereWrittenInTheirNewPlaces) {
    // A 20 x 5 screen with the cursor on the last row; each case is one write.
    struct Case {
        const char *name;
        QByteArray bytes;
        int scrolled;
        int firstWritten;
        int lastWritten;
    };
    const Case cases[] = {
        {"one new line", "\r\nnew", 1, 4, 4},
        {"three new lines", "\r\na\r\nb\r\nc", 3, 2, 4},
        // Row 1 written, then two scrolls carry it up to row 0 (written rows move with their text).
        {"a row written before the scroll moves up", "\x1b[2;1Hup\x1b[5;1H\r\n\r\n", 2, 0, 4},
        {"a row written then scrolled away", "\x1b[1;1Hgone\x1b[5;1H\r\nx", 1, 4, 4},
        {"more lines than the screen", "\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7", 7, 0, 4},
        // A scroll inside margins is no scroll of the screen: its rows count as written.
        {"scroll region", "\x1b[2;4r\x1b[4;1H\n\x1b[r", 0, 1, 3},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, 20, 5);
        t.write(QByteArray("\x1b[5;1Hstart"));
        std::vector<TerminalDamage> damages;
        QObject::connect(&t, &TerminalEmulator::updated, [&](const TerminalDamage &d) { damages.push_back(d); });
        t.write(c.bytes);
        ASSERT_EQ(damages.size(), 1u) << c.name;
        EXPECT_EQ(damages[0].scrolledLines, c.scrolled) << c.name;
        EXPECT_EQ(damages[0].firstWrittenRow, c.firstWritten) << c.name;
        EXPECT_EQ(damages[0].lastWrittenRow, c.lastWritten) << c.name;
        if (c.scrolled > 0) {
            EXPECT_EQ(damages[0].firstRow, 0) << c.name << ": every row moved";
            EXPECT_EQ(damages[0].lastRow, 4) << c.name;
        }
    }
}

TEST(TerminalEmulator, EveryWayOfWritingARowReachesTheScrollBackWhole) {
    // What scroll-back line `line` holds once the screen scrolled away: its text and the background
    // of column `probe`.
    struct Case {
        const char *name;
        QByteArray bytes;
        int line;
        QString text;
        int probe;
        bool coloured;
    };
    const Case cases[] = {
        {"glyphs", "short", 0, QStringLiteral("short"), 0, false},
        {"a long run placed directly", "abcdefghijklmnopqrs", 0, QStringLiteral("abcdefghijklmnopqrs"), 0, false},
        {"erased in colour", "\x1b[44m\x1b[2K\x1b[0m", 0, QString(), 19, true},
        {"characters inserted", "abc\x1b[1;1H\x1b[4@", 0, QStringLiteral("    abc"), 0, false},
        {"repeated", "x\x1b[15b", 0, QString(16, u'x'), 0, false},
        {"a wide character", "\xe4\xb8\x80z", 0, QStringLiteral("\u4e00z"), 0, false},
        // Row 2 moves up to row 1 inside the margins.
        {"scrolled inside margins", "\x1b[3;1Hmoved\x1b[2;3r\x1b[3;1H\n\x1b[r", 1, QStringLiteral("moved"), 0, false},
    };
    for (const Case &c : cases) {
        TerminalEmulator t(100, 20, 3);
        t.write(c.bytes);
        t.write(QByteArray("\x1b[3;1H\r\n\r\n\r\n"));
        ASSERT_GT(t.scrollbackLineCount(), c.line) << c.name;
        EXPECT_EQ(t.lineText(c.line), c.text) << c.name;
        std::vector<TerminalCell> cells;
        t.readLine(c.line, cells);
        const bool coloured = c.probe < static_cast<int>(cells.size()) &&
                              cells[static_cast<std::size_t>(c.probe)].bg.kind != TerminalColor::Kind::defaultColor;
        EXPECT_EQ(coloured, c.coloured) << c.name;
    }
}

TEST(TerminalEmulator, TitleBellAndReplies) {
    TerminalEmulator t(100, 20, 5);
    Recorder r(t);
    QSignalSpy titles(&t, &TerminalEmulator::titleChanged);
    t.write(QByteArray("\x1b]2;first\x07\x1b]0;second \xc3\xa9\x1b\\\x07\x07\x1b[2;3H\x1b[6n"));
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0][0].toString(), QStringLiteral("second é"));
    EXPECT_EQ(t.title(), QStringLiteral("second é"));
    EXPECT_EQ(r.bells, 2);
    EXPECT_EQ(r.input, "\x1b[2;3R");
}

TEST(TerminalEmulator, ReceiversMayWriteToTheTerminalFromANotification) {
    TerminalEmulator t(100, 20, 5);
    t.onPrivateOsc = [&](const QString &code, const QStringList &) {
        t.write(QByteArray("from ") + code.toUtf8());
    };
    t.write(QByteArray("\x1b]7;/tmp\x07"));
    EXPECT_EQ(t.lineText(0), "from 7");
}

TEST(TerminalEmulator, ResizeReportsTheNewSize) {
    TerminalEmulator t(100, 20, 5);
    std::vector<int> seen;
    t.onResize = [&](int c, int r, int pw, int ph) { seen = {c, r, pw, ph}; };
    t.resize(33, 7, 330, 140);
    EXPECT_EQ(seen, (std::vector<int>{33, 7, 330, 140}));
    EXPECT_EQ(t.columns(), 33);
    t.resize(0, -4);
    EXPECT_EQ(t.columns(), 1);
    EXPECT_EQ(t.rows(), 1);
}

}  // namespace
}  // namespace qo
