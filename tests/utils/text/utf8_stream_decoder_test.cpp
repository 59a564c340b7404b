#include "utils/text/utf8_stream_decoder.h"

#include <gtest/gtest.h>

#include <QList>

namespace qo {
namespace {

TEST(Utf8StreamDecoderTest, JoinsCharactersSplitAcrossChunksAndReplacesMalformedBytes) {
    const struct {
        const char *name;
        QList<QByteArray> chunks;
        QString expected;
    } cases[] = {
        {"ascii", {"hello", " world"}, QStringLiteral("hello world")},
        {"two-byte split", {"caf\xc3", "\xa9!"}, QStringLiteral("caf\u00e9!")},
        {"three-byte split twice", {"\xe2", "\x82", "\xac"}, QStringLiteral("\u20ac")},
        {"four-byte split",
         {"a\xf0\x9f",
          "\x98\x80"
          "b"},
         QStringLiteral("a\U0001F600b")},
        {"malformed byte",
         {"a\xff"
          "b"},
         QStringLiteral("a\ufffdb")},
        {"lone continuation", {"a\x80", "b"}, QStringLiteral("a\ufffdb")},
        // Each byte of a broken sequence shows as one replacement character.
        {"broken sequence across chunks", {"\xe2\x82", "x"}, QStringLiteral("\ufffd\ufffdx")},
        {"unfinished at the end", {"ok\xe2\x82"}, QStringLiteral("ok\ufffd\ufffd")},
    };
    for (const auto &c : cases) {
        Utf8StreamDecoder decoder;
        QString text;
        for (const QByteArray &chunk : c.chunks) text += decoder.decode(chunk);
        text += decoder.finish();
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(Utf8StreamDecoderTest, HoldsBackOnlyTheUnfinishedCharacter) {
    Utf8StreamDecoder decoder;
    EXPECT_EQ(decoder.decode("ab\xe2\x82"), QStringLiteral("ab"));
    EXPECT_EQ(decoder.decode("\xac"), QStringLiteral("\u20ac"));
    EXPECT_EQ(decoder.finish(), QString());
}

}  // namespace
}  // namespace qo
