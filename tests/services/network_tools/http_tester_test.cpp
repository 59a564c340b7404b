// The HTTP tester against the HTTP test server of tests/support (plain and TLS): what goes on the
// wire, the body cap, a stall, a missing head, duplicate headers, redirects, an untrusted
// certificate. The 30 s limits run on a fake clock.

#include "services/network_tools/http_tester.h"

#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/launch_task.h"
#include "support/net_util.h"
#include "support/run_task.h"
#include "support/stalled_listener.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

class HttpTesterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.isRunning()); }
    HttpTesterResponse send(const QString &method, const QString &path, HttpHeaderList headers = {},
                            const QString &body = {}) {
        return runTask(HttpTester::send({method, server.url(path), headers, body}, clock), std::chrono::seconds(30));
    }
    // The last raw request the server logged.
    QByteArray lastRequest() const {
        const QByteArray log = server.log();
        return log.mid(log.lastIndexOf("=== request ===\n") + 16);
    }
    QString failureOf(HttpTesterRequest request) {
        try {
            runTask(HttpTester::send(std::move(request), clock), std::chrono::seconds(30));
        } catch (const HttpTesterException &e) {
            return e.textForm();
        }
        return u"<no failure>"_s;
    }

    test::HttpTestServer server;
    test::FakeClock clock;
};

TEST_F(HttpTesterTest, SendsTheMethodHeadersAndBodyAsGiven) {
    // Lower case is accepted; a later header of the same name replaces the value in the first place.
    const HttpTesterResponse r = send(u"post"_s, u"/echo"_s,
                                      {{u"X-First"_s, u"1"_s},
                                       {u" Authorization "_s, u"Bearer abc"_s},
                                       {u"x-first"_s, u"replaced"_s},
                                       {u"  "_s, u"skipped"_s}},
                                      u"{\"a\": \"é\"}"_s);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.reason, u"OK"_s);
    const QByteArray raw = lastRequest();
    EXPECT_TRUE(raw.startsWith("POST /echo HTTP/1.1\r\n")) << raw.constData();
    EXPECT_TRUE(raw.contains("\r\nX-First: replaced\r\nAuthorization: Bearer abc\r\n")) << raw.constData();
    EXPECT_FALSE(raw.contains("skipped"));
    EXPECT_TRUE(raw.endsWith("\r\n\r\n{\"a\": \"\xc3\xa9\"}\n")) << raw.constData();
    EXPECT_EQ(r.body.toUtf8(), raw.chopped(1));
}

TEST_F(HttpTesterTest, OnlyMethodsThatCarryABodySendIt) {
    const struct {
        QString method;
        bool sent;
    } cases[] = {{u"GET"_s, false},   {u"HEAD"_s, false}, {u"OPTIONS"_s, false},
                 {u"DELETE"_s, true}, {u"PUT"_s, true},   {u"PATCH"_s, true}};
    for (const auto &c : cases) {
        send(c.method, u"/echo"_s, {}, u"payload"_s);
        const QByteArray raw = lastRequest();
        EXPECT_TRUE(raw.startsWith(c.method.toLatin1() + " /echo ")) << raw.constData();
        EXPECT_EQ(raw.contains("payload"), c.sent) << c.method.toStdString();
        EXPECT_EQ(raw.contains("Content-Length"), c.sent) << c.method.toStdString();
    }
}

TEST_F(HttpTesterTest, BadUrlsAndMethodsFailBeforeAnyConnection) {
    EXPECT_EQ(failureOf({u"GET"_s, u"example.com/get"_s, {}, {}}),
              u"HttpTesterException: Invalid URL \"example.com/get\" — needs scheme + host (https://…)"_s);
    EXPECT_EQ(failureOf({u"GET"_s, u"http://"_s, {}, {}}),
              u"HttpTesterException: Invalid URL \"http://\" — needs scheme + host (https://…)"_s);
    EXPECT_EQ(failureOf({u"trace"_s, server.url(u"/echo"_s), {}, {}}),
              u"HttpTesterException: Unsupported method \"TRACE\""_s);
    EXPECT_TRUE(server.log().isEmpty());
    // What the client itself refuses passes through as its own failure.
    EXPECT_THROW(runTask(HttpTester::send({u"GET"_s, u"ftp://127.0.0.1/x"_s, {}, {}}, clock)), HttpRequestRefused);
    EXPECT_THROW(
        runTask(HttpTester::send({u"GET"_s, server.url(u"/echo"_s), {{u"X-Evil"_s, u"a\r\nHost: b"_s}}, {}}, clock)),
        HttpRequestRefused);
}

TEST_F(HttpTesterTest, TheBodyIsCappedAtFiveMebibytes) {
    const HttpTesterResponse exact = send(u"GET"_s, u"/bytes/5242880"_s);
    EXPECT_EQ(exact.size, 5'242'880);
    EXPECT_EQ(exact.body.size(), 5'242'880);
    EXPECT_FALSE(exact.body.endsWith(u"---"_s));

    const HttpTesterResponse over = send(u"GET"_s, u"/bytes/5242881"_s);
    EXPECT_EQ(over.size, 5'242'880);
    EXPECT_TRUE(over.body.endsWith(u"aaa\n\n--- response truncated at 5242880 bytes ---"_s));
    EXPECT_EQ(over.body.size(), 5'242'880 + HttpTester::kTruncatedNote.size());
}

