// Which tools a terminal selection offers: every class of text, the IPv4 reading's quirks, the
// limits of length and lines, and the menu's cut at six entries.
#include "utils/tools/selection_classifier.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using T = ToolId;
const QList<ToolId> kAny{T::hashes, T::encoders};
const QList<ToolId> kNetwork{T::ping,       T::dnsLookup,    T::whois,  T::portScanner,
                             T::subnetCalc, T::tlsInspector, T::hashes, T::encoders};

TEST(SelectionTools, EachClassOfTextOffersItsTools) {
    const std::pair<QString, QList<ToolId>> cases[] = {
        {"  aa:BB-cc:dd:EE:0f \n", {T::macVendor, T::hashes, T::encoders}},
        {"aabb.CCDD.eeff", {T::macVendor, T::hashes, T::encoders}},
        {"aa:bb:cc:dd:ee", kAny},
        {"123456789", {T::timestampConv, T::hashes, T::encoders}},
        {"1700000000000000", {T::timestampConv, T::hashes, T::encoders}},
        {"12345678", kAny},
        {"12345678901234567", kAny},
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-_1", {T::jwt, T::hashes, T::encoders}},
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.", {T::jwt, T::hashes, T::encoders}},
        {"192.168.1.0/24", {T::subnetCalc, T::hashes, T::encoders}},
        {"192.168.1.0/33", kAny},
        {"10.0.0.1", kNetwork},
        {"example.com", kNetwork},
        {"build-01.example.org", kNetwork},
        {"example.c0m", kAny},
        {"-example.com", kAny},
        {"localhost", kAny},
        {"010.1.1.1", kAny},
        {"+1.2.3.4", kNetwork},
        {"1. 2.3.4", kNetwork},
        {"256.1.1.1", kAny},
        {"1.2.3", kAny},
        {"first line\nsecond line", kAny},
        {"10.0.0.1\r\n10.0.0.2", kAny},
        {"hello world", kAny},
        {"   ", {}},
        {"", {}},
    };
    for (const auto &[text, tools] : cases) EXPECT_EQ(selectionToolTargets(text), tools) << text.toStdString();
}

TEST(SelectionTools, LengthIsCountedAfterTrimming) {
    const QString max(256, QLatin1Char('a'));
    EXPECT_EQ(selectionToolTargets(QStringLiteral("  ") + max + QStringLiteral("\n")), kAny);
    EXPECT_TRUE(selectionToolTargets(max + QLatin1Char('a')).isEmpty()) << "257 characters offer nothing";
}

TEST(SelectionTools, TheMenuTakesAtMostSix) {
    EXPECT_EQ(selectionMenuTargets(QStringLiteral("10.0.0.1")), kNetwork.mid(0, 6));
    EXPECT_EQ(selectionMenuTargets(QStringLiteral("example.com")).size(), 6);
    EXPECT_EQ(selectionMenuTargets(QStringLiteral("aa:bb:cc:dd:ee:ff")),
              QList<ToolId>({T::macVendor, T::hashes, T::encoders}));
    EXPECT_EQ(selectionMenuTargets(QStringLiteral("x"), 1), QList<ToolId>({T::hashes}));
}

TEST(SelectionTools, Ipv4AndCidrReading) {
    for (const char *yes : {"0.0.0.0", "255.255.255.255", "+1.2.3.4", "-0.1.2.3", " 1.2.3.4"}) {
        EXPECT_TRUE(isSelectionIpv4(QString::fromLatin1(yes))) << yes;
    }
    for (const char *no : {"01.2.3.4", "1.2.3.4.5", "1..3.4", "1.2.3.1000", "a.b.c.d", "-1.2.3.4", "1.2.3.+"}) {
        EXPECT_FALSE(isSelectionIpv4(QString::fromLatin1(no))) << no;
    }
    EXPECT_TRUE(isSelectionCidr(QStringLiteral("10.0.0.0/0")));
    EXPECT_TRUE(isSelectionCidr(QStringLiteral("10.0.0.0/32")));
    EXPECT_FALSE(isSelectionCidr(QStringLiteral("10.0.0.0/")));
    EXPECT_FALSE(isSelectionCidr(QStringLiteral("10.0.0.0/8/8")));
}

}  // namespace
}  // namespace qo
