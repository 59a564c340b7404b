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
    s += "\x1b]7;file://host/home/user/a%20very/long/path/that/goes/well/beyond/sixty-four/bytes\x07";
    s += "\x1b]52;c;" + QByteArray(150, 'Q').toBase64() + "\x1b\\";
    s += "\x1b]2;The title\x07";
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
    EXPECT_EQ(whole.oscs[0], "7|file://host/home/user/a%20very/long/path/that/goes/well/beyond/sixty-four/bytes");
    EXPECT_EQ(whole.oscs[1], "52|c|" + QString::fromLatin1(QByteArray(150, 'Q').toBase64()));
    EXPECT_TRUE(whole.snapshot[0].contains("title 'The title'"));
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

}  // namespace
}  // namespace qo
