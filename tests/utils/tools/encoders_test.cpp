// Base64 both ways and percent-encoding, over the tool's edge cases.

#include "utils/tools/encoders.h"
#include "utils/tools/tool_errors.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(EncodersTest, Base64EncodesUtf8InBothAlphabets) {
    EXPECT_EQ(Encoders::toBase64(QStringLiteral("hé")), QStringLiteral("aMOp"));
    EXPECT_EQ(Encoders::toBase64(QStringLiteral("???")), QStringLiteral("Pz8/"));
    EXPECT_EQ(Encoders::toBase64Url(QStringLiteral("???")), QStringLiteral("Pz8_"));
    EXPECT_EQ(Encoders::toBase64(QStringLiteral("??")), QStringLiteral("Pz8="));
    EXPECT_EQ(Encoders::toBase64Url(QStringLiteral("??")), QStringLiteral("Pz8"));
    EXPECT_EQ(Encoders::toBase64(QStringLiteral("a\n")), QStringLiteral("YQo="));
    EXPECT_EQ(Encoders::encodeBytes(QByteArray("\xfb\xff", 2), true), QStringLiteral("-_8"));
}

TEST(EncodersTest, Base64DecodingIsLenientWhereItCanBeAndStrictAboutBits) {
    struct Row {
        const char *input;
        std::optional<QByteArray> bytes;
    };
    const Row rows[] = {
        {"Pz8", QByteArray("??")},
        {"Pz8=", QByteArray("??")},
        {"Pz8_", QByteArray("???")},
        {"P z\n8", QByteArray("??")},
        {"QQ==", QByteArray("A")},
        {"QR==", std::nullopt},  // left-over bits not zero
        {"Q", std::nullopt},
        {"Pz8===", std::nullopt},
        {"Pz=8", std::nullopt},
        {"P*8=", std::nullopt},
        {"==", std::nullopt},
        {" \n ", QByteArray()},
        {"/w==", QByteArray("\xff", 1)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(Encoders::tryDecodeBytes(QString::fromUtf8(row.input)), row.bytes);
    }
    EXPECT_EQ(Encoders::tryFromBase64(QStringLiteral("aMOp")), QStringLiteral("hé"));
    EXPECT_FALSE(Encoders::tryFromBase64(QStringLiteral("/w==")).has_value());  // not UTF-8
    EXPECT_EQ(Encoders::tryFromBase64(QStringLiteral("aGVsbG8=")), QStringLiteral("hello"));
}

TEST(EncodersTest, PercentEncodingKeepsTheEcmaScriptSetsOfEachScope) {
    EXPECT_EQ(Encoders::percentEncode(QStringLiteral("a b&c=d"), UrlScope::component), QStringLiteral("a%20b%26c%3Dd"));
    EXPECT_EQ(Encoders::percentEncode(QStringLiteral("é"), UrlScope::component), QStringLiteral("%C3%A9"));
    EXPECT_EQ(Encoders::percentEncode(QStringLiteral("!~*'()-_."), UrlScope::component), QStringLiteral("!~*'()-_."));
    EXPECT_EQ(Encoders::percentEncode(QStringLiteral("/?#:@$&+,;="), UrlScope::component),
              QStringLiteral("%2F%3F%23%3A%40%24%26%2B%2C%3B%3D"));
    EXPECT_EQ(Encoders::percentEncode(QStringLiteral("https://h/a b?x=1&y=2#f"), UrlScope::full),
              QStringLiteral("https://h/a%20b?x=1&y=2#f"));
    EXPECT_EQ(Encoders::percentEncode(QStringLiteral("[%]"), UrlScope::full), QStringLiteral("%5B%25%5D"));
}

TEST(EncodersTest, PercentDecodingNeedsAsciiWholeTriplesAndUtf8) {
    struct Row {
        const char *input;
        std::optional<QString> text;
    };
    const Row rows[] = {
        {"%41%42", QStringLiteral("AB")}, {"%4", std::nullopt},   {"%G1", std::nullopt},
        {"%c3%A9", QStringLiteral("é")},  {"%C3", std::nullopt},  {"a+b", QStringLiteral("a+b")},
        {"é", std::nullopt},              {"é%41", std::nullopt}, {"plain", QStringLiteral("plain")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(Encoders::tryUrlDecode(QString::fromUtf8(row.input)), row.text);
        EXPECT_EQ(Encoders::tryUrlDecodeFull(QString::fromUtf8(row.input)), row.text);
    }
    try {
        Encoders::urlDecode(QStringLiteral("%G1"));
        ADD_FAILURE();
    } catch (const ToolFormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No es una componente percent-encoded válida"));
        EXPECT_EQ(e.source(), QStringLiteral("%G1"));
    }
    try {
        Encoders::urlDecodeFull(QStringLiteral("%"));
        ADD_FAILURE();
    } catch (const ToolFormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No es una URL percent-encoded válida"));
    }
}

}  // namespace
}  // namespace qo
