#include "services/network_tools/iperf3_client.h"

#include "support/fake_clock.h"
#include "support/iperf3_fixture.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/silent_network.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <limits>

using namespace qo;
using namespace qo::test;
using namespace std::chrono_literals;

namespace {

void spin(std::chrono::milliseconds ms) {
    waitUntil([] { return false; }, ms);
}

struct Events {
    QList<Iperf3Sample> samples;
    QStringList errors;
    bool done = false;
    QList<Iperf3Sample> finals() const {
        QList<Iperf3Sample> out;
        for (const auto &s : samples) {
            if (s.isFinal) out.append(s);
        }
        return out;
    }
};

void start(Iperf3Client &client, Events &events) {
    client.run([&events](const Iperf3Sample &s) { events.samples.append(s); },
               [&events](const QString &e) { events.errors.append(e); }, [&events] { events.done = true; });
}

// A control server that says exactly what the test tells it to.
class ScriptedServer {
public:
    ScriptedServer() { m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

    // Waits for the next connection and the 37 bytes of its cookie.
    QTcpSocket *accept(QByteArray *cookie = nullptr) {
        if (!waitUntil([this] { return m_server.hasPendingConnections(); }, 5s)) return nullptr;
        QTcpSocket *s = m_server.nextPendingConnection();
        const QByteArray c = read(s, 37);
        if (cookie) *cookie = c;
        return s;
    }
    QTcpSocket *acceptControl() {
        m_control = accept(&m_cookie);
        return m_control;
    }
    const QByteArray &cookie() const { return m_cookie; }

    void send(std::initializer_list<int> states) {
        for (int s : states) m_control->write(QByteArray(1, static_cast<char>(s)));
        m_control->flush();
    }
    void sendRaw(const QByteArray &bytes) {
        m_control->write(bytes);
        m_control->flush();
    }
    static QByteArray read(QTcpSocket *s, qsizetype n) {
        waitUntil([&] { return s->bytesAvailable() >= n; }, 5s);
        return s->read(n);
    }
    QByteArray read(qsizetype n) { return read(m_control, n); }
    // A framed message with its 4-byte length.
    QByteArray readMessage() {
        const QByteArray head = read(4);
        if (head.size() != 4) return {};
        const quint32 length = (quint32(quint8(head[0])) << 24) | (quint32(quint8(head[1])) << 16) |
                               (quint32(quint8(head[2])) << 8) | quint32(quint8(head[3]));
        return head + read(length);
    }
    void sendMessage(const QByteArray &json) {
        QByteArray out;
        const quint32 n = static_cast<quint32>(json.size());
        out.append(char(n >> 24)).append(char((n >> 16) & 0xFF)).append(char((n >> 8) & 0xFF)).append(char(n & 0xFF));
        sendRaw(out + json);
    }
    bool nothingMoreFromClient(std::chrono::milliseconds wait = 100ms) {
        spin(wait);
        return m_control->bytesAvailable() == 0;
    }

private:
    QTcpServer m_server;
    QTcpSocket *m_control = nullptr;
    QByteArray m_cookie;
};

Iperf3Config scriptedConfig(quint16 port, std::chrono::milliseconds duration = 10s) {
    Iperf3Config c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = port;
    c.duration = duration;
    return c;
}

QByteArray datagram(qint64 seq, quint32 sec = 100, quint32 usec = 0) {
    QByteArray d(16, '\0');
    auto put32 = [&d](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) d[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put32(0, sec);
    put32(4, usec);
    const quint64 s = static_cast<quint64>(seq);
    put32(8, static_cast<quint32>(s >> 32));
    put32(12, static_cast<quint32>(s & 0xFFFFFFFF));
    return d;
}

}  // namespace

TEST(Iperf3Messages, ParametersAreTheProtocolsBytes) {
    Iperf3Config tcp = scriptedConfig(5201);
    EXPECT_EQ(Iperf3Client::buildParams(tcp),
              QByteArray(R"({"tcp":true,"omit":0,"time":10,"parallel":1,"len":131072,"client_version":"3.16"})"));
    EXPECT_EQ(Iperf3Client::buildParams(tcp).size(), 0x51);

    Iperf3Config udp = tcp;
    udp.protocol = Iperf3Protocol::udp;
    udp.direction = Iperf3Direction::down;
    udp.bitrate = 1000000;
    const QByteArray expected(
        R"({"udp":true,"omit":0,"time":10,"parallel":1,"len":1448,"reverse":true,"bandwidth":1000000,)"
        R"("bitrate":1000000,"rate":1000000,"udp_counters_64bit":1,"client_version":"3.16"})");
    EXPECT_EQ(Iperf3Client::buildParams(udp), expected);
    EXPECT_EQ(expected.size(), 0xAA);

    Iperf3Config bidir = tcp;
    bidir.direction = Iperf3Direction::bidir;
    bidir.windowBytes = 65536;
    bidir.parallel = 4;
    bidir.duration = 10900ms;
    EXPECT_EQ(
        Iperf3Client::buildParams(bidir),
        QByteArray(R"({"tcp":true,"omit":0,"time":10,"parallel":4,"len":131072,"bidirectional":true,"window":65536,)"
                   R"("client_version":"3.16"})"));
}

TEST(Iperf3Messages, ResultsListEveryStreamWithItsBytesAndEndTime) {
    EXPECT_EQ(
        Iperf3Client::buildResultsJson(scriptedConfig(1), {100, 200}, {1, 2}, 10000),
        QByteArray(
            R"({"cpu_util_total":0,"cpu_util_user":0,"cpu_util_system":0,"sender_has_retransmits":-1,"streams":[)"
            R"({"id":1,"bytes":101,"retransmits":-1,"jitter":0,"errors":0,"packets":0,"start_time":0,"end_time":10.0},)"
            R"({"id":3,"bytes":202,"retransmits":-1,"jitter":0,"errors":0,"packets":0,"start_time":0,"end_time":10.0}]})"));
    Iperf3Config udp = scriptedConfig(1);
    udp.protocol = Iperf3Protocol::udp;
    EXPECT_EQ(
        Iperf3Client::buildResultsJson(udp, {5}, {0}, 2345),
        QByteArray(
            R"({"cpu_util_total":0,"cpu_util_user":0,"cpu_util_system":0,"sender_has_retransmits":0,"streams":[)"
            R"({"id":1,"bytes":5,"retransmits":0,"jitter":0,"errors":0,"packets":0,"start_time":0,"end_time":2.345}]})"));
}

TEST(Iperf3Messages, TheCookieIs36AlphanumericsAndAZeroDrawnWithoutBias) {
    // A source that offers 248..255 first: those bytes are drawn again, never folded onto the alphabet.
    std::vector<unsigned char> bytes{255, 248, 0, 61, 62, 247};
    size_t next = 0;
    const SecureRandomSource source = [&](unsigned char *d, qsizetype n) {
        for (qsizetype i = 0; i < n; ++i) d[i] = bytes[next++ % bytes.size()];
    };
    const QByteArray cookie = Iperf3Client::generateCookie(source);
    ASSERT_EQ(cookie.size(), 37);
    EXPECT_EQ(cookie.left(4), QByteArray("a9a9"));  // 0 → a, 61 → 9, 62 → a, 247 → 247 % 62 = 61 → 9
    EXPECT_EQ(cookie.at(36), '\0');
    const QByteArray real = Iperf3Client::generateCookie({});
    for (int i = 0; i < 36; ++i) EXPECT_TRUE(QChar(real[i]).isLetterOrNumber());
    EXPECT_NE(real, Iperf3Client::generateCookie({}));
}

TEST(Iperf3Samples, DeriveTheirRates) {
    Iperf3Sample s;
    s.intervalBytesSent = 1250000;
    EXPECT_DOUBLE_EQ(s.instantMbps(), 10.0);
    s.elapsed = 2000ms;
    s.bytesSent = 2500000;
    s.bytesReceived = 2500000;
    EXPECT_DOUBLE_EQ(s.averageMbps(), 20.0);
    s.elapsed = 999us;
    EXPECT_DOUBLE_EQ(s.averageMbps(), 0.0);
    s.isFinal = true;
    EXPECT_DOUBLE_EQ(s.instantMbps(), 0.0);
}

TEST(Iperf3UdpStats, CountLossReorderingAndJitter) {
    Iperf3UdpReceiverStats s;
    const QByteArray d1 = datagram(1, 100, 0), d2 = datagram(2, 100, 1000), d4 = datagram(4, 100, 3000),
                     d3 = datagram(3, 100, 2000);
    s.onDatagram(d1.constData(), d1.size(), 100'000'500);
    EXPECT_EQ(s.jitterSeconds, 0.0);  // the first datagram never moves the jitter
    s.onDatagram(d2.constData(), d2.size(), 100'001'500);
    s.onDatagram(d4.constData(), d4.size(), 100'003'500);
    EXPECT_EQ(s.lost, 1);
    s.onDatagram(d3.constData(), d3.size(), 100'002'500);
    EXPECT_EQ(s.lost, 0);
    EXPECT_EQ(s.outOfOrder, 1);
    EXPECT_EQ(s.highestSequence, 4);
    EXPECT_EQ(s.packets, 4);
    EXPECT_EQ(s.jitterSeconds, 0.0);  // every transit was the same 500 µs

    // The highest number again counts as out of order; a transit 1.6 ms longer moves the jitter by 1/16.
    const QByteArray again = datagram(4, 100, 3000);
    s.onDatagram(again.constData(), again.size(), 100'005'100);
    EXPECT_EQ(s.outOfOrder, 2);
    EXPECT_NEAR(s.jitterSeconds, 0.0016 / 16, 1e-12);

    // The server's 4-byte reply to the cookie changes nothing.
    const Iperf3UdpReceiverStats before = s;
    s.onDatagram("9876", 4, 1);
    EXPECT_EQ(s.packets, before.packets);
    EXPECT_EQ(s.jitterSeconds, before.jitterSeconds);
}

TEST(Iperf3UdpStats, APeerSequenceOfInt64MaxDoesNotOverflow) {
    Iperf3UdpReceiverStats s;
    const QByteArray top = datagram(std::numeric_limits<qint64>::max());
    s.onDatagram(top.constData(), top.size(), 100'000'000);
    EXPECT_EQ(s.highestSequence, std::numeric_limits<qint64>::max());
    EXPECT_EQ(s.lost, std::numeric_limits<qint64>::max() - 1);
    // The same number again: not above the highest, so out of order (highest + 1 would wrap).
    s.onDatagram(top.constData(), top.size(), 100'000'000);
    EXPECT_EQ(s.outOfOrder, 1);
    EXPECT_EQ(s.highestSequence, std::numeric_limits<qint64>::max());
    const QByteArray negative = datagram(-5);
    s.onDatagram(negative.constData(), negative.size(), 100'000'000);
    EXPECT_EQ(s.outOfOrder, 2);
}

TEST(Iperf3UdpStats, ExtractsTheServersFigures) {
    using F = Iperf3UdpFigures;
    const std::vector<std::pair<const char *, F>> cases{
        {R"({"streams":[{"jitter":0.0005,"errors":2,"packets":100}]})", F{0.5, 2, 100}},
        {R"({"end":{"streams":[{"udp":{"jitter_ms":0.12,"lost_packets":3,"packets":1000}}]}})", F{0.12, 3, 1000}},
        // Two streams that received nothing leave the first stream's figures.
        {R"({"streams":[{"jitter":0.001,"errors":1,"packets":0},{"jitter":0.003,"errors":2,"packets":0}]})",
         F{1.0, 1, 0}},
        // Two streams with packets: jitter averaged, loss and packets summed.
        {R"({"streams":[{"jitter":0.001,"errors":1,"packets":10},{"jitter":0.003,"errors":2,"packets":30}]})",
         F{2.0, 3, 40}},
        {R"({"streams":[{"jitter":"fast","errors":2,"packets":100}]})", F{}},
        {R"({"streams":[{"jitter":0.002,"errors":"x","packets":100}]})", F{2.0, std::nullopt, std::nullopt}},
        {R"({"streams":[{"jitter":0.001,"errors":1e300,"packets":-1e300}]})",
         F{1.0, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}},
        {R"({"streams":[]})", F{}},
        {R"(not json)", F{}},
        {"{\"streams\":[{\"jitter\":0.001}]}\xff", F{}},
    };
    for (const auto &[json, expected] : cases) {
        const F got = Iperf3Client::extractUdpStats(QByteArray(json));
        EXPECT_EQ(got.lost, expected.lost) << json;
        EXPECT_EQ(got.packets, expected.packets) << json;
        ASSERT_EQ(got.jitterMs.has_value(), expected.jitterMs.has_value()) << json;
        if (got.jitterMs) EXPECT_NEAR(*got.jitterMs, *expected.jitterMs, 1e-9) << json;
    }
}

TEST(Iperf3UdpStats, AggregatesLocalReceiversThatGotDatagrams) {
    Iperf3UdpReceiverStats a;
    a.packets = 10;
    a.highestSequence = 12;
    a.lost = 2;
    a.jitterSeconds = 0.004;
    Iperf3UdpReceiverStats idle;
    idle.lost = -3;
    const Iperf3UdpFigures f = Iperf3Client::aggregateLocalRxStats({a, idle});
    EXPECT_NEAR(*f.jitterMs, 4.0, 1e-9);
    EXPECT_EQ(f.lost, 2);
    EXPECT_EQ(f.packets, 12);
    EXPECT_EQ(Iperf3Client::aggregateLocalRxStats({idle}), Iperf3UdpFigures{});
    EXPECT_EQ(Iperf3Client::aggregateLocalRxStats({}), Iperf3UdpFigures{});
}

class Iperf3Scripted : public ::testing::Test {
protected:
    // A client destroyed mid-run ends its run from the event queue.
    void TearDown() override { spin(50ms); }
    std::unique_ptr<Iperf3Client> startClient(Iperf3Config config) {
        Iperf3Options options;
        options.clock = &m_clock;
        auto client = std::make_unique<Iperf3Client>(std::move(config), options);
        start(*client, m_events);
        return client;
    }
    ScriptedServer m_server;
    FakeClock m_clock;
    Events m_events;
};

TEST_F(Iperf3Scripted, SendsTheCookieAndTheParametersByteForByte) {
    Iperf3Config udp = scriptedConfig(m_server.port());
    udp.protocol = Iperf3Protocol::udp;
    udp.direction = Iperf3Direction::down;
    udp.bitrate = 1000000;
    auto client = startClient(udp);
    ASSERT_TRUE(m_server.acceptControl());
    EXPECT_EQ(m_server.cookie().size(), 37);
    EXPECT_EQ(m_server.cookie().at(36), '\0');
    m_server.send({9});
    const QByteArray message = m_server.readMessage();
    EXPECT_EQ(message.left(4), QByteArray::fromHex("000000aa"));
    EXPECT_EQ(message.mid(4), Iperf3Client::buildParams(udp));
}

TEST_F(Iperf3Scripted, ServerRefusalsFailTheRunWithTheirTexts) {
    const std::vector<std::pair<int, QString>> cases{
        {255, QStringLiteral("Iperf3Exception: Server denied access (-1)")},
        {254, QStringLiteral("Iperf3Exception: Server error (-2)")},
        {11, QStringLiteral("Iperf3Exception: Server terminated the test")},
    };
    for (const auto &[state, text] : cases) {
        ScriptedServer server;
        Events events;
        Iperf3Options options;
        options.clock = &m_clock;
        Iperf3Client client(scriptedConfig(server.port()), options);
        start(client, events);
        ASSERT_TRUE(server.acceptControl());
        server.send({12, 15, state});
        ASSERT_TRUE(waitUntil([&] { return events.done; })) << state;
        EXPECT_EQ(events.errors, QStringList{text});
        EXPECT_TRUE(events.samples.isEmpty());
    }
}

TEST_F(Iperf3Scripted, IgnoresStatesItHasNoPartInAndEndsOnIperfDone) {
    auto client = startClient(scriptedConfig(m_server.port()));
    ASSERT_TRUE(m_server.acceptControl());
    m_server.send({12, 15, 0, 3, 200, 16});
    ASSERT_TRUE(waitUntil([&] { return m_events.done; }));
    EXPECT_TRUE(m_events.errors.isEmpty());
    EXPECT_TRUE(m_events.samples.isEmpty());
}

TEST_F(Iperf3Scripted, SilenceTimesOutAfterDurationPlusThirtySeconds) {
    auto client = startClient(scriptedConfig(m_server.port(), 5s));
    ASSERT_TRUE(m_server.acceptControl());
    spin(50ms);
    m_clock.advance(34999);
    spin(50ms);
    EXPECT_FALSE(m_events.done);
    m_clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return m_events.done; }));
    EXPECT_EQ(m_events.errors,
              QStringList{QStringLiteral("Iperf3Exception: Control connection timed out waiting for the server")});
}

