#include "utils/tools/subnet_calc.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;

QString formatErrorOf(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const ToolFormatError &e) {
        return e.message();
    }
    return u"<no error>"_s;
}

TEST(SubnetCalcTest, DerivesEveryFigureOfTheExampleBlock) {
    const SubnetInfo info = SubnetCalc::parse(u"192.168.1.130/27"_s);
    EXPECT_EQ(info.network, u"192.168.1.128"_s);
    EXPECT_EQ(info.broadcast, u"192.168.1.159"_s);
    EXPECT_EQ(info.mask, u"255.255.255.224"_s);
    EXPECT_EQ(info.wildcard, u"0.0.0.31"_s);
    EXPECT_EQ(info.firstUsable, u"192.168.1.129"_s);
    EXPECT_EQ(info.lastUsable, u"192.168.1.158"_s);
    EXPECT_EQ(info.usableHosts, 30);
    EXPECT_EQ(info.totalAddresses, 32);
    EXPECT_EQ(info.cidr, u"192.168.1.128/27"_s);
    EXPECT_EQ(info.ipBinary, u"11000000.10101000.00000001.10000010"_s);
    EXPECT_EQ(info.networkBinary, u"11000000.10101000.00000001.10000000"_s);
    EXPECT_EQ(info.maskBinary, u"11111111.11111111.11111111.11100000"_s);
    EXPECT_EQ(info.ipClass, u"C"_s);
    EXPECT_TRUE(info.isPrivate);
    EXPECT_TRUE(info.hasNetworkAndBroadcast);
}

TEST(SubnetCalcTest, ReadsMasksBlanksAndTheEdgePrefixes) {
    const struct {
        QString input;
        QString cidr;
        qint64 usable;
        qint64 total;
        QString first;
        QString last;
        bool reserved;
    } cases[] = {
        {u"10.0.0.5/255.255.255.0"_s, u"10.0.0.0/24"_s, 254, 256, u"10.0.0.1"_s, u"10.0.0.254"_s, true},
        {u"  10.0.0.5 / 24  "_s, u"10.0.0.0/24"_s, 254, 256, u"10.0.0.1"_s, u"10.0.0.254"_s, true},
        // No "/" is a /32: one address, no reservation.
        {u"8.8.8.8"_s, u"8.8.8.8/32"_s, 1, 1, u"8.8.8.8"_s, u"8.8.8.8"_s, false},
        {u"10.0.0.7/31"_s, u"10.0.0.6/31"_s, 2, 2, u"10.0.0.6"_s, u"10.0.0.7"_s, false},
        {u"10.0.0.7/30"_s, u"10.0.0.4/30"_s, 2, 4, u"10.0.0.5"_s, u"10.0.0.6"_s, true},
        {u"1.2.3.4/0"_s, u"0.0.0.0/0"_s, 4294967294LL, 4294967296LL, u"0.0.0.1"_s, u"255.255.255.254"_s, true},
        {u"1.2.3.4/0.0.0.0"_s, u"0.0.0.0/0"_s, 4294967294LL, 4294967296LL, u"0.0.0.1"_s, u"255.255.255.254"_s, true},
        {u"1.2.3.4/255.255.255.255"_s, u"1.2.3.4/32"_s, 1, 1, u"1.2.3.4"_s, u"1.2.3.4"_s, false},
    };
    for (const auto &c : cases) {
        const SubnetInfo info = SubnetCalc::parse(c.input);
        EXPECT_EQ(info.cidr, c.cidr) << c.input.toStdString();
        EXPECT_EQ(info.usableHosts, c.usable) << c.input.toStdString();
        EXPECT_EQ(info.totalAddresses, c.total) << c.input.toStdString();
        EXPECT_EQ(info.firstUsable, c.first) << c.input.toStdString();
        EXPECT_EQ(info.lastUsable, c.last) << c.input.toStdString();
        EXPECT_EQ(info.hasNetworkAndBroadcast, c.reserved) << c.input.toStdString();
    }
}

TEST(SubnetCalcTest, ClassAndScopeComeFromTheEnteredAddress) {
    const struct {
        QString input;
        QString ipClass;
        bool isPrivate;
    } cases[] = {
        {u"10.200.0.1/8"_s, u"A"_s, true},
        {u"127.0.0.1"_s, u"A"_s, false},
        {u"172.31.255.255"_s, u"B"_s, true},
        {u"172.32.0.1"_s, u"B"_s, false},
        {u"172.15.0.1"_s, u"B"_s, false},
        {u"169.254.1.1"_s, u"B"_s, false},
        {u"192.168.0.1"_s, u"C"_s, true},
        {u"192.169.0.1"_s, u"C"_s, false},
        {u"224.0.0.1"_s, u"D"_s, false},
        {u"240.0.0.1"_s, u"E"_s, false},
        // The block's network (172.0.0.0) is public, the entered address is not.
        {u"172.16.0.1/8"_s, u"B"_s, true},
    };
    for (const auto &c : cases) {
        const SubnetInfo info = SubnetCalc::parse(c.input);
        EXPECT_EQ(info.ipClass, c.ipClass) << c.input.toStdString();
        EXPECT_EQ(info.isPrivate, c.isPrivate) << c.input.toStdString();
    }
}

