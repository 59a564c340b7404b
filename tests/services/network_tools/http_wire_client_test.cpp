// The response side of the small HTTP/1.1 client, fed by hand: framing by length, chunks and the
// close, bodiless answers, interim heads, broken responses, and what it refuses to send.

#include "services/network_tools/http_wire_client.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;

struct Outcome {
    int status = 0;
    int headers = 0;
    QByteArray body;
    bool ended = false;
    QString failure;
};

Outcome parse(const QList<QByteArray> &pieces, bool closeAfter, bool headRequest = false) {
    Outcome o;
    HttpWireClient client;
    client.onHead = [&](const HttpWireClient::Head &h) {
        o.status = h.status;
        o.headers = int(h.headers.size());
    };
    client.onBody = [&](const QByteArray &b) { o.body += b; };
    client.onEnd = [&] { o.ended = true; };
    client.onFailure = [&](HttpWireClient::FailureKind, const QString &m) { o.failure = m; };
    client.expectResponse(headRequest);
    for (const QByteArray &p : pieces) client.feedResponse(p);
    if (closeAfter) client.feedResponseEnd();
    return o;
}

TEST(HttpWireClientTest, FramesBodiesByLengthChunksAndTheClose) {
    const struct {
        const char *name;
        QList<QByteArray> pieces;
        bool close;
        bool head;
        int status;
        QByteArray body;
        bool ended;
        QString failure;
    } cases[] = {
        {"length, split anywhere",
         {"HTTP/1.1 200 OK\r\nContent-Len", "gth: 5\r\n\r\nhel", "lo"},
         false,
         false,
         200,
         "hello",
         true,
         {}},
        {"length, extra bytes ignored",
         {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello"},
         false,
         false,
         200,
         "he",
         true,
         {}},
        {"chunked with extension and trailer",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhel",
          "lo\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n"},
         false,
         false,
         200,
         "hello world",
         true,
         {}},
        {"until the close", {"HTTP/1.1 200 OK\r\n\r\nabc", "def"}, true, false, 200, "abcdef", true, {}},
        {"204 has no body", {"HTTP/1.1 204 No Content\r\n\r\n"}, false, false, 204, "", true, {}},
        {"HEAD has no body", {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n"}, false, true, 200, "", true, {}},
        {"interim head skipped",
         {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nx"},
         false,
         false,
         201,
         "x",
         true,
         {}},
        {"closed before the head",
         {"HTTP/1.1 200 OK\r\nContent-"},
         true,
         false,
         0,
         "",
         false,
         u"Connection closed before full header was received"_s},
        {"closed mid-body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
         true,
         false,
         200,
         "abc",
         false,
         u"Connection closed while receiving data"_s},
        {"not HTTP", {"SSH-2.0-OpenSSH_9.2\r\n\r\n"}, false, false, 0, "", false, u"Invalid response status line"_s},
        {"bad length",
         {"HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n"},
         false,
         false,
         0,
         "",
         false,
         u"Invalid Content-Length"_s},
        {"bad chunk size",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
         false,
         false,
         200,
         "",
         false,
         u"Invalid chunk size"_s},
    };
    for (const auto &c : cases) {
        const Outcome o = parse(c.pieces, c.close, c.head);
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.body, c.body) << c.name;
        EXPECT_EQ(o.ended, c.ended) << c.name;
        EXPECT_EQ(o.failure, c.failure) << c.name;
    }
}

TEST(HttpWireClientTest, ManyInterimHeadsDoNotDeepenTheStack) {
    QByteArray flood;
    for (int i = 0; i < 50000; ++i) flood += "HTTP/1.1 100 Continue\r\n\r\n";
    const Outcome o = parse({flood, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, false);
    EXPECT_EQ(o.status, 200);
    EXPECT_TRUE(o.ended);
}

TEST(HttpWireClientTest, RefusesSchemesAndHeadersItCannotSendSafely) {
    HttpWireClient client;
    EXPECT_THROW(client.start(u"GET"_s, QUrl(u"ftp://127.0.0.1/"_s), {}, {}), HttpRequestRefused);
    for (const QByteArray &value : {QByteArray("a\r\nX-Injected: 1"), QByteArray("a\nb"), QByteArray("a\0b", 3)}) {
        EXPECT_THROW(client.start(u"GET"_s, QUrl(u"http://127.0.0.1:1/"_s), {{"X-Test", value}}, {}),
                     HttpRequestRefused);
    }
    EXPECT_THROW(client.start(u"GET"_s, QUrl(u"http://127.0.0.1:1/"_s), {{"Bad Name", "x"}}, {}), HttpRequestRefused);
    EXPECT_TRUE(HttpWireClient::isValidHeaderValue("Bearer abc\tdef"));
}

}  // namespace
}  // namespace qo