TEST_F(Iperf3Scripted, AClosedControlConnectionFailsTheRun) {
    auto client = startClient(scriptedConfig(m_server.port()));
    QTcpSocket *control = m_server.acceptControl();
    ASSERT_TRUE(control);
    control->close();
    ASSERT_TRUE(waitUntil([&] { return m_events.done; }));
    EXPECT_EQ(m_events.errors, QStringList{QStringLiteral("Iperf3Exception: Connection closed by server")});
}

TEST_F(Iperf3Scripted, TenPointNineSecondsSendTenAndEndAtTheEleventhTick) {
    auto client = startClient(scriptedConfig(m_server.port(), 10900ms));
    ASSERT_TRUE(m_server.acceptControl());
    m_server.send({9});
    EXPECT_TRUE(m_server.readMessage().contains("\"time\":10,"));
    m_server.send({1, 2});
    spin(50ms);
    for (int i = 0; i < 10; ++i) m_clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return m_events.samples.size() == 10; }));
    EXPECT_TRUE(m_server.nothingMoreFromClient());
    m_clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return m_events.samples.size() == 11; }));
    EXPECT_EQ(m_server.read(1), QByteArray(1, char(4)));
    EXPECT_EQ(m_events.samples.last().elapsed, 11000ms);
    m_clock.advance(5000);
    spin(50ms);
    EXPECT_EQ(m_events.samples.size(), 11);

    m_server.send({13});
    const QByteArray results = m_server.readMessage();
    EXPECT_TRUE(results.contains("\"streams\":[]")) << results.toStdString();
    m_server.sendMessage("{}");
    m_server.send({14});
    EXPECT_EQ(m_server.read(1), QByteArray(1, char(16)));
    ASSERT_TRUE(waitUntil([&] { return m_events.done; }));
    ASSERT_EQ(m_events.finals().size(), 1);
    EXPECT_EQ(m_events.samples.last().elapsed, 11000ms);
    EXPECT_TRUE(m_events.errors.isEmpty());
}

