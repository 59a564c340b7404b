#include "models/records/ssh_connection.h"
#include "models/records/tunnel.h"
#include "models/records/wireguard_profile.h"

#include "models/records/record_cases.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::kAbsent;
using test::ReaderCase;

WireGuardProfile fullProfile() {
    WireGuardProfile p;
    p.endpoint = u"vpn.example:51820"_s;
    p.peerPublicKey = u"cGVlcg=="_s;
    p.allowedIPs = {u"10.0.0.0/8"_s, u"192.168.1.0/24"_s};
    p.address = {u"10.0.0.2/32"_s};
    p.dns = {u"10.0.0.1"_s};
    p.keepalive = 25;
    p.mtu = 1420;
    return p;
}

SSHConnection fullConnection() {
    SSHConnection c;
    c.id = u"c1"_s;
    c.name = u"web"_s;
    c.host = u"web.example"_s;
    c.port = 2222;
    c.username = u"deploy"_s;
    c.protocol = ConnectionProtocol::telnet;
    c.privateKeyId = u"k1"_s;
    c.useKey = true;
    c.keepAliveInterval = 15;
    c.lastUsed = DateTime::fromMicrosecondsSinceEpoch(1714557600123456, true);
    c.autoCommand = u"htop"_s;
    c.proxyJumpId = u"j1"_s;
    c.triggerWifiSsid = u"office"_s;
    c.httpProxyHost = u"proxy"_s;
    c.httpProxyPort = 3128;
    c.httpProxyUser = u"pu"_s;
    c.colorValue = 0xFF00FF00;
    c.inFleet = true;
    c.tmuxAutoAttach = true;
    c.journalCommands = true;
    c.tmuxSessionName = u"main"_s;
    c.group = u"prod"_s;
    c.wireguardProfileId = u"w1"_s;
    c.wireguardProfile = fullProfile();
    return c;
}

TEST(ConnectionRecordTest, RoundTripsWithTheKeyOrderAndWithoutPasswords) {
    SSHConnection c = fullConnection();
    c.password = u"pw"_s;
    c.httpProxyPassword = u"ppw"_s;
    const BoxMap map = c.toMap();
    EXPECT_EQ(test::keysOf(map),
              test::split("id,name,host,port,username,protocol,privateKeyId,useKey,keepAliveInterval,lastUsed,"
                          "autoCommand,proxyJumpId,triggerWifiSsid,httpProxyHost,httpProxyPort,httpProxyUser,"
                          "colorValue,inFleet,tmuxAutoAttach,journalCommands,tmuxSessionName,wireguardProfileId,"
                          "wireguardProfile,group"));
    EXPECT_EQ(test::at(map, "lastUsed"), BoxValue(u"2024-05-01T10:00:00.123456Z"_s));
    EXPECT_EQ(test::at(map, "protocol"), BoxValue(u"telnet"_s));
    SSHConnection expected = fullConnection();
    EXPECT_EQ(SSHConnection::fromMap(map), expected);

    // None is written as null, not left out.
    SSHConnection minimal{.id = u"c2"_s, .name = u"n"_s, .host = u"h"_s, .username = u"u"_s};
    const BoxMap minimalMap = minimal.toMap();
    EXPECT_EQ(minimalMap.size(), 24);
    EXPECT_TRUE(test::at(minimalMap, "lastUsed").isNull());
    EXPECT_TRUE(test::at(minimalMap, "wireguardProfile").isNull());
    EXPECT_EQ(SSHConnection::fromMap(minimalMap), minimal);
}

