#include "services/network_tools/dns_client.h"

#include "support/dnsmasq_fixture.h"
#include "support/fake_clock.h"
#include "support/launch_task.h"
#include "support/process_util.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QDir>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace qo;
using namespace qo::test;

namespace {

SecureRandomSource fixedId(quint16 id) {
    return [id](unsigned char *data, qsizetype size) {
        ASSERT_EQ(size, 2);
        data[0] = static_cast<unsigned char>(id >> 8);
        data[1] = static_cast<unsigned char>(id & 0xFF);
    };
}

// Open descriptors of this process. Qt keeps a few of its own once networking has been used, so
// the first call warms that up with a socket of its own.
int openDescriptors() {
    static const bool warmedUp = [] {
        QUdpSocket socket;
        return socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    }();
    Q_UNUSED(warmedUp);
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// A response message: header with the given id, flags and answer count, one question for "a.test",
// then the raw answer bytes.
QByteArray response(quint16 id, quint16 flags, int ancount, const QByteArray &answers) {
    QByteArray m;
    auto u16 = [&m](int v) {
        m.append(char(v >> 8));
        m.append(char(v & 0xFF));
    };
    u16(id);
    u16(flags);
    u16(1);
    u16(ancount);
    u16(0);
    u16(0);
    m.append(
        QByteArray::fromHex("01610474657374000001"
                            "0001"));
    m.append(answers);
    return m;
}

// One answer owned by the question's name (a pointer to offset 12).
QByteArray answer(int type, quint32 ttl, const QByteArray &rdata) {
    QByteArray a = QByteArray::fromHex("c00c");
    a.append(char(type >> 8));
    a.append(char(type & 0xFF));
    a.append(QByteArray::fromHex("0001"));
    for (int shift = 24; shift >= 0; shift -= 8) a.append(char((ttl >> shift) & 0xFF));
    a.append(char(rdata.size() >> 8));
    a.append(char(rdata.size() & 0xFF));
    a.append(rdata);
    return a;
}

QString failureOf(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const DnsException &e) {
        return e.toString();
    }
    return QStringLiteral("(no failure)");
}

}  // namespace

namespace qo {
void PrintTo(const DnsRecord &r, std::ostream *os) {
    *os << dnsRecordLabel(r.type).toStdString() << " " << r.ttl << " " << r.data.toStdString();
}
}  // namespace qo

TEST(DnsClient, BuildsTheQuestionWithTheDrawnIdAndRecursionDesired) {
    const QByteArray q = DnsClient::buildQuery(QStringLiteral("host.test"), DnsRecordType::mx, fixedId(0xBEEF));
    EXPECT_EQ(q.toHex(), QByteArray("beef01000001000000000000"
                                    "04686f7374047465737400"
                                    "000f0001"));
    // A trailing dot or two dots in a row change nothing; the empty name is the root.
    EXPECT_EQ(DnsClient::buildQuery(QStringLiteral("host.test."), DnsRecordType::mx, fixedId(0xBEEF)), q);
    EXPECT_EQ(DnsClient::buildQuery(QStringLiteral("host..test"), DnsRecordType::mx, fixedId(0xBEEF)), q);
    EXPECT_EQ(DnsClient::buildQuery(QString(), DnsRecordType::ns, fixedId(1)).mid(12).toHex(),
              QByteArray("0000020001"));
}

TEST(DnsClient, AcceptsA63CharacterLabelAndRefusesA64OneBeforeAnySocketIsOpened) {
    const QString ok(63, QLatin1Char('a'));
    EXPECT_EQ(DnsClient::buildQuery(ok + QStringLiteral(".test"), DnsRecordType::a, fixedId(7)).at(12), char(63));

    const QString tooLong(64, QLatin1Char('b'));
    const int before = openDescriptors();
    bool drawn = false;
    DnsQueryOptions options;
    options.random = [&drawn](unsigned char *d, qsizetype n) {
        drawn = true;
        std::fill(d, d + n, 0);
    };
    try {
        runTask(DnsClient::query(tooLong + QStringLiteral(".test"), QStringLiteral("127.0.0.1"), DnsRecordType::a,
                                 options));
        FAIL() << "no failure";
    } catch (const DnsException &e) {
        EXPECT_EQ(e.toString(), QStringLiteral("DnsException: Label \"%1\" exceeds 63 bytes").arg(tooLong));
    }
    EXPECT_FALSE(drawn);
    EXPECT_EQ(openDescriptors(), before);
}

