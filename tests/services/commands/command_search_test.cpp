// The command search against a scripted HTTP service on 127.0.0.1: the exact request, both
// character sets, an error status, a stalled answer, an oversized one, the address rule, and the
// answer parser.

#include "services/commands/command_search_service.h"

#include "support/fake_clock.h"
#include "support/launch_task.h"
#include "support/net_util.h"
#include "support/process_util.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::launchTask;
using test::runTask;
using test::waitUntil;

class CommandSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = test::freeTcpPort();
        logPath = dir.filePath(u"requests.log"_s);
        QString error;
        server = test::startServer(
            u"/usr/bin/python3"_s,
            {QStringLiteral(QO_SUPPORT_DIR "/command_search_server.py"), QString::number(port), logPath},
            dir.filePath(u"server.out"_s), port, &error);
        ASSERT_TRUE(server) << error.toStdString();
        service = std::make_unique<CommandSearchService>(network, QUrl(u"http://127.0.0.1:%1"_s.arg(port)), clock);
    }
    void TearDown() override { test::stopServer(server); }

    // The error text of a search that fails, or "no failure".
    QString failureOf(const QString &query) {
        try {
            runTask(service->search(query));
        } catch (const CommandSearchException &e) {
            return e.toString();
        } catch (const std::exception &e) {
            return u"other: "_s + QString::fromUtf8(e.what());
        }
        return u"no failure"_s;
    }

    QTemporaryDir dir;
    quint16 port = 0;
    QString logPath;
    std::unique_ptr<QProcess> server;
    QNetworkAccessManager network;
    test::FakeClock clock;
    std::unique_ptr<CommandSearchService> service;
};

TEST_F(CommandSearchTest, SendsTheWordsAsPathWithTheTwoHeaders) {
    EXPECT_EQ(runTask(service->search(u"  tar   extract gz "_s)),
              u"# extract a gzipped tar\ntar -xzf file.tar.gz\n\n# list its files\ntar -tzf file.tar.gz\n"_s);
    const QStringList head = test::readFile(logPath).split(u"\r\n"_s);
    ASSERT_FALSE(head.isEmpty());
    EXPECT_EQ(head.first(), u"GET /tar/extract+gz?T HTTP/1.1"_s);
    QStringList lowered;
    for (const QString &line : head) lowered << line.toLower();
    EXPECT_TRUE(lowered.contains(u"user-agent: curl/8.4.0"_s)) << head.join(u" | "_s).toStdString();
    EXPECT_TRUE(lowered.contains(u"accept: text/plain"_s)) << head.join(u" | "_s).toStdString();
}

TEST_F(CommandSearchTest, EncodesEachWordAsAUriComponent) {
    const QString base = u"http://127.0.0.1:%1"_s.arg(port);
    const struct {
        QString query;
        QString url;
    } cases[] = {
        {u"a/b"_s, u"/a%2Fb?T"_s},
        {u"find  -name *.log"_s, u"/find/-name+*.log?T"_s},
        {u"größe (x)!~'"_s, u"/gr%C3%B6%C3%9Fe/(x)!~'?T"_s},
        {u"a?b#c&d"_s, u"/a%3Fb%23c%26d?T"_s},
        {u"one"_s, u"/one?T"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(service->requestUrl(c.query).toString(QUrl::FullyEncoded), base + c.url) << c.query.toStdString();
    EXPECT_EQ(runTask(service->search(u"   "_s)), QString()) << "no request for blanks";
    EXPECT_TRUE(test::readFile(logPath).isEmpty());
}

TEST_F(CommandSearchTest, DecodesLatin1WithoutACharsetAndUtf8WithOne) {
    EXPECT_EQ(runTask(service->search(u"latin"_s)), u"# Zeige die Größe\ndu -sh café\n"_s);
    EXPECT_EQ(runTask(service->search(u"utf8 x"_s)), u"# 列出文件\nls -la ✓\n"_s);
}

TEST_F(CommandSearchTest, ANon200AnswerNamesTheServiceStatusAndBody) {
    EXPECT_EQ(failureOf(u"missing"_s), u"CommandSearchException: 127.0.0.1 returned 404: Unknown topic: missing"_s);
}

TEST_F(CommandSearchTest, AStalledAnswerFailsAfterTwentySeconds) {
    auto search = launchTask(service->search(u"stall"_s));
    ASSERT_TRUE(waitUntil([&] { return test::readFile(logPath).contains("GET /stall"); }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    clock.advance(19999);
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(search->done);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return search->done; }));
    ASSERT_TRUE(search->error);
    try {
        std::rethrow_exception(search->error);
    } catch (const CommandSearchException &e) {
        EXPECT_EQ(e.message(), u"127.0.0.1 did not answer within 20 s"_s);
    }
}

TEST_F(CommandSearchTest, ABodyOverTwoMebibytesIsRefused) {
    for (const QString &query : {u"huge"_s, u"big"_s}) {
        EXPECT_EQ(failureOf(query), u"CommandSearchException: 127.0.0.1 sent more than 2 MiB"_s) << query.toStdString();
    }
}

TEST_F(CommandSearchTest, OnlyHttpsOrLoopbackHttpIsAsked) {
    const struct {
        QString base;
        bool refused;
    } cases[] = {
        {u"http://example.org"_s, true},
        {u"ftp://127.0.0.1"_s, true},
        {u"http://localhost:%1"_s.arg(port), false},
        {u"not a url"_s, true},
    };
    for (const auto &c : cases) {
        service = std::make_unique<CommandSearchService>(network, QUrl(c.base), clock);
        const QString failure = failureOf(u"tar"_s);
        EXPECT_EQ(failure.startsWith(u"CommandSearchException: the search address must be an https address"_s),
                  c.refused)
            << c.base.toStdString() << ": " << failure.toStdString();
    }
}

TEST(CommandSearchParseTest, SplitsCommentsAndCommands) {
    const struct {
        const char *what;
        QString answer;
        QList<CommandSnippet> snippets;
    } cases[] = {
        {"two snippets",
         u"# extract\ntar -xf a.tar\n\n# list it\ntar -tf a.tar \\\n  | less\n"_s,
         {{u"extract"_s, u"tar -xf a.tar"_s}, {u"list it"_s, u"tar -tf a.tar \\\n  | less"_s}}},
        {"an indented # is a command",
         u"# loop\nfor f in *; do\n  # not a comment\ndone\n"_s,
         {{u"loop"_s, u"for f in *; do\n  # not a comment\ndone"_s}}},
        {"block comments with stars",
         u"/* first line\n * second line\n */\nls -l\n/* one-liner */\npwd\r\n"_s,
         {{u"first line\nsecond line"_s, u"ls -l"_s}, {u"one-liner"_s, u"pwd"_s}}},
        {"// comments and a trailing comment without a command",
         u"// list\nls\n# nothing follows\n"_s,
         {{u"list"_s, u"ls"_s}}},
        {"a comment right after a command starts the next snippet",
         u"# a\necho a\n# b\necho b\n"_s,
         {{u"a"_s, u"echo a"_s}, {u"b"_s, u"echo b"_s}}},
        {"descriptions wait across blank lines", u"# one\n\n#\n# two\n\ncmd\n"_s, {{u"one\ntwo"_s, u"cmd"_s}}},
        {"no commands", u"# only talk\n\n"_s, {}},
        {"empty", u""_s, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(CommandSearchService::parseSnippets(c.answer), c.snippets) << c.what;
}

}  // namespace
}  // namespace qo