TEST(ConnectionRecordTest, ReadsEachKeyStrictlyOrLeniently) {
    const BoxMap base = fullConnection().toMap();
    using C = SSHConnection;
    test::runReaderCases<C>(base, {
        {"id missing", "id", kAbsent, {}},
        {"id number", "id", 5, {}},
        {"name null", "name", nullptr, {}},
        {"host missing", "host", kAbsent, {}},
        {"username number", "username", 1, {}},
        {"port absent", "port", kAbsent, [](const C &c) { return c.port == 22; }},
        {"port null", "port", nullptr, [](const C &c) { return c.port == 22; }},
        {"port text", "port", "22", {}},
        {"port double", "port", 22.0, {}},
        {"protocol unknown name", "protocol", "mosh", [](const C &c) { return c.protocol == ConnectionProtocol::ssh; }},
        {"protocol absent", "protocol", kAbsent, [](const C &c) { return c.protocol == ConnectionProtocol::ssh; }},
        {"protocol number", "protocol", 1, {}},
        {"privateKeyId number", "privateKeyId", 3, {}},
        {"privateKeyId null", "privateKeyId", nullptr, [](const C &c) { return !c.privateKeyId; }},
        {"useKey text", "useKey", "true", {}},
        {"useKey absent", "useKey", kAbsent, [](const C &c) { return !c.useKey; }},
        {"keepAliveInterval null", "keepAliveInterval", nullptr, [](const C &c) { return c.keepAliveInterval == 30; }},
        {"keepAliveInterval text", "keepAliveInterval", "30", {}},
        {"lastUsed null", "lastUsed", nullptr, [](const C &c) { return !c.lastUsed; }},
        {"lastUsed not ISO", "lastUsed", "yesterday", {}},
        {"lastUsed offset", "lastUsed", "2024-05-01T12:00:00+02:00",
         [](const C &c) { return c.lastUsed->toIsoString() == u"2024-05-01T10:00:00.000Z"_s; }},
        {"autoCommand bool", "autoCommand", true, {}},
        {"proxyJumpId number", "proxyJumpId", 1, {}},
        {"triggerWifiSsid number", "triggerWifiSsid", 1, {}},
        {"httpProxyHost number", "httpProxyHost", 1, {}},
        {"httpProxyPort text", "httpProxyPort", "3128", {}},
        {"httpProxyUser number", "httpProxyUser", 1, {}},
        {"colorValue text", "colorValue", "red", [](const C &c) { return !c.colorValue; }},
        {"inFleet text", "inFleet", "yes", [](const C &c) { return !c.inFleet; }},
        {"tmuxAutoAttach number", "tmuxAutoAttach", 1, [](const C &c) { return !c.tmuxAutoAttach; }},
        {"journalCommands null", "journalCommands", nullptr, [](const C &c) { return !c.journalCommands; }},
        {"tmuxSessionName number", "tmuxSessionName", 7, [](const C &c) { return !c.tmuxSessionName; }},
        {"group padded", "group", "  prod  ", [](const C &c) { return c.group == u"prod"_s; }},
        {"group blanks", "group", "   ", [](const C &c) { return !c.group; }},
        {"group number", "group", 4, [](const C &c) { return !c.group; }},
        {"wireguardProfileId number", "wireguardProfileId", 4, [](const C &c) { return !c.wireguardProfileId; }},
        {"wireguardProfile text", "wireguardProfile", "inline", [](const C &c) { return !c.wireguardProfile; }},
    });
}

TEST(ConnectionRecordTest, CopiesWithChanges) {
    SSHConnection c = fullConnection();
    c.password = u"pw"_s;
    const SSHConnection same = c.copyWith({.privateKeyId = std::nullopt});
    EXPECT_EQ(same, c);
    const SSHConnection changed = c.copyWith({.privateKeyId = u"k2"_s, .useKey = false, .wireguardProfileId = u"w2"_s});
    EXPECT_EQ(changed.privateKeyId, u"k2"_s);
    EXPECT_FALSE(changed.useKey);
    EXPECT_EQ(changed.wireguardProfileId, u"w2"_s);
    EXPECT_EQ(changed.password, u"pw"_s);
    const SSHConnection cleared = c.copyWith({.clearWireguardProfile = true});
    EXPECT_FALSE(cleared.wireguardProfile);
    EXPECT_EQ(cleared.wireguardProfileId, u"w1"_s);
}

TEST(ConnectionRecordTest, RecognisesTheOwnMachine) {
    const struct {
        const char *id;
        ConnectionProtocol protocol;
        bool local;
    } cases[] = {
        {"local-windows", ConnectionProtocol::ssh, true},
        {"local-mac", ConnectionProtocol::ssh, true},
        {"local-android", ConnectionProtocol::telnet, true},
        {"c1", ConnectionProtocol::local, true},
        {"c1", ConnectionProtocol::ssh, false},
        {"Local-Mac", ConnectionProtocol::ssh, false},
    };
    for (const auto &c : cases) {
        SSHConnection conn{.id = QString::fromUtf8(c.id), .name = u"n"_s, .host = u"h"_s, .username = u"u"_s,
                           .protocol = c.protocol};
        EXPECT_EQ(isLocalMachineConnection(conn), c.local) << c.id;
    }
    EXPECT_FALSE(isLocalMachineId(std::nullopt));

    SSHConnection mac{.id = u"local-mac"_s, .name = u"Mac"_s, .host = u"127.0.0.1"_s, .port = 22, .username = u"me"_s};
    EXPECT_TRUE(isDirectLocalMacLoopback(mac));
    mac.httpProxyHost = u""_s;
    EXPECT_TRUE(isDirectLocalMacLoopback(mac));
    SSHConnection viaJump = mac;
    viaJump.proxyJumpId = u"j"_s;
    SSHConnection otherPort = mac;
    otherPort.port = 2222;
    SSHConnection withProfile = mac;
    withProfile.wireguardProfileId = u"w"_s;
    for (const auto &c : {viaJump, otherPort, withProfile}) EXPECT_FALSE(isDirectLocalMacLoopback(c));
}