TEST(SubnetCalcTest, RefusesBadTextWithSpanishMessagesQuotingTheTextAsReceived) {
    const struct {
        QString input;
        QString message;
    } cases[] = {
        {u"   "_s, u"Entrada vacía"_s},
        {u" 10.0.0.1/24/8 "_s, u"Sobra un \"/\" en \" 10.0.0.1/24/8 \""_s},
        // ipToInt gets the trimmed address part.
        {u" 10.0.0/24"_s, u"No es una IPv4: \"10.0.0\""_s},
        {u"10..0.1"_s, u"Octeto inválido en \"10..0.1\""_s},
        {u"10.0.0.1234"_s, u"Octeto inválido en \"10.0.0.1234\""_s},
        {u"10.00.0.1"_s, u"Octeto con cero a la izquierda en \"10.00.0.1\""_s},
        {u"10.010.0.1"_s, u"Octeto con cero a la izquierda en \"10.010.0.1\""_s},
        {u"10. 0.0.1"_s, u"Octeto no numérico en \"10. 0.0.1\""_s},
        {u"10.0.0.x"_s, u"Octeto no numérico en \"10.0.0.x\""_s},
        {u"10.0.0.256"_s, u"Octeto fuera de rango en \"10.0.0.256\""_s},
        {u"10.0.0.1/33"_s, u"Prefijo inválido: \"/33\""_s},
        {u"10.0.0.1/"_s, u"Prefijo inválido: \"/\""_s},
        {u"10.0.0.1/-1"_s, u"Prefijo inválido: \"/-1\""_s},
        {u"10.0.0.1/255.255.0.255"_s, u"Máscara no contigua: \"255.255.0.255\""_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatErrorOf([&] { SubnetCalc::parse(c.input); }), c.message) << c.input.toStdString();
        EXPECT_FALSE(SubnetCalc::tryParse(c.input).has_value()) << c.input.toStdString();
    }
    // A lone zero is an octet like any other.
    EXPECT_EQ(SubnetCalc::ipToInt(u"0.0.0.0"_s), 0u);
    EXPECT_EQ(SubnetCalc::prefixFromMask(u"255.255.255.255"_s), 32);
    EXPECT_EQ(SubnetCalc::prefixFromMask(u"0.0.0.0"_s), 0);
}

TEST(SubnetCalcTest, CoversARangeWithTheFewestBlocks) {
    const struct {
        QString start;
        QString end;
        QStringList blocks;
    } cases[] = {
        {u"192.168.1.10"_s,
         u"192.168.1.20"_s,
         {u"192.168.1.10/31"_s, u"192.168.1.12/30"_s, u"192.168.1.16/30"_s, u"192.168.1.20/32"_s}},
        {u"0.0.0.0"_s, u"255.255.255.255"_s, {u"0.0.0.0/0"_s}},
        {u"10.0.0.0"_s, u"10.0.0.255"_s, {u"10.0.0.0/24"_s}},
        {u"10.1.2.3"_s, u"10.1.2.3"_s, {u"10.1.2.3/32"_s}},
        // The last block ends on 255.255.255.255: the loop must stop there, not wrap to 0.0.0.0.
        {u"255.255.255.254"_s, u"255.255.255.255"_s, {u"255.255.255.254/31"_s}},
        {u"255.255.255.253"_s, u"255.255.255.255"_s, {u"255.255.255.253/32"_s, u"255.255.255.254/31"_s}},
        {u"128.0.0.0"_s, u"255.255.255.255"_s, {u"128.0.0.0/1"_s}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SubnetCalc::rangeToCidrs(c.start, c.end), c.blocks) << c.start.toStdString();
    }
    EXPECT_EQ(formatErrorOf([] { SubnetCalc::rangeToCidrs(u"10.0.0.9"_s, u"10.0.0.1"_s); }),
              u"El inicio (10.0.0.9) va después del fin (10.0.0.1)"_s);
    EXPECT_EQ(formatErrorOf([] { SubnetCalc::rangeToCidrs(u"10.0.0"_s, u"10.0.0.1"_s); }),
              u"No es una IPv4: \"10.0.0\""_s);
}

}  // namespace
}  // namespace qo