TEST(DnsClient, DrawsTheIdFromTheSecureSource) {
    // Two queries from the system source differ in their ID far more often than not; a constant ID
    // would make every lookup guessable.
    QSet<QByteArray> ids;
    for (int i = 0; i < 20; ++i) ids.insert(DnsClient::buildQuery(QStringLiteral("x.test"), DnsRecordType::a).left(2));
    EXPECT_GT(ids.size(), 15);
}

TEST(DnsClient, ParseFailuresCarryTheirExactTexts) {
    // The answer's owner name (at offset 24) points at itself.
    const QByteArray loop =
        response(9, 0x8180, 1, QByteArray::fromHex("c018") + answer(1, 1, QByteArray::fromHex("01020304")).mid(2));
    struct Case {
        const char *what;
        QByteArray message;
        QString text;
    };
    const std::vector<Case> cases{
        {"short", QByteArray::fromHex("0009818000"), QStringLiteral("Response too short to contain a header")},
        {"foreign id", response(10, 0x8180, 0, {}),
         QStringLiteral("Response ID 10 does not match query ID 9 (possible spoof)")},
        {"no QR", response(9, 0x0100, 0, {}), QStringLiteral("Response flag (QR) not set")},
        {"NXDOMAIN", response(9, 0x8183, 0, {}), QStringLiteral("DNS server returned NXDOMAIN (rcode=3)")},
        {"rcode 9", response(9, 0x8189, 0, {}), QStringLiteral("DNS server returned rcode9 (rcode=9)")},
        {"REFUSED", response(9, 0x8185, 0, {}), QStringLiteral("DNS server returned REFUSED (rcode=5)")},
        {"unterminated owner", response(9, 0x8180, 1, QByteArray::fromHex("0161")),
         QStringLiteral("Unterminated name")},
        {"rdata beyond the end", response(9, 0x8180, 1, answer(1, 1, QByteArray::fromHex("01020304")).chopped(2)),
         QStringLiteral("Truncated DNS response")},
        {"type beyond the end", response(9, 0x8180, 1, QByteArray::fromHex("c00c00")),
         QStringLiteral("Truncated DNS response")},
        {"half a pointer", response(9, 0x8180, 1, QByteArray::fromHex("c0")),
         QStringLiteral("Truncated compression pointer")},
        {"label beyond the end", response(9, 0x8180, 1, QByteArray::fromHex("0961")),
         QStringLiteral("Label exceeds packet bounds")},
        {"pointer loop", loop, QStringLiteral("Compression pointer loop")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(failureOf([&] { DnsClient::parseResponse(c.message, 9); }), QStringLiteral("DnsException: ") + c.text)
            << c.what;
    }
}

TEST(DnsClient, FollowsSixteenPointersButNotSeventeen) {
    // The question name "a.test" sits at offset 12. A first answer (an unknown type) carries a chain
    // of pointers in its RDATA, each to the one before it; a CNAME answer then points at the last link.
    auto parse = [&](int links) {
        QByteArray msg = response(9, 0x8180, 2, {});
        QByteArray chainBytes;
        int previous = 12;
        const int start = static_cast<int>(msg.size()) + 12;  // after the first answer's fixed part
        for (int i = 0; i < links; ++i) {
            const int here = start + static_cast<int>(chainBytes.size());
            chainBytes.append(char(0xC0 | (previous >> 8)));
            chainBytes.append(char(previous & 0xFF));
            previous = here;
        }
        msg.append(answer(99, 1, chainBytes));
        QByteArray rdata;
        rdata.append(char(0xC0 | (previous >> 8)));
        rdata.append(char(previous & 0xFF));
        msg.append(answer(5, 60, rdata));
        return DnsClient::parseResponse(msg, 9);
    };
    // 15 links plus the RDATA's own pointer: 16 pointers are followed.
    const QList<DnsRecord> records = parse(15);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].type, DnsRecordType::cname);
    EXPECT_EQ(records[1].data, QStringLiteral("a.test"));
    EXPECT_EQ(failureOf([&] { parse(16); }), QStringLiteral("DnsException: Compression pointer loop"));
}