TEST_F(Iperf3Scripted, AnEarlyTestEndFreezesTheClockAndStopsTheSamples) {
    auto client = startClient(scriptedConfig(m_server.port()));
    ASSERT_TRUE(m_server.acceptControl());
    m_server.send({9});
    m_server.readMessage();
    m_server.send({10});
    QTcpSocket *data = m_server.accept();
    ASSERT_TRUE(data);
    m_server.send({1, 2});
    spin(50ms);
    m_clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return m_events.samples.size() == 1; }));
    EXPECT_GT(m_events.samples[0].bytesSent, 0);  // the stream has been sending since CREATE_STREAMS
    m_server.send({4});
    spin(100ms);
    // The data stream was closed by the client.
    EXPECT_TRUE(waitUntil([&] {
        data->readAll();
        return data->state() != QAbstractSocket::ConnectedState;
    }));
    m_clock.advance(3000);
    m_server.send({4});
    spin(50ms);
    EXPECT_EQ(m_events.samples.size(), 1);
    EXPECT_TRUE(m_server.nothingMoreFromClient());  // nothing sent for the server's own TEST_END

    m_server.send({13});
    const QByteArray results = m_server.readMessage();
    EXPECT_TRUE(results.contains("\"end_time\":1.0}")) << results.toStdString();
    m_server.sendMessage("{}");
    m_server.send({14});
    ASSERT_TRUE(waitUntil([&] { return m_events.done; }));
    ASSERT_EQ(m_events.finals().size(), 1);
    EXPECT_EQ(m_events.finals()[0].elapsed, 1000ms);
    EXPECT_GT(m_events.finals()[0].bytesSent, 0);
}

