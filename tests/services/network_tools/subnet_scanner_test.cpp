#include "services/network_tools/subnet_scanner.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;

TEST(SubnetScannerTest, ExpandsAddressesBlocksAndRanges) {
    EXPECT_EQ(SubnetScanner::expandTarget(u" 192.168.001.1 "_s), QStringList{u"192.168.1.1"_s});
    EXPECT_EQ(SubnetScanner::expandTarget(u"10.0.0.5/32"_s), QStringList{u"10.0.0.5"_s});
    EXPECT_EQ(SubnetScanner::expandTarget(u"10.0.0.5/31"_s), (QStringList{u"10.0.0.4"_s, u"10.0.0.5"_s}));
    EXPECT_EQ(SubnetScanner::expandTarget(u"10.0.0.5/30"_s), (QStringList{u"10.0.0.5"_s, u"10.0.0.6"_s}));

    const QStringList c24 = SubnetScanner::expandTarget(u"192.168.1.77/24"_s);
    ASSERT_EQ(c24.size(), 254);
    EXPECT_EQ(c24.first(), u"192.168.1.1"_s);
    EXPECT_EQ(c24.last(), u"192.168.1.254"_s);

    const QStringList c16 = SubnetScanner::expandTarget(u"10.0.0.0/16"_s);
    ASSERT_EQ(c16.size(), 65534);
    EXPECT_EQ(c16.first(), u"10.0.0.1"_s);
    EXPECT_EQ(c16.last(), u"10.0.255.254"_s);

    const QStringList range = SubnetScanner::expandTarget(u"10.0.0.10-20"_s);
    ASSERT_EQ(range.size(), 11);
    EXPECT_EQ(range.first(), u"10.0.0.10"_s);
    EXPECT_EQ(range.last(), u"10.0.0.20"_s);
    // Across an octet, every address including .0 and .255.
    EXPECT_EQ(SubnetScanner::expandTarget(u"10.0.0.255-10.0.1.0"_s), (QStringList{u"10.0.0.255"_s, u"10.0.1.0"_s}));
    // "/" is looked at first: this is a block, and its "-" a bad prefix.
    EXPECT_EQ(SubnetScanner::expandTarget(u"10.0.0.1/32"_s).size(), 1);
}

TEST(SubnetScannerTest, RefusesBadOrHugeTargetsWithTheirMessages) {
    const struct {
        QString target;
        QString message;
    } cases[] = {
        {u"  "_s, u"Target must not be empty"_s},
        {u"10.0.0.0/15"_s, u"Refusing to expand prefix /15 — too many hosts (131072). Use a /16 or smaller subnet."_s},
        {u"10.0.0.0/0"_s,
         u"Refusing to expand prefix /0 — too many hosts (4294967296). Use a /16 or smaller subnet."_s},
        {u"10.0.0.0/33"_s, u"CIDR prefix must be 0-32 (got \"33\")"_s},
        {u"10.0.0.0/8-9"_s, u"CIDR prefix must be 0-32 (got \"8-9\")"_s},
        {u"10.0.0.0/8/8"_s, u"Invalid CIDR \"10.0.0.0/8/8\""_s},
        {u"10.0.0.20-10"_s, u"Range end is before start"_s},
        {u"10.0.0.1-256"_s, u"Invalid range end \"256\""_s},
        {u"10.0.0.1-2-3"_s, u"Invalid range \"10.0.0.1-2-3\""_s},
        {u"10.0.0.0-10.1.0.0"_s, u"Refusing to expand range — too large (65537 hosts)."_s},
        {u"10.0.0"_s, u"Not an IPv4 address: \"10.0.0\""_s},
        {u"10.0.0.300"_s, u"Invalid IPv4 octet \"300\" in \"10.0.0.300\""_s},
        {u"10.0.x.1/24"_s, u"Invalid IPv4 octet \"x\" in \"10.0.x.1\""_s},
    };
    for (const auto &c : cases) {
        try {
            SubnetScanner::expandTarget(c.target);
            ADD_FAILURE() << "accepted " << c.target.toStdString();
        } catch (const ToolFormatError &e) {
            EXPECT_EQ(e.message(), c.message) << c.target.toStdString();
        }
    }
    // 65,536 addresses is the most a range may hold.
    EXPECT_EQ(SubnetScanner::expandTarget(u"10.0.0.0-10.0.255.255"_s).size(), 65536);
}

}  // namespace
}  // namespace qo
