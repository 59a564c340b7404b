#include "models/records/ssh_connection.h"

namespace qo {

using namespace Qt::StringLiterals;

std::optional<QString> SSHConnection::normalizeGroup(const std::optional<QString> &group) {
    if (!group) return std::nullopt;
    const QString trimmed = group->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

SSHConnection SSHConnection::fromMap(const RecordMap &map) {
    SSHConnection c;
    c.id = rec::requireText(map, "id"_L1);
    c.name = rec::requireText(map, "name"_L1);
    c.host = rec::requireText(map, "host"_L1);
    c.port = rec::intOrNull(map, "port"_L1).value_or(22);
    c.username = rec::requireText(map, "username"_L1);
    const QString protocol = rec::textOrNull(map, "protocol"_L1).value_or(u"ssh"_s);
    c.protocol = enumFromName<ConnectionProtocol>(protocol).value_or(ConnectionProtocol::ssh);
    c.privateKeyId = rec::textOrNull(map, "privateKeyId"_L1);
    c.useKey = rec::boolOrNull(map, "useKey"_L1).value_or(false);
    c.keepAliveInterval = rec::intOrNull(map, "keepAliveInterval"_L1).value_or(30);
    c.lastUsed = rec::dateOrNull(map, "lastUsed"_L1);
    c.autoCommand = rec::textOrNull(map, "autoCommand"_L1);
    c.proxyJumpId = rec::textOrNull(map, "proxyJumpId"_L1);
    c.triggerWifiSsid = rec::textOrNull(map, "triggerWifiSsid"_L1);
    c.httpProxyHost = rec::textOrNull(map, "httpProxyHost"_L1);
    c.httpProxyPort = rec::intOrNull(map, "httpProxyPort"_L1);
    c.httpProxyUser = rec::textOrNull(map, "httpProxyUser"_L1);
    c.colorValue = rec::intIfInt(map, "colorValue"_L1);
    c.inFleet = rec::boolIfBool(map, "inFleet"_L1).value_or(false);
    c.tmuxAutoAttach = rec::boolIfBool(map, "tmuxAutoAttach"_L1).value_or(false);
    c.journalCommands = rec::boolIfBool(map, "journalCommands"_L1).value_or(false);
    c.tmuxSessionName = rec::textIfText(map, "tmuxSessionName"_L1);
    c.group = normalizeGroup(rec::textIfText(map, "group"_L1));
    c.wireguardProfileId = rec::textIfText(map, "wireguardProfileId"_L1);
    if (const RecordMap *profile = rec::mapIfMap(map, "wireguardProfile"_L1)) {
        c.wireguardProfile = WireGuardProfile::fromMap(*profile);
    }
    return c;
}

RecordMap SSHConnection::toMap() const {
    RecordMap m;
    rec::set(m, "id"_L1, rec::value(id));
    rec::set(m, "name"_L1, rec::value(name));
    rec::set(m, "host"_L1, rec::value(host));
    rec::set(m, "port"_L1, rec::value(port));
    rec::set(m, "username"_L1, rec::value(username));
    rec::set(m, "protocol"_L1, rec::value(enumName(protocol)));
    rec::set(m, "privateKeyId"_L1, rec::value(privateKeyId));
    rec::set(m, "useKey"_L1, rec::value(useKey));
    rec::set(m, "keepAliveInterval"_L1, rec::value(keepAliveInterval));
    rec::set(m, "lastUsed"_L1, rec::isoValue(lastUsed));
    rec::set(m, "autoCommand"_L1, rec::value(autoCommand));
    rec::set(m, "proxyJumpId"_L1, rec::value(proxyJumpId));
    rec::set(m, "triggerWifiSsid"_L1, rec::value(triggerWifiSsid));
    rec::set(m, "httpProxyHost"_L1, rec::value(httpProxyHost));
    rec::set(m, "httpProxyPort"_L1, rec::value(httpProxyPort));
    rec::set(m, "httpProxyUser"_L1, rec::value(httpProxyUser));
    rec::set(m, "colorValue"_L1, rec::value(colorValue));
    rec::set(m, "inFleet"_L1, rec::value(inFleet));
    rec::set(m, "tmuxAutoAttach"_L1, rec::value(tmuxAutoAttach));
    rec::set(m, "journalCommands"_L1, rec::value(journalCommands));
    rec::set(m, "tmuxSessionName"_L1, rec::value(tmuxSessionName));
    rec::set(m, "wireguardProfileId"_L1, rec::value(wireguardProfileId));
    rec::set(m, "wireguardProfile"_L1, wireguardProfile ? rec::value(wireguardProfile->toMap()) : rec::nullValue());
    rec::set(m, "group"_L1, rec::value(normalizeGroup(group)));
    return m;
}

SSHConnection SSHConnection::copyWith(const Changes &changes) const {
    SSHConnection c = *this;
    if (changes.privateKeyId) c.privateKeyId = changes.privateKeyId;
    if (changes.useKey) c.useKey = *changes.useKey;
    if (changes.wireguardProfileId) c.wireguardProfileId = changes.wireguardProfileId;
    if (changes.clearWireguardProfile) c.wireguardProfile.reset();
    c.group = normalizeGroup(c.group);
    return c;
}

bool isLocalMachineId(const std::optional<QString> &id) {
    return id && (*id == kLocalMacId || *id == kLocalWindowsId || *id == kLocalAndroidId);
}

bool isLocalMachineConnection(const SSHConnection &connection) {
    return isLocalMachineId(connection.id) || connection.protocol == ConnectionProtocol::local;
}

bool isDirectLocalMacLoopback(const SSHConnection &connection) {
    return connection.id == kLocalMacId && connection.host == u"127.0.0.1"_s && connection.port == 22 &&
           !connection.proxyJumpId && (!connection.httpProxyHost || connection.httpProxyHost->isEmpty()) &&
           !connection.wireguardProfileId && !connection.wireguardProfile;
}

}  // namespace qo