TEST_F(Iperf3Scripted, WithoutTestRunningTheFinalElapsedIsTheDuration) {
    auto client = startClient(scriptedConfig(m_server.port(), 7s));
    ASSERT_TRUE(m_server.acceptControl());
    m_server.send({9});
    m_server.readMessage();
    m_server.send({13});
    EXPECT_TRUE(m_server.readMessage().contains("\"streams\":[]"));
    m_server.sendMessage("{\"streams\":[]}");
    m_server.send({14});
    ASSERT_TRUE(waitUntil([&] { return m_events.done; }));
    ASSERT_EQ(m_events.samples.size(), 1);
    EXPECT_TRUE(m_events.samples[0].isFinal);
    EXPECT_EQ(m_events.samples[0].elapsed, 7000ms);
    EXPECT_FALSE(m_events.samples[0].udpJitterMs);
}

TEST_F(Iperf3Scripted, RefusesAResultsMessageOverOneMebibyte) {
    for (const quint32 length : {quint32(1024 * 1024 + 1), quint32(0xFFFFFFFF)}) {
        ScriptedServer server;
        Events events;
        Iperf3Options options;
        options.clock = &m_clock;
        Iperf3Client client(scriptedConfig(server.port()), options);
        start(client, events);
        ASSERT_TRUE(server.acceptControl());
        server.send({13});
        server.readMessage();
        QByteArray head;
        head.append(char(length >> 24))
            .append(char((length >> 16) & 0xFF))
            .append(char((length >> 8) & 0xFF))
            .append(char(length & 0xFF));
        server.sendRaw(head + QByteArray(1000, 'x'));
        ASSERT_TRUE(waitUntil([&] { return events.done; }));
        EXPECT_EQ(
            events.errors,
            QStringList{QStringLiteral("Iperf3Exception: Server results message too large (%1 bytes)").arg(length)});
    }
}

