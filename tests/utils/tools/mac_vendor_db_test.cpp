#include "utils/tools/mac_vendor_db.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;

TEST(MacVendorDbTest, KeepsOnlyWellFormedBlocksFromTheTsv) {
    const MacVendorDb db = MacVendorDb::fromTsv(
        u"# comment\n"
        "\n"
        "001b63\tApple, Inc.\n"      // lower case prefix: stored upper-cased
        "00 1b 64\tBlanks Inside\n"  // blanks inside the prefix: ignored
        "  70B3D5F2F \t  TELEPLATFORMS  \n"
        "741AE09\tPrivate\n"
        "00005\tFive Digits\n"
        "0000000A\tEight Digits\n"
        "00000G\tNot Hex\n"
        "AABBCC\t   \n"  // empty vendor
        "no tab here\n"
        "112233\tFirst\n"
        "112233\tSecond\n"_s);
    EXPECT_EQ(db.size(), 4);
    EXPECT_EQ(db.prefixes().value(u"001B63"_s), u"Apple, Inc."_s);
    EXPECT_EQ(db.prefixes().value(u"70B3D5F2F"_s), u"TELEPLATFORMS"_s);
    EXPECT_EQ(db.prefixes().value(u"741AE09"_s), u"Private"_s);
    EXPECT_EQ(db.prefixes().value(u"112233"_s), u"Second"_s);
    EXPECT_FALSE(db.prefixes().contains(u"001B64"_s));
}

TEST(MacVendorDbTest, TheMostSpecificBlockWins) {
    const MacVendorDb db = MacVendorDb::fromTsv(u"001B63\tParent\n001B63A\tChild 28\n001B63BCD\tChild 36\n"_s);
    const struct {
        QString address;
        std::optional<MacVendorMatch> expected;
    } cases[] = {
        {u"00:1B:63:A1:22:33"_s, MacVendorMatch{u"001B63A"_s, u"Child 28"_s}},
        {u"00:1B:63:B1:22:33"_s, MacVendorMatch{u"001B63"_s, u"Parent"_s}},
        {u"00-1b-63-bc-d2-33"_s, MacVendorMatch{u"001B63BCD"_s, u"Child 36"_s}},
        // Half an address is enough; five digits are not.
        {u"00:1b:63"_s, MacVendorMatch{u"001B63"_s, u"Parent"_s}},
        {u"00:1b:6"_s, std::nullopt},
        {u"00:1C:63:00:00:00"_s, std::nullopt},
        {u"00:1B:63:G0"_s, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(db.match(c.address), c.expected) << c.address.toStdString();
}

TEST(MacVendorDbTest, AddressRules) {
    EXPECT_EQ(MacVendorDb::hexDigits(u" 00-1b-63 aa.bb cc "_s), u"001B63AABBCC"_s);
    EXPECT_EQ(MacVendorDb::hexDigits(u"00:1b:6G"_s), QString());
    EXPECT_EQ(MacVendorDb::hexDigits(u"00\t1b63"_s), QString());

    const struct {
        QString text;
        bool macLike;
        std::optional<QString> formatted;
        bool multicast;
        bool local;
    } cases[] = {
        {u"01:00:5E:00:00:01"_s, true, u"01:00:5E:00:00:01"_s, true, false},
        {u"02:00:00:00:00:01"_s, true, u"02:00:00:00:00:01"_s, false, true},
        {u"03:00:00:00:00:01"_s, true, u"03:00:00:00:00:01"_s, true, true},
        {u"00:1B:63"_s, true, std::nullopt, false, false},
        {u"001b63aabbcc"_s, true, u"00:1B:63:AA:BB:CC"_s, false, false},
        {u"00:1B:6"_s, false, std::nullopt, false, false},
        {u"00:1B:63:AA:BB:CC:DD"_s, false, std::nullopt, false, false},
        {u"hello"_s, false, std::nullopt, false, false},
        {u"1"_s, false, std::nullopt, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MacVendorDb::isMacLike(c.text), c.macLike) << c.text.toStdString();
        EXPECT_EQ(MacVendorDb::formatMac(c.text), c.formatted) << c.text.toStdString();
        EXPECT_EQ(MacVendorDb::isMulticast(c.text), c.multicast) << c.text.toStdString();
        EXPECT_EQ(MacVendorDb::isLocallyAdministered(c.text), c.local) << c.text.toStdString();
    }
}

}  // namespace
}  // namespace qo
