// Searching a terminal's buffer and listing the addresses it shows.

#include "platform/terminal/terminal_emulator.h"
#include "widgets/terminal/terminal_search.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(TerminalSearchTest, EachLineGivesItsFirstCaseInsensitiveMatch) {
    TerminalEmulator t(100, 80, 6);
    t.write(QByteArray("ok\r\nan error here\r\nError: one error, two error\r\n\r\nERROR   \r\nx at start"));
    const auto hits = searchBuffer(t, QStringLiteral("ERROR"));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0], (SearchHit{1, QStringLiteral("an error here"), 3, 8}));
    EXPECT_EQ(hits[1], (SearchHit{2, QStringLiteral("Error: one error, two error"), 0, 5}));
    EXPECT_EQ(hits[2], (SearchHit{4, QStringLiteral("ERROR"), 0, 5})) << "trailing blanks are not part of the snippet";
    EXPECT_EQ(hits[0].toString(), QStringLiteral("SearchHit(line: 1, [3,8), \"an error here\")"));

    EXPECT_TRUE(searchBuffer(t, QStringLiteral("  ")).empty()) << "white space only";
    EXPECT_TRUE(searchBuffer(t, QString()).empty());
    EXPECT_TRUE(searchBuffer(t, QStringLiteral(" x")).empty()) << "the leading blank is part of the query";
    EXPECT_EQ(searchBuffer(t, QStringLiteral("x")).size(), 1u);
}

TEST(TerminalSearchTest, LongLinesShowAWindowAroundTheMatch) {
    struct Case {
        const char *name;
        int position;
        int queryLength;
        int snippetFrom;
        int start, end;
    };
    const Case cases[] = {
        {"match within the first 200", 10, 5, 0, 10, 15},
        {"match ending at 200", 195, 5, 0, 195, 200},
        {"match beyond 200", 250, 5, 210, 40, 45},
        {"match near the start of a long tail", 201, 5, 161, 40, 45},
    };
    for (const Case &c : cases) {
        QString line(300, QLatin1Char('.'));
        const QString query(c.queryLength, QLatin1Char('Q'));
        line.replace(c.position, c.queryLength, query);
        const auto hits = searchLines({line}, query.toLower());
        ASSERT_EQ(hits.size(), 1u) << c.name;
        EXPECT_EQ(hits[0].snippet, line.mid(c.snippetFrom, 200)) << c.name;
        EXPECT_EQ(hits[0].start, c.start) << c.name;
        EXPECT_EQ(hits[0].end, c.end) << c.name;
    }
    // A 300-character line in a real terminal wraps, so the window is shown there on its rows: the
    // same rule over the terminal's lines.
    TerminalEmulator t(100, 300, 3);
    t.write((QString(250, QLatin1Char('-')) + QStringLiteral("needle") + QString(44, QLatin1Char('-'))).toUtf8());
    const auto hits = searchBuffer(t, QStringLiteral("needle"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].snippet.size(), 90) << "from 40 before the match to the line's end";
    EXPECT_EQ(hits[0].start, 40);
    EXPECT_EQ(hits[0].snippet.mid(hits[0].start, hits[0].end - hits[0].start), QStringLiteral("needle"));
}

TEST(TerminalSearchTest, HitsStopAtFiveHundredFromTheTopOfTheScrollBack) {
    TerminalEmulator t(1000, 40, 10);
    for (int i = 0; i < 600; ++i) t.write(QStringLiteral("match %1\r\n").arg(i));
    const auto hits = searchBuffer(t, QStringLiteral("match"));
    ASSERT_EQ(hits.size(), 500u);
    EXPECT_EQ(hits.front().snippet, QStringLiteral("match 0"));
    EXPECT_EQ(hits.back().snippet, QStringLiteral("match 499"));
    EXPECT_EQ(hits.back().line, 499);
}

TEST(TerminalSearchTest, AddressesAreFoundTrimmedAndListedOnce) {
    struct Case {
        const char *name;
        const char *text;
        QStringList expected;
    };
    const Case cases[] = {
        {"a full stop ends the sentence", "See https://example.com/a.", {"https://example.com/a"}},
        {"a comma too", "at http://a.example/x, then", {"http://a.example/x"}},
        {"a parenthesised path keeps its parenthesis", "https://en.wikipedia.org/wiki/Foo_(bar)",
         {"https://en.wikipedia.org/wiki/Foo_(bar)"}},
        {"prose parentheses go", "(see https://example.com/page)", {"https://example.com/page"}},
        {"both", "(see https://w.example/Foo_(bar)).", {"https://w.example/Foo_(bar)"}},
        {"a scheme in capitals", "HTTPS://EXAMPLE.COM/x", {"HTTPS://EXAMPLE.COM/x"}},
        {"other schemes and bare hosts are not addresses", "ftp://a.example www.example.com", {}},
        {"the same address twice", "https://a.example https://a.example", {"https://a.example"}},
        {"quotes end an address", "\"https://q.example/a\" 'https://q.example/b'",
         {"https://q.example/a", "https://q.example/b"}},
        {"angle brackets end an address", "<https://b.example/x>", {"https://b.example/x"}},
        {"an address inside another's query", "https://r.example/?next=https://s.example/y",
         {"https://r.example/?next=https://s.example/y", "https://s.example/y"}},
        {"a scheme alone", "http:// and https://", {}},
        {"line ends and tabs delimit", "https://t.example/a\thttps://t.example/b\r\nhttps://t.example/c",
         {"https://t.example/a", "https://t.example/b", "https://t.example/c"}},
        {"trailing punctuation of every kind", "https://u.example/x?!;:\u00bb", {"https://u.example/x"}},
    };
    for (const Case &c : cases) EXPECT_EQ(urlsFromText(QString::fromUtf8(c.text)), c.expected) << c.name;
    EXPECT_EQ(trimTrailingPunctuation(QStringLiteral("a[b]]")), QStringLiteral("a[b]"));
    EXPECT_EQ(trimTrailingPunctuation(QStringLiteral("{x}}.")), QStringLiteral("{x}"));
}

TEST(TerminalSearchTest, TheAddressListStopsAtOneHundredAndReadsTheWholeBuffer) {
    QString text;
    for (int i = 0; i < 150; ++i) text += QStringLiteral("https://h%1.example/ ").arg(i);
    const QStringList urls = urlsFromText(text);
    ASSERT_EQ(urls.size(), 100);
    EXPECT_EQ(urls.front(), QStringLiteral("https://h0.example/"));
    EXPECT_EQ(urls.back(), QStringLiteral("https://h99.example/"));

    TerminalEmulator t(100, 20, 3);
    t.write(QByteArray("old https://first.example/\r\n1\r\n2\r\n3\r\nhttps://wrapped.example/a/b/c/d\r\n"));
    EXPECT_EQ(extractUrls(t), (QStringList{"https://first.example/", "https://wrapped.example/a/b/c/d"}))
        << "scroll-back included, a soft-wrapped address joined";
}

}  // namespace
}  // namespace qo
