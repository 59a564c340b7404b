#include "services/network_tools/whois_client.h"

#include "support/fake_clock.h"
#include "support/launch_task.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/whois_server_fixture.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace qo;
using namespace qo::test;
using namespace std::chrono_literals;

TEST(WhoisClient, ExtractsTheReferredServer) {
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {QStringLiteral("% banner\nrefer:        whois.example.net   \n"), QStringLiteral("whois.example.net")},
        {QStringLiteral("ReferralServer: whois://rwhois.example.org:4321/ \n"), QStringLiteral("rwhois.example.org")},
        {QStringLiteral("REFERRALSERVER: rwhois.example.org\n"), QStringLiteral("rwhois.example.org")},
        {QStringLiteral("whois: whois.nic.test\r\n"), QStringLiteral("whois.nic.test")},
        {QStringLiteral("refer:\nwhois: second.example\n"), QStringLiteral("second.example")},
        {QStringLiteral("refer: //\n"), std::nullopt},
        {QStringLiteral(" refer: indented.example\n"), std::nullopt},
        {QStringLiteral("domain: example.test\nregistrar: Someone\n"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(WhoisClient::extractReferral(text), expected) << text.toStdString();
    }
}

TEST(WhoisClient, FormatsHopsUnderBannersSeparatedByAnEmptyLine) {
    const WhoisResponse one{{{QStringLiteral("whois.iana.org"), QStringLiteral("domain: TEST")}}};
    EXPECT_EQ(one.toFormatted(), QStringLiteral("═══ whois.iana.org ═══\ndomain: TEST\n"));
    const WhoisResponse two{{{QStringLiteral("a"), QStringLiteral("x\n")}, {QStringLiteral("b"), QStringLiteral("y")}}};
    EXPECT_EQ(two.toFormatted(), QStringLiteral("═══ a ═══\nx\n\n═══ b ═══\ny\n"));
}

class WhoisServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_servers.isRunning()); }
    WhoisOptions options(Clock *clock = nullptr) {
        WhoisOptions o;
        o.rootServer = QStringLiteral("127.0.0.1");
        o.port = m_servers.port();
        o.clock = clock;
        return o;
    }
    WhoisResponse lookup(const QString &query, WhoisOptions o) { return runTask(WhoisClient::lookup(query, o)); }
    WhoisServerFixture m_servers;
};

