#include "services/network_tools/wake_on_lan.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

const QByteArray kBytes = QByteArray::fromHex("aabbccddeeff");

TEST(WakeOnLanTest, ReadsEveryCommonNotationIntoTheSameBytes) {
    for (const QString &text : {u"AA:BB:CC:DD:EE:FF"_s, u"aa-bb-cc-dd-ee-ff"_s, u"AABB.CCDD.EEFF"_s, u"aabbccddeeff"_s,
                                u" aa bb cc dd ee ff "_s}) {
        EXPECT_EQ(WakeOnLan::parseMac(text), kBytes) << text.toStdString();
    }
    EXPECT_EQ(WakeOnLan::formatMac(WakeOnLan::parseMac(u"0a-1b-2c-3d-4e-5f"_s)), u"0A:1B:2C:3D:4E:5F"_s);
}

TEST(WakeOnLanTest, RefusesBadMacsWithTheirMessages) {
    const struct {
        QString text;
        QString message;
    } cases[] = {
        {u"11:22:33:44:55"_s, u"MAC address must be 12 hex digits (got 10 from \"11:22:33:44:55\")"_s},
        {u"AABB.CCDD.EE"_s, u"MAC address must be 12 hex digits (got 10 from \"AABB.CCDD.EE\")"_s},
        {u""_s, u"MAC address must be 12 hex digits (got 0 from \"\")"_s},
        {u"AA:BB:CC:DD:EE:GG"_s, u"Invalid hex pair \"GG\" in MAC \"AA:BB:CC:DD:EE:GG\""_s},
        {u"+A:BB:CC:DD:EE:FF"_s, u"Invalid hex pair \"+A\" in MAC \"+A:BB:CC:DD:EE:FF\""_s},
    };
    for (const auto &c : cases) {
        try {
            WakeOnLan::parseMac(c.text);
            ADD_FAILURE() << "accepted " << c.text.toStdString();
        } catch (const ToolFormatError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(WakeOnLanTest, BuildsTheMagicPacketAndRefusesOtherLengths) {
    const QByteArray packet = WakeOnLan::buildMagicPacket(kBytes);
    ASSERT_EQ(packet.size(), 102);
    EXPECT_EQ(packet.left(6), QByteArray(6, char(0xFF)));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(packet.mid(6 + 6 * i, 6), kBytes) << i;

    for (const QByteArray &bad : {QByteArray(5, 'a'), QByteArray(7, 'a')}) {
        try {
            WakeOnLan::buildMagicPacket(bad);
            ADD_FAILURE();
        } catch (const ToolArgumentError &e) {
            EXPECT_EQ(e.message(), u"MAC must be %1 bytes (got %2)"_s.arg(6).arg(bad.size()));
        }
        EXPECT_THROW(WakeOnLan::formatMac(bad), ToolArgumentError);
    }
}

TEST(WakeOnLanTest, AShortSendIsAFailureNamingWhatWasSent) {
    try {
        WakeOnLan::requireWholePacketSent(60, u"192.168.1.255"_s, 9);
        ADD_FAILURE();
    } catch (const ToolSocketError &e) {
        EXPECT_EQ(e.message(), u"Sent only 60 of 102 bytes to 192.168.1.255:9"_s);
    }
    EXPECT_NO_THROW(WakeOnLan::requireWholePacketSent(102, u"192.168.1.255"_s, 9));
}

TEST(WakeOnLanTest, SendsOneDatagramThatAListenerReceives) {
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 0));
    const qint64 sent = runTask(WakeOnLan::send(u"127.0.0.1"_s, u"aa-bb-cc-dd-ee-ff"_s, listener.localPort()));
    EXPECT_EQ(sent, 102);
    ASSERT_TRUE(test::waitUntil([&] { return listener.hasPendingDatagrams(); }));
    const QNetworkDatagram datagram = listener.receiveDatagram();
    EXPECT_EQ(datagram.data(), WakeOnLan::buildMagicPacket(kBytes));
    EXPECT_FALSE(listener.hasPendingDatagrams());
}

TEST(WakeOnLanTest, RefusesBadInputBeforeSendingAnything) {
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 0));
    // 70000 would wrap to 4464 in a 16-bit port.
    for (qint64 port : {qint64(0), qint64(-1), qint64(65536), qint64(70000)}) {
        try {
            runTask(WakeOnLan::send(u"127.0.0.1"_s, u"aa-bb-cc-dd-ee-ff"_s, port));
            ADD_FAILURE() << port;
        } catch (const ToolSocketError &e) {
            EXPECT_EQ(e.message(), u"Port must be 1-65535 (got %1)"_s.arg(port));
        }
    }
    EXPECT_THROW(runTask(WakeOnLan::send(u"127.0.0.1"_s, u"11:22:33:44:55"_s, listener.localPort())), ToolFormatError);
    try {
        runTask(WakeOnLan::send(u"my-router.lan"_s, u"aa-bb-cc-dd-ee-ff"_s, listener.localPort()));
        ADD_FAILURE();
    } catch (const ToolSocketError &e) {
        EXPECT_EQ(e.message(), u"Not a literal IPv4 address: \"my-router.lan\""_s);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(listener.hasPendingDatagrams());
}

}  // namespace
}  // namespace qo