TEST(DnsClient, DecodesRecordDataIntoItsTextForms) {
    struct Case {
        int type;
        QByteArray rdata;
        DnsRecordType parsedType;
        QString data;
    };
    const std::vector<Case> cases{
        {1, QByteArray::fromHex("0a000001"), DnsRecordType::a, QStringLiteral("10.0.0.1")},
        {1, QByteArray::fromHex("0a0b0c0d0e"), DnsRecordType::a, QStringLiteral("0a0b0c0d0e")},
        {99, QByteArray::fromHex("abcd"), DnsRecordType::a, QStringLiteral("(type=99 hex) abcd")},
        {16, QByteArray::fromHex("026162026364"), DnsRecordType::txt, QStringLiteral("\"ab\" \"cd\"")},
        {16, QByteArray::fromHex("02616205"), DnsRecordType::txt, QStringLiteral("\"ab\"")},
        {16, QByteArray(), DnsRecordType::txt, QString()},
        {15, QByteArray::fromHex("00"), DnsRecordType::mx, QStringLiteral("(malformed)")},
        {15, QByteArray::fromHex("000ac00c"), DnsRecordType::mx, QStringLiteral("10 a.test")},
        {6, QByteArray::fromHex("c00c c00c 0000000100000002"), DnsRecordType::soa,
         QStringLiteral("a.test a.test (truncated)")},
        {6, QByteArray::fromHex("c00c c00c 0000000100000002000000030000000400000005"), DnsRecordType::soa,
         QStringLiteral("a.test a.test 1 2 3 4 5")},
        {28, QByteArray::fromHex("20010db8000000000000000000000001"), DnsRecordType::aaaa,
         QStringLiteral("2001:db8::1")},
        {28, QByteArray::fromHex("0001"), DnsRecordType::aaaa, QStringLiteral("0001")},
    };
    for (const Case &c : cases) {
        const QList<DnsRecord> r = DnsClient::parseResponse(response(9, 0x8180, 1, answer(c.type, 300, c.rdata)), 9);
        ASSERT_EQ(r.size(), 1) << c.type;
        EXPECT_EQ(r[0], (DnsRecord{c.parsedType, 300, c.data})) << c.type << " " << c.data.toStdString();
    }
    EXPECT_TRUE(DnsClient::parseResponse(response(9, 0x8580, 0, {}), 9).isEmpty());
}

TEST(DnsClient, WritesIPv6WithTheFirstLongestZeroRunCompressed) {
    const std::vector<std::pair<const char *, QString>> cases{
        {"20010db8000000000000000000000001", QStringLiteral("2001:db8::1")},
        {"00000000000000000000000000000000", QStringLiteral("::")},
        {"00010000000000020000000000000003", QStringLiteral("1:0:0:2::3")},
        {"00010000000200030004000500060007", QStringLiteral("1:0:2:3:4:5:6:7")},
        {"00000000000100000000000000000000", QStringLiteral("0:0:1::")},
        {"00000000000000010000000000000000", QStringLiteral("0:0:0:1::")},
        {"fe800000000000000000000000000000", QStringLiteral("fe80::")},
    };
    for (const auto &[hexText, text] : cases) {
        EXPECT_EQ(DnsClient::formatIPv6(QByteArray::fromHex(hexText)), text) << hexText;
    }
}

