#include "platform/terminal/osc_parsers.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <vector>

namespace qo {
namespace {

TEST(ParseOsc7Cwd, ReadsThePathOfAFileUrlOrAnAbsolutePath) {
    struct Case {
        QString payload;
        std::optional<QString> path;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"file://host", std::nullopt},
        {"relative/dir", std::nullopt},
        {"file:relative", std::nullopt},
        {"FILE:///tmp", std::nullopt},
        {"file://host/home/a%20b", QStringLiteral("/home/a b")},
        {"file:///tmp/x", QStringLiteral("/tmp/x")},
        {"file://host/caf%C3%A9", QStringLiteral("/café")},
        {"/srv/www", QStringLiteral("/srv/www")},
        {"/srv/100%25", QStringLiteral("/srv/100%")},
        // A malformed escape, or bytes that are not UTF-8: the path as it came.
        {"/bad%zz", QStringLiteral("/bad%zz")},
        {"file://h/tmp/100%", QStringLiteral("/tmp/100%")},
        {"/x%4", QStringLiteral("/x%4")},
        {"/bad%ff", QStringLiteral("/bad%ff")},
        // Shells report raw paths: characters outside escapes stand for themselves.
        {QStringLiteral("file://h/home/jörg%20x"), QStringLiteral("/home/jörg x")},
        {"file://h/a;b", QStringLiteral("/a;b")},
        // At most 4 KiB of UTF-8: a longer report is no folder anyone is in.
        {QStringLiteral("file://h/") + QString(4096 - 9, QLatin1Char('a')), QStringLiteral("/") + QString(4096 - 9, QLatin1Char('a'))},
        {QStringLiteral("file://h/") + QString(4096 - 8, QLatin1Char('a')), std::nullopt},
        {QStringLiteral("/") + QString(2048, QChar(0x00e9)), std::nullopt},  // 2 bytes each: 4097
        {QStringLiteral("/") + QString(2047, QChar(0x00e9)), QStringLiteral("/") + QString(2047, QChar(0x00e9))},
        {QStringLiteral("/") + QString(1024 * 1024, QLatin1Char('d')), std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(parseOsc7Cwd(c.payload), c.path) << c.payload.toStdString();
}

TEST(ParseOsc52Text, DecodesTheClipboardData) {
    struct Case {
        QStringList args;
        std::optional<QString> text;
    };
    const std::vector<Case> cases = {
        {{"c"}, std::nullopt},
        {{}, std::nullopt},
        {{"c", "?"}, std::nullopt},
        {{"c", ""}, std::nullopt},
        {{"c", "   "}, std::nullopt},
        {{"c", "aGk"}, QStringLiteral("hi")},
        {{"c", "aGk="}, QStringLiteral("hi")},
        {{"c", " aGk= "}, QStringLiteral("hi")},
        {{"p", "Y2Fmw6k="}, QStringLiteral("café")},
        // The data is everything after the selection, joined again.
        {{"c", "aGk", "="}, std::nullopt},
        {{"c", "a", "Gk="}, std::nullopt},
        {{"c", "not base64!"}, std::nullopt},
        {{"c", "a"}, std::nullopt},
        {{"c", "_-8"}, QString::fromUtf8("\xff\xef", 2)},
        // Bytes that are not UTF-8 become replacement characters.
        {{"c", "/w=="}, QStringLiteral("\uFFFD")},
    };
    for (const Case &c : cases) EXPECT_EQ(parseOsc52Text(c.args), c.text) << c.args.join(';').toStdString();
}

TEST(ParseOsc52Text, AcceptsDataUpToTheLimit) {
    const QString atLimit(kMaxOsc52DataLength, QLatin1Char('A'));
    const auto decoded = parseOsc52Text({"c", atLimit});
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), kMaxOsc52DataLength / 4 * 3);
    EXPECT_EQ(parseOsc52Text({"c", atLimit + QLatin1Char('A')}), std::nullopt);
}

}  // namespace
}  // namespace qo