TEST_F(HttpTesterTest, AStallAfterTheHeadKeepsWhatArrivedWithTheNote) {
    auto run = test::launchTask(HttpTester::send({u"GET"_s, server.url(u"/stall-after-head/1000"_s), {}, {}}, clock));
    ASSERT_TRUE(test::waitUntil([&] { return server.log().contains("stall-after-head"); }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    clock.advance(HttpTester::kTimeLimitMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(run->done);
    clock.advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return run->done; }));
    ASSERT_TRUE(run->value) << "failed instead";
    EXPECT_EQ(run->value->size, 1000);
    EXPECT_EQ(run->value->body, QString(1000, u'a') + HttpTester::kTruncatedNote);
}

TEST_F(HttpTesterTest, NoHeadWithinThirtySecondsIsATimeOut) {
    auto run = test::launchTask(HttpTester::send({u"GET"_s, server.url(u"/no-head"_s), {}, {}}, clock));
    ASSERT_TRUE(test::waitUntil([&] { return server.log().contains("no-head"); }));
    clock.advance(HttpTester::kTimeLimitMs);
    ASSERT_TRUE(test::waitUntil([&] { return run->done; }));
    try {
        std::rethrow_exception(run->error);
    } catch (const HttpTesterException &e) {
        EXPECT_EQ(e.textForm(), u"HttpTesterException: Request timed out after 30s"_s);
    }
}

TEST_F(HttpTesterTest, AConnectionThatNeverOpensIsBoundByTheSameThirtySeconds) {
    test::StalledListener stalled;
    ASSERT_TRUE(stalled.isValid());
    auto run =
        test::launchTask(HttpTester::send({u"GET"_s, u"http://127.0.0.1:%1/"_s.arg(stalled.port()), {}, {}}, clock));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(run->done);
    clock.advance(HttpTester::kTimeLimitMs);
    ASSERT_TRUE(test::waitUntil([&] { return run->done; }));
    try {
        std::rethrow_exception(run->error);
    } catch (const HttpTesterException &e) {
        EXPECT_EQ(e.message(), u"Request timed out after 30s"_s);
    }
}

TEST_F(HttpTesterTest, DuplicateHeadersAreJoinedAndRedirectsAreNotFollowed) {
    const HttpTesterResponse dup = send(u"GET"_s, u"/dup"_s);
    EXPECT_EQ(
        dup.headers,
        (HttpHeaderList{{u"x-dup"_s, u"one, two"_s}, {u"content-length"_s, u"3"_s}, {u"set-cookie"_s, u"a=1, b=2"_s}}));

    // The Authorization header must not travel to another host: the 302 is the answer.
    const HttpTesterResponse redirect = send(u"GET"_s, u"/redirect"_s, {{u"Authorization"_s, u"Bearer secret"_s}});
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.reason, u"Found"_s);
    EXPECT_EQ(server.log().count("=== request ==="), 2);
}

TEST_F(HttpTesterTest, NetworkFailuresAreNamed) {
    quint16 closedPort = test::freeTcpPort();
    const QString text = failureOf({u"GET"_s, u"http://127.0.0.1:%1/"_s.arg(closedPort), {}, {}});
    EXPECT_TRUE(text.startsWith(u"HttpTesterException: Network error: "_s)) << text.toStdString();
}

TEST(HttpTesterTlsTest, AnUntrustedCertificateFailsTheRequest) {
    const std::time_t now = std::time(nullptr);
    test::TestCertSpec spec;
    spec.notBefore = now - 3600;
    spec.notAfter = now + 30 * 24 * 3600;
    const test::TestCert selfSigned = test::makeTestCert(spec);
    test::HttpTestServer server(&selfSigned);
    ASSERT_TRUE(server.isRunning());
    const QString url = u"https://localhost:%1/echo"_s.arg(server.port());
    EXPECT_THROW(runTask(HttpTester::send({u"GET"_s, url, {}, {}})), TlsHandshakeError);
    EXPECT_FALSE(server.log().contains("GET /echo"));
}

TEST(HttpTesterHeadersTest, ParsesTheHeaderText) {
    EXPECT_EQ(
        HttpTester::parseHeaders(u"Authorization: Bearer x:y\n"
                                 "  no colon here\n"
                                 ": starts with colon\n"
                                 "\n"
                                 "Accept:application/json\n"
                                 "Empty:\n"
                                 "Authorization: second\r\n"_s),
        (HttpHeaderList{{u"Authorization"_s, u"second"_s}, {u"Accept"_s, u"application/json"_s}, {u"Empty"_s, u""_s}}));
}

}  // namespace
}  // namespace qo
