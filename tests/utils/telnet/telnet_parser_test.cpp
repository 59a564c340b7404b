#include "utils/telnet/telnet_parser.h"

#include <QList>

#include <gtest/gtest.h>

namespace qo {
namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

TelnetParser::Result feedAll(const QList<QByteArray> &chunks) {
    TelnetParser parser;
    TelnetParser::Result total;
    for (const QByteArray &chunk : chunks) {
        const TelnetParser::Result r = parser.feed(chunk);
        total.data += r.data;
        total.replies += r.replies;
    }
    return total;
}

TEST(TelnetParserTest, RefusesOptionsAndStripsCommands) {
    const struct {
        const char *name;
        QByteArray input;
        QByteArray data;
        QByteArray replies;
    } cases[] = {
        {"plain text", "hello\r\n", "hello\r\n", ""},
        {"DO 24 and WILL 1 in one chunk, refused in order", bytes({255, 253, 24, 255, 251, 1}), "",
         bytes({255, 252, 24, 255, 254, 1})},
        {"WONT and DONT need no answer", bytes({255, 252, 1, 255, 254, 3}) + "x", "x", ""},
        {"IAC IAC is one data byte 255", "a" + bytes({255, 255}) + "b", "a" + bytes({255}) + "b", ""},
        {"NOP and GA are dropped", "a" + bytes({255, 241, 255, 249}) + "b", "ab", ""},
        {"a stray SE is dropped", bytes({255, 240}) + "z", "z", ""},
        {"a subnegotiation is skipped", "a" + bytes({255, 250, 24, 1, 255, 240}) + "b", "ab", ""},
        {"IAC IAC inside a subnegotiation does not end it",
         "a" + bytes({255, 250, 24, 255, 255, 240, 7, 255, 240}) + "b", "ab", ""},
        {"commands between text", "x" + bytes({255, 253, 31}) + "y" + bytes({255, 251, 3}) + "z", "xyz",
         bytes({255, 252, 31, 255, 254, 3})},
        {"text after the last command of a real greeting",
         bytes({255, 251, 37, 255, 253, 24}) + "\xc3\xa9", "\xc3\xa9", bytes({255, 254, 37, 255, 252, 24})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TelnetParser::Result r = feedAll({c.input});
        EXPECT_EQ(r.data.toHex(' '), c.data.toHex(' '));
        EXPECT_EQ(r.replies.toHex(' '), c.replies.toHex(' '));
    }
}

// A server's bytes can be split anywhere by the network; the result must not depend on where.
TEST(TelnetParserTest, EverySplitGivesTheSameResultAsOneChunk) {
    const QByteArray stream = "login: " + bytes({255, 253, 24, 255, 250, 24, 1, 255, 255, 255, 240}) + "\xc3\xa9" +
                              bytes({255, 255, 255, 251, 1, 255, 241}) + "ok" + bytes({255, 254, 5, 255});
    const TelnetParser::Result whole = feedAll({stream});
    ASSERT_EQ(whole.data, "login: \xc3\xa9" + bytes({255}) + "ok");
    ASSERT_EQ(whole.replies, bytes({255, 252, 24, 255, 254, 1}));
    for (qsizetype i = 0; i <= stream.size(); ++i) {
        for (qsizetype j = i; j <= stream.size(); ++j) {
            SCOPED_TRACE(testing::Message() << "split at " << i << " and " << j);
            const TelnetParser::Result split = feedAll({stream.left(i), stream.mid(i, j - i), stream.mid(j)});
            EXPECT_EQ(split.data, whole.data);
            EXPECT_EQ(split.replies, whole.replies);
        }
    }
    QList<QByteArray> singles;
    for (char b : stream) singles.append(QByteArray(1, b));
    const TelnetParser::Result byByte = feedAll(singles);
    EXPECT_EQ(byByte.data, whole.data);
    EXPECT_EQ(byByte.replies, whole.replies);
}

// The cases where a parser that forgets its place at each chunk's end goes wrong.
TEST(TelnetParserTest, KeepsItsPlaceAcrossChunks) {
    const struct {
        const char *name;
        QList<QByteArray> chunks;
        QByteArray data;
        QByteArray replies;
    } cases[] = {
        {"IAC at a chunk's end, DO in the next", {"a" + bytes({255}), bytes({253, 24}) + "b"}, "ab",
         bytes({255, 252, 24})},
        {"the option byte in the next chunk", {bytes({255, 251}), bytes({1})}, "", bytes({255, 254, 1})},
        {"a subnegotiation's tail in the next chunk is not shown",
         {"a" + bytes({255, 250, 24, 1}), bytes({'x', 'y', 255, 240}) + "b"}, "ab", ""},
        {"IAC SE split between chunks", {bytes({255, 250, 24, 255}), bytes({240}) + "c"}, "c", ""},
        {"IAC IAC split between chunks", {bytes({255}), bytes({255})}, bytes({255}), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TelnetParser::Result r = feedAll(c.chunks);
        EXPECT_EQ(r.data.toHex(' '), c.data.toHex(' '));
        EXPECT_EQ(r.replies.toHex(' '), c.replies.toHex(' '));
    }
}

// A subnegotiation the server never closes must not silence the session: past the bound it is
// dropped and what follows is shown again. One up to the bound is still skipped whole.
TEST(TelnetParserTest, ASubnegotiationNeverClosedIsDroppedAtTheBound) {
    const qsizetype bound = TelnetParser::kMaxSubnegotiation;
    const QByteArray open = bytes({255, 250, 24});  // the option byte is the body's first byte
    const QByteArray atBound = open + QByteArray(bound - 1, 'x') + bytes({255, 240}) + "shown";
    EXPECT_EQ(feedAll({atBound}).data, "shown");

    const QByteArray unclosed = open + QByteArray(bound - 1 + 100, 'x') + "\r\nlogin: ";
    const QByteArray expected = QByteArray(100, 'x') + "\r\nlogin: ";
    EXPECT_EQ(feedAll({unclosed}).data, expected);
    // The same fed in small pieces, as the network may deliver it.
    QList<QByteArray> pieces;
    for (qsizetype i = 0; i < unclosed.size(); i += 7) pieces.append(unclosed.mid(i, 7));
    EXPECT_EQ(feedAll(pieces).data, expected);
    // Options after it are answered again.
    EXPECT_EQ(feedAll({open + QByteArray(bound, 'y') + bytes({255, 253, 24})}).replies, bytes({255, 252, 24}));
}

}  // namespace
}  // namespace qo