TEST(DnsClient, BuildsReverseNamesOnlyForDottedQuads) {
    EXPECT_EQ(reverseDnsName(QStringLiteral("8.8.4.4")), QStringLiteral("4.4.8.8.in-addr.arpa"));
    EXPECT_EQ(reverseDnsName(QStringLiteral("010.0.0.1")), QStringLiteral("1.0.0.10.in-addr.arpa"));
    for (const char *text : {"300.1.1.1", "host.test", "2001:db8::1", "1.2.3", "1.2.3.4.5", "a.b.c.d"}) {
        EXPECT_FALSE(reverseDnsName(QString::fromLatin1(text))) << text;
    }
}

class DnsmasqTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_dnsmasq.isRunning()) GTEST_FAIL() << m_dnsmasq.error().toStdString();
    }
    QList<DnsRecord> ask(const QString &name, DnsRecordType type) {
        DnsQueryOptions options;
        options.serverPort = m_dnsmasq.port();
        return runTask(DnsClient::query(name, QStringLiteral("127.0.0.1"), type, options));
    }
    // What dig makes of the same question, names without their final dot.
    QStringList dig(const QString &name, DnsRecordType type) {
        const CommandResult r = runCommand(
            QStringLiteral("dig"), {QStringLiteral("+short"), QStringLiteral("-p"), QString::number(m_dnsmasq.port()),
                                    QStringLiteral("@127.0.0.1"), name, dnsRecordLabel(type)});
        QStringList lines;
        for (QString line : QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            line.replace(QStringLiteral(". "), QStringLiteral(" "));
            if (line.endsWith(QLatin1Char('.'))) line.chop(1);
            lines.append(line);
        }
        return lines;
    }
    DnsmasqFixture m_dnsmasq;
};

TEST_F(DnsmasqTest, AnswersEveryRecordTypeAsDigReadsIt) {
    struct Case {
        QString name;
        DnsRecordType type;
        QList<DnsRecord> expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("host.test"), DnsRecordType::a, {{DnsRecordType::a, 0, QStringLiteral("10.1.2.3")}}},
        {QStringLiteral("host.test"), DnsRecordType::aaaa, {{DnsRecordType::aaaa, 0, QStringLiteral("2001:db8::1")}}},
        {QStringLiteral("alias.test"), DnsRecordType::cname, {{DnsRecordType::cname, 0, QStringLiteral("host.test")}}},
        {QStringLiteral("zone.test"), DnsRecordType::ns, {{DnsRecordType::ns, 0, QStringLiteral("ns1.zone.test")}}},
        {QStringLiteral("zone.test"),
         DnsRecordType::soa,
         {{DnsRecordType::soa, 0, QStringLiteral("ns1.zone.test admin.zone.test 2024010101 3600 600 86400 300")}}},
        {QStringLiteral("zone.test"), DnsRecordType::mx, {{DnsRecordType::mx, 0, QStringLiteral("10 mail.zone.test")}}},
        {QStringLiteral("txt.test"), DnsRecordType::txt, {{DnsRecordType::txt, 0, QStringLiteral("\"ab\" \"cd\"")}}},
        {QStringLiteral("4.4.8.8.in-addr.arpa"),
         DnsRecordType::ptr,
         {{DnsRecordType::ptr, 0, QStringLiteral("dns.google.test")}}},
        {*reverseDnsName(QStringLiteral("010.0.0.1")),
         DnsRecordType::ptr,
         {{DnsRecordType::ptr, 0, QStringLiteral("ten.test")}}},
        // A chain of aliases comes back whole, in message order.
        {QStringLiteral("alias2.test"),
         DnsRecordType::a,
         {{DnsRecordType::cname, 0, QStringLiteral("alias.test")},
          {DnsRecordType::cname, 0, QStringLiteral("host.test")},
          {DnsRecordType::a, 0, QStringLiteral("10.1.2.3")}}},
    };
    for (const Case &c : cases) {
        QList<DnsRecord> got = ask(c.name, c.type);
        QStringList data;
        for (DnsRecord &r : got) {
            data.append(r.data);
            r.ttl = 0;  // dnsmasq's own TTLs are not what is tested here
        }
        EXPECT_EQ(got, c.expected) << c.name.toStdString();
        EXPECT_EQ(data, dig(c.name, c.type)) << c.name.toStdString();
    }
}