TEST_F(WhoisServerTest, FollowsTheRootsReferralOnceWithACrLfQuery) {
    const WhoisResponse r = lookup(QStringLiteral("refer example.test"), options());
    ASSERT_EQ(r.hops.size(), 2);
    const QString hex = QString::fromLatin1(QByteArray("refer example.test\r\n").toHex());
    EXPECT_EQ(r.hops[0].server, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(r.hops[0].text.startsWith(QStringLiteral("% root banner\r\n% second banner line\r\nquery-hex: ") + hex +
                                          QLatin1Char('\n')))
        << r.hops[0].text.toStdString();
    EXPECT_EQ(r.hops[1].server, QStringLiteral("127.0.0.2"));
    // The referred server's own "refer:" line is not followed.
    EXPECT_EQ(r.hops[1].text, QStringLiteral("% referral banner\n\ndomain: refer example.test\nquery-hex: ") + hex +
                                  QStringLiteral("\nrefer: 127.0.0.9\n"));
    EXPECT_TRUE(r.toFormatted().contains(QStringLiteral("\n\n═══ 127.0.0.2 ═══\n% referral banner")));
}

TEST_F(WhoisServerTest, ReadsAReferralUrlWithPortAndSlash) {
    const WhoisResponse r = lookup(QStringLiteral("referralserver"), options());
    ASSERT_EQ(r.hops.size(), 2);
    EXPECT_EQ(r.hops[1].server, QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(r.hops[1].text.startsWith(QStringLiteral("% referral banner")));
}

TEST_F(WhoisServerTest, AReferralToTheRootItselfInOtherCaseGivesOneHop) {
    WhoisOptions o = options();
    o.rootServer = QStringLiteral("LOCALHOST");
    const WhoisResponse r = lookup(QStringLiteral("selfref"), o);
    ASSERT_EQ(r.hops.size(), 1);
    EXPECT_EQ(r.hops[0].server, QStringLiteral("LOCALHOST"));
}

TEST_F(WhoisServerTest, AnAnswerWithoutReferralIsOneHopAndGetsItsLineFeed) {
    const WhoisResponse r = lookup(QStringLiteral("plain"), options());
    ASSERT_EQ(r.hops.size(), 1);
    EXPECT_TRUE(r.hops[0].text.endsWith(QStringLiteral("domain: PLAIN.TEST")));
    EXPECT_TRUE(r.toFormatted().startsWith(QStringLiteral("═══ 127.0.0.1 ═══\n% root banner")));
    EXPECT_TRUE(r.toFormatted().endsWith(QStringLiteral("domain: PLAIN.TEST\n")));
}

TEST_F(WhoisServerTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const WhoisResponse r = lookup(QStringLiteral("badutf8"), options());
    EXPECT_TRUE(r.hops[0].text.contains(QStringLiteral("name: caf\uFFFD \uFFFD end"))) << r.hops[0].text.toStdString();
}

TEST_F(WhoisServerTest, ARefusedReferralIsANoteHop) {
    const WhoisResponse r = lookup(QStringLiteral("deadref"), options());
    ASSERT_EQ(r.hops.size(), 2);
    EXPECT_EQ(r.hops[1].server, QStringLiteral("127.0.0.3"));
    EXPECT_EQ(r.hops[1].text,
              QStringLiteral("(referral unreachable: WhoisException: Connection to 127.0.0.3:%1 failed: "
                             "Connection refused)")
                  .arg(m_servers.port()));
}

TEST_F(WhoisServerTest, ARefusedRootFailsTheLookup) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    WhoisOptions o = options();
    o.port = probe.serverPort();
    probe.close();
    try {
        lookup(QStringLiteral("plain"), o);
        FAIL() << "no failure";
    } catch (const WhoisException &e) {
        EXPECT_EQ(e.toString(),
                  QStringLiteral("WhoisException: Connection to 127.0.0.1:%1 failed: Connection refused").arg(o.port));
    }
}

TEST_F(WhoisServerTest, ARootThatNeverClosesTimesOutAfterTenSeconds) {
    FakeClock clock;
    auto running = launchTask(WhoisClient::lookup(QStringLiteral("never"), options(&clock)));
    waitUntil([] { return false; }, 300ms);
    clock.advance(9999);
    waitUntil([] { return false; }, 50ms);
    EXPECT_FALSE(running->done);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return running->done; }));
    EXPECT_EQ(toolFailureText(running->error), QStringLiteral("WhoisException: Read timed out talking to 127.0.0.1"));
}

TEST_F(WhoisServerTest, ATricklingRootStillTimesOutTenSecondsFromTheStart) {
    FakeClock clock;
    auto running = launchTask(WhoisClient::lookup(QStringLiteral("trickle"), options(&clock)));
    // Bytes keep coming while the clock moves: the limit counts from the start, not from the last byte.
    for (int i = 0; i < 10; ++i) {
        waitUntil([] { return false; }, 60ms);
        clock.advance(999);
    }
    EXPECT_FALSE(running->done);
    clock.advance(10);
    ASSERT_TRUE(waitUntil([&] { return running->done; }));
    EXPECT_EQ(toolFailureText(running->error), QStringLiteral("WhoisException: Read timed out talking to 127.0.0.1"));
}

TEST_F(WhoisServerTest, AFloodingRootIsCutOffAtOneMebibyteWithANote) {
    const WhoisResponse r = lookup(QStringLiteral("flood"), options());
    ASSERT_EQ(r.hops.size(), 1);
    const QString note = whoisTruncatedNote(1024 * 1024);
    ASSERT_TRUE(r.hops[0].text.endsWith(note));
    EXPECT_EQ(r.hops[0].text.size() - note.size(), 1024 * 1024);
    EXPECT_EQ(note, QStringLiteral("\n(answer cut off after 1 MiB)\n"));
}
