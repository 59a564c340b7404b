// The .conf reader: what a file the WireGuard tools write becomes, and the exact message for each file that
// cannot become a profile.
#include "utils/wireguard/wireguard_conf_parser.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

const QString kPrivate = QString::fromLatin1(QByteArray(32, '\x11').toBase64());
const QString kPublic = QString::fromLatin1(QByteArray(32, '\x22').toBase64());
const QString kShared = QString::fromLatin1(QByteArray(32, '\x33').toBase64());

QString conf(const QString &interfaceExtra, const QString &peerExtra) {
    return QStringLiteral("[Interface]\nPrivateKey = %1\n%2\n[Peer]\nPublicKey = %3\nEndpoint = vpn.example.org:51820\n%4\n")
        .arg(kPrivate, interfaceExtra, kPublic, peerExtra);
}

TEST(WireGuardConfParser, ReadsEveryFieldTheTransportUses) {
    const QString text = QStringLiteral(
                             "# exported by the tools\n"
                             "[Interface]\n"
                             "PrivateKey = %1\n"
                             "Address = 10.8.0.2/32, fd00::2/128\n"
                             "DNS = 10.8.0.1\n"
                             "MTU = 1280\n"
                             "ListenPort = 51820\n"
                             "PostUp = iptables -A FORWARD\n"
                             "\n"
                             "[Peer]\n"
                             "PublicKey = %2\n"
                             "PresharedKey = %3\n"
                             "AllowedIPs = 0.0.0.0/0, ::/0\n"
                             "Endpoint = vpn.example.org:51820\n"
                             "PersistentKeepalive = 25\n")
                             .arg(kPrivate, kPublic, kShared);
    const WireGuardConfImport result = WireGuardConfParser::parse(text);
    EXPECT_EQ(result.privateKey, kPrivate);
    const WireGuardProfile &p = result.profile;
    EXPECT_EQ(p.endpoint, QStringLiteral("vpn.example.org:51820"));
    EXPECT_EQ(p.peerPublicKey, kPublic);
    EXPECT_EQ(p.presharedKey, kShared);
    EXPECT_EQ(p.allowedIPs, (QStringList{QStringLiteral("0.0.0.0/0"), QStringLiteral("::/0")}));
    EXPECT_EQ(p.address, (QStringList{QStringLiteral("10.8.0.2/32"), QStringLiteral("fd00::2/128")}));
    EXPECT_EQ(p.dns, QStringList{QStringLiteral("10.8.0.1")});
    EXPECT_EQ(p.keepalive, 25);
    EXPECT_EQ(p.mtu, 1280);
}

TEST(WireGuardConfParser, CaseCommentsOrderAndRepeatedPeers) {
    // Saved by an editor that writes a byte-order mark and CR LF line ends.
    const QString text = QString(QChar(0xFEFF)) +
                         QStringLiteral(
                             "[ PEER ]\r\n"
                             "publickey = %2\r\n"
                             "ENDPOINT = first.example:1\r\n"
                             "AllowedIPs = 10.0.0.0/8\r\n"
                             "[interface]\r\n"
                             "privateKEY = %1 ; trailing comment\r\n"
                             "Address = 10.0.0.0/8,, ,\r\n"
                             "DNS = 1.1.1.1#a comment\r\n"
                             "[Peer]\r\n"
                             "Endpoint = second.example:2\r\n"
                             "AllowedIPs = 192.168.0.0/16\r\n"
                             "PersistentKeepalive = off\r\n"
                             "PresharedKey =\r\n")
                             .arg(kPrivate, kPublic);
    const WireGuardConfImport result = WireGuardConfParser::parse(text);
    EXPECT_EQ(result.privateKey, kPrivate);
    EXPECT_EQ(result.profile.peerPublicKey, kPublic);
    EXPECT_EQ(result.profile.endpoint, QStringLiteral("second.example:2"));
    EXPECT_EQ(result.profile.allowedIPs, QStringList{QStringLiteral("192.168.0.0/16")});
    EXPECT_EQ(result.profile.address, QStringList{QStringLiteral("10.0.0.0/8")});
    EXPECT_EQ(result.profile.dns, QStringList{QStringLiteral("1.1.1.1")});
    EXPECT_EQ(result.profile.keepalive, std::nullopt);
    EXPECT_EQ(result.profile.presharedKey, std::nullopt);
    EXPECT_EQ(result.profile.mtu, std::nullopt);
}