TEST_F(DnsmasqTest, ReportsNxdomainAndRefusal) {
    EXPECT_EQ(failureOf([&] { ask(QStringLiteral("nx.test"), DnsRecordType::a); }),
              QStringLiteral("DnsException: DNS server returned NXDOMAIN (rcode=3)"));
    EXPECT_EQ(failureOf([&] { ask(QStringLiteral("elsewhere.example"), DnsRecordType::a); }),
              QStringLiteral("DnsException: DNS server returned REFUSED (rcode=5)"));
}

// A scripted resolver on 127.0.0.1 that answers exactly what the test says.
class ScriptedResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.bind(QHostAddress::LocalHost, 0));
        ASSERT_TRUE(m_stranger.bind(QHostAddress::LocalHost, 0));
    }
    // Waits for the client's query; returns it with the client's port.
    QNetworkDatagram nextQuery() {
        EXPECT_TRUE(waitUntil([this] { return m_server.hasPendingDatagrams(); }, std::chrono::seconds(5)));
        return m_server.receiveDatagram();
    }
    QUdpSocket m_server;
    QUdpSocket m_stranger;
    FakeClock m_clock;
};

TEST_F(ScriptedResolverTest, IgnoresForeignIdsAndSourcesAndTimesOutAfterFiveSeconds) {
    const int before = openDescriptors();
    DnsQueryOptions options;
    options.serverPort = m_server.localPort();
    options.clock = &m_clock;
    auto running =
        launchTask(DnsClient::query(QStringLiteral("a.test"), QStringLiteral("127.0.0.1"), DnsRecordType::a, options));
    const QNetworkDatagram q = nextQuery();
    const quint16 id = static_cast<quint16>((quint8(q.data().at(0)) << 8) | quint8(q.data().at(1)));
    const QByteArray good = response(id, 0x8180, 1, answer(1, 60, QByteArray::fromHex("01020304")));
    // Someone else's answer with the right ID, and the server's own port with a wrong ID.
    m_stranger.writeDatagram(good, QHostAddress::LocalHost, q.senderPort());
    m_server.writeDatagram(response(quint16(id + 1), 0x8180, 0, {}), QHostAddress::LocalHost, q.senderPort());
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(running->done);
    m_clock.advance(4999);
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(running->done);
    m_clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return running->done; }));
    ASSERT_TRUE(running->error);
    EXPECT_EQ(toolFailureText(running->error),
              QStringLiteral("DnsException: DNS query timed out (no response from server)"));
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(ScriptedResolverTest, TakesTheServersAnswerThatFollowsASpoofedOne) {
    DnsQueryOptions options;
    options.serverPort = m_server.localPort();
    options.clock = &m_clock;
    auto running =
        launchTask(DnsClient::query(QStringLiteral("a.test"), QStringLiteral("127.0.0.1"), DnsRecordType::a, options));
    const QNetworkDatagram q = nextQuery();
    const quint16 id = static_cast<quint16>((quint8(q.data().at(0)) << 8) | quint8(q.data().at(1)));
    m_server.writeDatagram(response(quint16(id ^ 0x5555), 0x8183, 0, {}), QHostAddress::LocalHost, q.senderPort());
    m_server.writeDatagram(response(id, 0x8180, 1, answer(1, 60, QByteArray::fromHex("01020304"))),
                           QHostAddress::LocalHost, q.senderPort());
    ASSERT_TRUE(waitUntil([&] { return running->done; }));
    ASSERT_FALSE(running->error) << toolFailureText(running->error).toStdString();
    EXPECT_EQ(*running->value, (QList<DnsRecord>{{DnsRecordType::a, 60, QStringLiteral("1.2.3.4")}}));
}

TEST(DnsClient, RefusesAServerThatIsNoAddressLiteral) {
    const int before = openDescriptors();
    EXPECT_THROW(
        runTask(DnsClient::query(QStringLiteral("a.test"), QStringLiteral("resolver.example"), DnsRecordType::a)),
        std::exception);
    EXPECT_EQ(openDescriptors(), before);
}