TEST_F(Iperf3Scripted, StopMidRunDeliversNothingMore) {
    auto client = startClient(scriptedConfig(m_server.port()));
    QTcpSocket *control = m_server.acceptControl();
    m_server.send({1, 2});
    spin(50ms);
    m_clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return m_events.samples.size() == 1; }));
    client->cancel();
    m_clock.advance(5000);
    m_server.send({14});
    spin(100ms);
    EXPECT_EQ(m_events.samples.size(), 1);
    EXPECT_FALSE(m_events.done);
    EXPECT_TRUE(m_events.errors.isEmpty());
    // The control connection was dropped without a goodbye.
    EXPECT_TRUE(waitUntil([&] { return control->state() != QAbstractSocket::ConnectedState; }));
    EXPECT_EQ(m_clock.pendingTimers(), 0);
}

TEST_F(Iperf3Scripted, UdpStreamsGoToTheControlConnectionsPeer) {
    // "localhost" may resolve to ::1 before 127.0.0.1; the control connection ends up on 127.0.0.1,
    // and every data stream must go exactly there, never to another address of a new look-up.
    QUdpSocket data;
    ASSERT_TRUE(data.bind(QHostAddress::LocalHost, m_server.port()));
    Iperf3Config config = scriptedConfig(m_server.port());
    config.host = QStringLiteral("localhost");
    config.protocol = Iperf3Protocol::udp;
    config.parallel = 2;
    Iperf3Options options;
    options.clock = &m_clock;
    options.udpConnectReplyWait = 50ms;
    auto client = std::make_unique<Iperf3Client>(config, options);
    start(*client, m_events);
    ASSERT_TRUE(m_server.acceptControl());
    m_server.send({10});
    QList<QByteArray> cookies;
    ASSERT_TRUE(waitUntil([&] {
        while (data.hasPendingDatagrams()) cookies.append(data.receiveDatagram().data());
        if (cookies.size() < 2) m_clock.advance(50);
        return cookies.size() >= 2;
    }));
    EXPECT_EQ(cookies[0], m_server.cookie());
    EXPECT_EQ(cookies[1], m_server.cookie());
}