TEST(WireGuardConfParser, MissingListsAreEmptyAndOddNumbersAreNone) {
    const WireGuardConfImport result =
        WireGuardConfParser::parse(conf(QStringLiteral("MTU = 14x0"), QStringLiteral("PersistentKeepalive = -5")));
    EXPECT_TRUE(result.profile.allowedIPs.isEmpty());
    EXPECT_TRUE(result.profile.address.isEmpty());
    EXPECT_TRUE(result.profile.dns.isEmpty());
    EXPECT_EQ(result.profile.mtu, std::nullopt);
    EXPECT_EQ(result.profile.keepalive, std::nullopt);
}

TEST(WireGuardConfParser, RefusesWithTheExactMessage) {
    const QString noPadding = kPublic.left(43);
    const QString shortKey = QString::fromLatin1(QByteArray(16, '\x44').toBase64());
    const QString key31 = QString::fromLatin1(QByteArray(31, '\x55').toBase64());
    const struct {
        const char *name;
        QString text;
        QString message;
    } cases[] = {
        {"empty", QString(), QStringLiteral("El fichero .conf está vacío.")},
        {"blank", QStringLiteral(" \n\t\r\n "), QStringLiteral("El fichero .conf está vacío.")},
        {"only comments", QStringLiteral("# nothing\n; here\n"),
         QStringLiteral("Falta PrivateKey en la sección [Interface].")},
        {"no public key", QStringLiteral("[Interface]\nPrivateKey = %1\n[Peer]\nEndpoint = a:1\n").arg(kPrivate),
         QStringLiteral("Falta PublicKey en la sección [Peer].")},
        {"no endpoint", QStringLiteral("[Interface]\nPrivateKey = %1\n[Peer]\nPublicKey = %2\n").arg(kPrivate, kPublic),
         QStringLiteral("Falta Endpoint en la sección [Peer].")},
        {"keys before any section", QStringLiteral("PrivateKey = %1\n[Peer]\nPublicKey = %2\n").arg(kPrivate, kPublic),
         QStringLiteral("Falta PrivateKey en la sección [Interface].")},
        {"public key without padding",
         QStringLiteral("[Interface]\nPrivateKey = %1\n[Peer]\nPublicKey = %2\nEndpoint = a:1\n").arg(kPrivate, noPadding),
         QStringLiteral("PublicKey no es base64 válido.")},
        {"public key of 16 bytes",
         QStringLiteral("[Interface]\nPrivateKey = %1\n[Peer]\nPublicKey = %2\nEndpoint = a:1\n").arg(kPrivate, shortKey),
         QStringLiteral("PublicKey no tiene 32 bytes (tiene 16).")},
        {"private key of 31 bytes", QStringLiteral("[Interface]\nPrivateKey = %1\n").arg(key31),
         QStringLiteral("PrivateKey no tiene 32 bytes (tiene 31).")},
        {"private key not Base64", QStringLiteral("[Interface]\nPrivateKey = not*base64*at*all\n"),
         QStringLiteral("PrivateKey no es base64 válido.")},
        {"preshared key cut by a comment sign", conf(QString(), QStringLiteral("PresharedKey = abc#def")),
         QStringLiteral("PresharedKey no es base64 válido.")},
        {"preshared key of 16 bytes", conf(QString(), QStringLiteral("PresharedKey = ") + shortKey),
         QStringLiteral("PresharedKey no tiene 32 bytes (tiene 16).")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            WireGuardConfParser::parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const WireGuardConfException &e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.toString(), QStringLiteral("WireGuardConfException: ") + c.message);
        }
    }
}

}  // namespace
}  // namespace qo