TEST(TunnelRecordTest, RoundTripsAndReadsKeys) {
    const Tunnel t{u"t1"_s, u"db"_s, TunnelType::remote, 8080, u"localhost"_s, 80, u"c1"_s};
    const BoxMap map = t.toMap();
    EXPECT_EQ(test::keysOf(map), test::split("id,name,type,localPort,remoteHost,remotePort,connectionId"));
    EXPECT_EQ(Tunnel::fromMap(map), t);
    test::runReaderCases<Tunnel>(map, {
        {"type remote", "type", "remote", [](const Tunnel &x) { return x.type == TunnelType::remote; }},
        {"type absent", "type", kAbsent, [](const Tunnel &x) { return x.type == TunnelType::local; }},
        {"type unknown", "type", "sideways", [](const Tunnel &x) { return x.type == TunnelType::local; }},
        {"type number", "type", 2, {}},
        {"localPort text", "localPort", "8080", {}},
        {"localPort absent", "localPort", kAbsent, {}},
        {"remoteHost null", "remoteHost", nullptr, [](const Tunnel &x) { return !x.remoteHost; }},
        {"remotePort text", "remotePort", "80", {}},
        {"connectionId missing", "connectionId", kAbsent, {}},
        {"name number", "name", 1, {}},
    });
}

TEST(WireGuardRecordTest, RoundTripsWithoutThePresharedKey) {
    WireGuardProfile p = fullProfile();
    p.presharedKey = u"psk"_s;
    const WireGuardProfileEntity e{u"w1"_s, u"office"_s, p};
    const BoxMap map = e.toMap();
    EXPECT_EQ(test::keysOf(map), test::split("id,name,profile"));
    EXPECT_EQ(test::keysOf(test::at(map, "profile").toMap()),
              test::split("endpoint,peerPublicKey,allowedIPs,address,dns,keepalive,mtu"));
    EXPECT_EQ(WireGuardProfileEntity::fromMap(map), (WireGuardProfileEntity{u"w1"_s, u"office"_s, fullProfile()}));
    EXPECT_FALSE(p.toString().contains(u"psk"_s));
    EXPECT_FALSE(p.toString().contains(u"cGVlcg"_s));
    EXPECT_EQ(e.toString(), u"WireGuardProfileEntity(id: w1, name: office)"_s);
    EXPECT_EQ(e.copyWith(u"home"_s), (WireGuardProfileEntity{u"w1"_s, u"home"_s, p}));
}

TEST(WireGuardRecordTest, ReadsProfileKeys) {
    const BoxMap base = fullProfile().toMap();
    using P = WireGuardProfile;
    test::runReaderCases<P>(base, {
        {"endpoint null", "endpoint", nullptr, [](const P &p) { return p.endpoint.isEmpty(); }},
        {"endpoint number", "endpoint", 5, {}},
        {"peerPublicKey absent", "peerPublicKey", kAbsent, [](const P &p) { return p.peerPublicKey.isEmpty(); }},
        {"peerPublicKey bool", "peerPublicKey", true, {}},
        {"allowedIPs mixed", "allowedIPs", BoxValue(QList<BoxValue>{u"10.0.0.0/8"_s, 5, u"::/0"_s}),
         [](const P &p) { return p.allowedIPs == QStringList{u"10.0.0.0/8"_s, u"::/0"_s}; }},
        {"address text", "address", "10.0.0.2", [](const P &p) { return p.address.isEmpty(); }},
        {"dns absent", "dns", kAbsent, [](const P &p) { return p.dns.isEmpty(); }},
        {"mtu text", "mtu", "1420", [](const P &p) { return !p.mtu; }},
        {"keepalive double", "keepalive", 2.5, [](const P &p) { return !p.keepalive; }},
        {"old presharedKey", "presharedKey", "psk", [](const P &p) { return p.presharedKey == u"psk"_s; }},
        {"presharedKey number", "presharedKey", 1, [](const P &p) { return !p.presharedKey; }},
    });
    using E = WireGuardProfileEntity;
    test::runReaderCases<E>(E{u"w1"_s, u"n"_s, fullProfile()}.toMap(), {
        {"profile absent", "profile", kAbsent, [](const E &e) { return e.profile == WireGuardProfile(); }},
        {"id absent", "id", kAbsent, [](const E &e) { return e.id.isEmpty(); }},
        {"name number", "name", 3, [](const E &e) { return e.name.isEmpty(); }},
    });
}

TEST(WireGuardRecordTest, ComparesListsInOrder) {
    WireGuardProfile a = fullProfile();
    WireGuardProfile b = a;
    std::swap(b.allowedIPs[0], b.allowedIPs[1]);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, fullProfile());
    EXPECT_EQ(qHash(a), qHash(fullProfile()));
}

}  // namespace
}  // namespace qo
