#include "services/wireguard/wg_uapi.h"
#include "services/wireguard/wg_bindings.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

const QString kPrivate = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
const QString kPrivateHex = QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QString kPeer = QStringLiteral("//////////////////////////////////////////8=");
const QString kPeerHex = QString(64, QLatin1Char('f'));
const QString kPreshared = QStringLiteral("ERERERERERERERERERERERERERERERERERERERERERE=");

QString errorOf(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const WireGuardError &e) {
        return e.text();
    }
    return QStringLiteral("<no error>");
}

TEST(WireGuardUapiTest, AMinimalProfileGivesExactlySevenLines) {
    WireGuardProfile p;
    p.peerPublicKey = kPeer;
    p.allowedIPs = {QStringLiteral("  0.0.0.0/0 "), QStringLiteral("   ")};
    p.address = {QStringLiteral("10.0.0.2/32")};
    p.dns = {QStringLiteral("1.1.1.1")};
    EXPECT_EQ(buildWireGuardUapi(p, kPrivate), QStringLiteral("private_key=") + kPrivateHex +
                                                   QStringLiteral("\npublic_key=") + kPeerHex +
                                                   QStringLiteral("\nallowed_ip=0.0.0.0/0\n"
                                                                  "local_ip=10.0.0.2\n"
                                                                  "dns=1.1.1.1\n"
                                                                  "mtu=1420\n"
                                                                  "log_level=error\n"));
}

TEST(WireGuardUapiTest, EveryFieldInItsOrder) {
    WireGuardProfile p;
    p.endpoint = QStringLiteral("  vpn.example.com:51820 ");
    p.peerPublicKey = kPeer;
    p.allowedIPs = {QStringLiteral("10.0.0.0/8"), QStringLiteral("fd00::/64")};
    p.address = {QStringLiteral(" 10.0.0.2 / 24"), QStringLiteral("/32"), QStringLiteral("fd00::2/64")};
    p.dns = {QStringLiteral("10.0.0.1/32"), QString()};
    p.keepalive = 25;
    p.presharedKey = QStringLiteral(" ") + kPreshared + QStringLiteral(" ");
    p.mtu = 1280;
    EXPECT_EQ(buildWireGuardUapi(p, QStringLiteral("\t") + kPrivate + QStringLiteral("\n")),
              QStringLiteral("private_key=") + kPrivateHex + QStringLiteral("\npublic_key=") + kPeerHex +
                  QStringLiteral("\npreshared_key=") + QString(64, QLatin1Char('1')) +
                  QStringLiteral("\nendpoint=vpn.example.com:51820\n"
                                 "allowed_ip=10.0.0.0/8\n"
                                 "allowed_ip=fd00::/64\n"
                                 "persistent_keepalive_interval=25\n"
                                 "local_ip=10.0.0.2\n"
                                 "local_ip=fd00::2\n"
                                 "dns=10.0.0.1\n"
                                 "mtu=1280\n"
                                 "log_level=error\n"));
}

TEST(WireGuardUapiTest, OptionalLinesAppearOnlyWhenSet) {
    const struct {
        std::optional<int> keepalive;
        std::optional<QString> preshared;
        bool keepaliveLine;
        bool presharedLine;
    } cases[] = {
        {0, std::nullopt, false, false},
        {-5, QStringLiteral("   "), false, false},
        {25, QStringLiteral(""), true, false},
        {std::nullopt, kPreshared, false, true},
    };
    for (const auto &c : cases) {
        WireGuardProfile p;
        p.peerPublicKey = kPeer;
        p.keepalive = c.keepalive;
        p.presharedKey = c.preshared;
        const QString text = buildWireGuardUapi(p, kPrivate);
        EXPECT_EQ(text.contains(QLatin1String("persistent_keepalive_interval=")), c.keepaliveLine)
            << text.toStdString();
        EXPECT_EQ(text.contains(QLatin1String("preshared_key=")), c.presharedLine) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("endpoint="))) << "an empty endpoint is left out";
    }
}

TEST(WireGuardUapiTest, KeysMustBeBase64OfExactly32Bytes) {
    EXPECT_EQ(wgBase64KeyToHex(kPrivate), kPrivateHex);
    EXPECT_EQ(wgBase64KeyToHex(QStringLiteral("__________________________________________8=")), kPeerHex);
    EXPECT_EQ(errorOf([] { wgBase64KeyToHex(QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==")); }),
              QStringLiteral("Invalid argument (base64Key.length): una clave WireGuard son 32 bytes: 31"));
    EXPECT_EQ(errorOf([] { wgBase64KeyToHex(QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g")); }),
              QStringLiteral("Invalid argument (base64Key.length): una clave WireGuard son 32 bytes: 33"));
    EXPECT_EQ(errorOf([] { wgBase64KeyToHex(QStringLiteral("not*base64!")); }),
              QStringLiteral("Invalid argument (base64Key): no es Base64 válido"));
    // A bad peer key fails the whole text, so nothing half-made reaches the shim.
    WireGuardProfile p;
    p.peerPublicKey = QStringLiteral("AAAA");
    EXPECT_EQ(errorOf([&] { buildWireGuardUapi(p, kPrivate); }),
              QStringLiteral("Invalid argument (base64Key.length): una clave WireGuard son 32 bytes: 3"));
}

}  // namespace
}  // namespace qo