TEST(Iperf3Stop, BeforeTheControlConnectionExistsAbortsTheConnectAndEndsTheRun) {
    QString error;
    if (!enterSilentNetwork(&error)) GTEST_SKIP() << error.toStdString();
    FakeClock clock;
    Iperf3Options options;
    options.clock = &clock;
    Iperf3Config config = scriptedConfig(5201);
    config.host = QString::fromLatin1(kSilentAddress);
    Events events;
    auto client = std::make_unique<Iperf3Client>(config, options);
    start(*client, events);
    spin(100ms);
    EXPECT_EQ(clock.pendingTimers(), 1);  // the connect's time-out
    client->cancel();
    spin(100ms);
    EXPECT_EQ(clock.pendingTimers(), 0);  // the run has ended: nothing waits any more
    clock.advance(20000);
    spin(50ms);
    EXPECT_TRUE(events.samples.isEmpty());
    EXPECT_TRUE(events.errors.isEmpty());
    EXPECT_FALSE(events.done);
}

// Against a real iperf3 server.
struct RealCase {
    Iperf3Protocol protocol;
    Iperf3Direction direction;
    int parallel;
};

class Iperf3Real : public ::testing::TestWithParam<RealCase> {};

TEST_P(Iperf3Real, RunsATwoSecondTestWithSamplesAndAFinalOne) {
    Iperf3Fixture server;
    ASSERT_TRUE(server.isRunning());
    const RealCase c = GetParam();
    Iperf3Config config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = server.port();
    config.duration = 2s;
    config.parallel = c.parallel;
    config.protocol = c.protocol;
    config.direction = c.direction;
    config.bitrate = c.protocol == Iperf3Protocol::udp ? 20'000'000 : 0;
    Iperf3Client client(config);
    Events events;
    start(client, events);
    ASSERT_TRUE(waitUntil([&] { return events.done; }, 30s)) << server.log().toStdString();
    ASSERT_TRUE(events.errors.isEmpty()) << events.errors.join(QLatin1Char('\n')).toStdString()
                                         << server.log().toStdString();
    ASSERT_EQ(events.samples.size(), 3);
    EXPECT_FALSE(events.samples[0].isFinal);
    EXPECT_FALSE(events.samples[1].isFinal);
    const Iperf3Sample &final = events.samples[2];
    EXPECT_TRUE(final.isFinal);
    EXPECT_GE(final.elapsed, 1800ms);  // the tick's timer may fire a little early
    const bool up = c.direction != Iperf3Direction::down;
    const bool down = c.direction != Iperf3Direction::up;
    if (up) EXPECT_GT(events.samples[0].intervalBytesSent, 0);
    if (down) EXPECT_GT(events.samples[0].intervalBytesReceived, 0);
    if (!up) EXPECT_EQ(final.bytesSent, 0);
    if (!down) EXPECT_EQ(final.bytesReceived, 0);
    if (c.protocol == Iperf3Protocol::udp) {
        // 20 Mbit/s for 2 s is about 3450 datagrams, measured at the receiver.
        ASSERT_TRUE(final.udpJitterMs);
        ASSERT_TRUE(final.udpPackets);
        ASSERT_TRUE(final.udpLostPackets);
        EXPECT_GT(*final.udpPackets, 1000);
        EXPECT_GE(*final.udpLostPackets, 0);
        EXPECT_LT(*final.udpLostPackets, *final.udpPackets);
        if (up) {
            // Each stream is paced to the bitrate: about 5 MB in 2 s, not as fast as loopback goes.
            EXPECT_LT(final.bytesSent, c.parallel * 8'000'000LL);
            EXPECT_GT(final.bytesSent, c.parallel * 3'000'000LL);
        }
    } else {
        EXPECT_FALSE(final.udpJitterMs);
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, Iperf3Real,
                         ::testing::Values(RealCase{Iperf3Protocol::tcp, Iperf3Direction::up, 1},
                                           RealCase{Iperf3Protocol::tcp, Iperf3Direction::up, 4},
                                           RealCase{Iperf3Protocol::tcp, Iperf3Direction::down, 1},
                                           RealCase{Iperf3Protocol::tcp, Iperf3Direction::down, 4},
                                           RealCase{Iperf3Protocol::tcp, Iperf3Direction::bidir, 1},
                                           RealCase{Iperf3Protocol::tcp, Iperf3Direction::bidir, 4},
                                           RealCase{Iperf3Protocol::udp, Iperf3Direction::up, 1},
                                           RealCase{Iperf3Protocol::udp, Iperf3Direction::up, 4},
                                           RealCase{Iperf3Protocol::udp, Iperf3Direction::down, 1},
                                           RealCase{Iperf3Protocol::udp, Iperf3Direction::down, 4},
                                           RealCase{Iperf3Protocol::udp, Iperf3Direction::bidir, 1},
                                           RealCase{Iperf3Protocol::udp, Iperf3Direction::bidir, 4}),
                         [](const ::testing::TestParamInfo<RealCase> &info) {
                             const char *p = info.param.protocol == Iperf3Protocol::tcp ? "Tcp" : "Udp";
                             const char *d = info.param.direction == Iperf3Direction::up     ? "Up"
                                             : info.param.direction == Iperf3Direction::down ? "Down"
                                                                                             : "Bidir";
                             return std::string(p) + d + std::to_string(info.param.parallel);
                         });

TEST(Iperf3RealStop, NothingArrivesAfterStop) {
    Iperf3Fixture server;
    ASSERT_TRUE(server.isRunning());
    Iperf3Config config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = server.port();
    config.duration = 10s;
    config.direction = Iperf3Direction::bidir;
    config.parallel = 2;
    auto client = std::make_unique<Iperf3Client>(config);
    Events events;
    start(*client, events);
    ASSERT_TRUE(waitUntil([&] { return events.samples.size() == 1; }, 15s));
    client->cancel();
    spin(1500ms);
    EXPECT_EQ(events.samples.size(), 1);
    EXPECT_FALSE(events.done);
    EXPECT_TRUE(events.errors.isEmpty());
    client.reset();  // joins the data threads
}
