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
    c.id = rec::requireText(map, u"id");
    c.name = rec::requireText(map, u"name");
    c.host = rec::requireText(map, u"host");
    c.port = rec::intOrNull(map, u"port").value_or(22);
    c.username = rec::requireText(map, u"username");
    const QString protocol = rec::textOrNull(map, u"protocol").value_or(u"ssh"_s);
    c.protocol = enumFromName<ConnectionProtocol>(protocol).value_or(ConnectionProtocol::ssh);
    c.privateKeyId = rec::textOrNull(map, u"privateKeyId");
    c.useKey = rec::boolOrNull(map, u"useKey").value_or(false);
    c.keepAliveInterval = rec::intOrNull(map, u"keepAliveInterval").value_or(30);
    c.lastUsed = rec::dateOrNull(map, u"lastUsed");
    c.autoCommand = rec::textOrNull(map, u"autoCommand");
    c.proxyJumpId = rec::textOrNull(map, u"proxyJumpId");
    c.triggerWifiSsid = rec::textOrNull(map, u"triggerWifiSsid");
    c.httpProxyHost = rec::textOrNull(map, u"httpProxyHost");
    c.httpProxyPort = rec::intOrNull(map, u"httpProxyPort");
    c.httpProxyUser = rec::textOrNull(map, u"httpProxyUser");
    c.colorValue = rec::intIfInt(map, u"colorValue");
    c.inFleet = rec::boolIfBool(map, u"inFleet").value_or(false);
    c.tmuxAutoAttach = rec::boolIfBool(map, u"tmuxAutoAttach").value_or(false);
    c.journalCommands = rec::boolIfBool(map, u"journalCommands").value_or(false);
    c.tmuxSessionName = rec::textIfText(map, u"tmuxSessionName");
    c.group = normalizeGroup(rec::textIfText(map, u"group"));
    c.wireguardProfileId = rec::textIfText(map, u"wireguardProfileId");
    if (const RecordMap *profile = rec::mapIfMap(map, u"wireguardProfile")) {
        c.wireguardProfile = WireGuardProfile::fromMap(*profile);
    }
    return c;
}

RecordMap SSHConnection::toMap() const {
    RecordMap m;
    rec::set(m, u"id", rec::value(id));
    rec::set(m, u"name", rec::value(name));
    rec::set(m, u"host", rec::value(host));
    rec::set(m, u"port", rec::value(port));
    rec::set(m, u"username", rec::value(username));
    rec::set(m, u"protocol", rec::value(enumName(protocol)));
    rec::set(m, u"privateKeyId", rec::value(privateKeyId));
    rec::set(m, u"useKey", rec::value(useKey));
    rec::set(m, u"keepAliveInterval", rec::value(keepAliveInterval));
    rec::set(m, u"lastUsed", rec::isoValue(lastUsed));
    rec::set(m, u"autoCommand", rec::value(autoCommand));
    rec::set(m, u"proxyJumpId", rec::value(proxyJumpId));
    rec::set(m, u"triggerWifiSsid", rec::value(triggerWifiSsid));
    rec::set(m, u"httpProxyHost", rec::value(httpProxyHost));
    rec::set(m, u"httpProxyPort", rec::value(httpProxyPort));
    rec::set(m, u"httpProxyUser", rec::value(httpProxyUser));
    rec::set(m, u"colorValue", rec::value(colorValue));
    rec::set(m, u"inFleet", rec::value(inFleet));
    rec::set(m, u"tmuxAutoAttach", rec::value(tmuxAutoAttach));
    rec::set(m, u"journalCommands", rec::value(journalCommands));
    rec::set(m, u"tmuxSessionName", rec::value(tmuxSessionName));
    rec::set(m, u"wireguardProfileId", rec::value(wireguardProfileId));
    rec::set(m, u"wireguardProfile", wireguardProfile ? rec::value(wireguardProfile->toMap()) : rec::nullValue());
    rec::set(m, u"group", rec::value(normalizeGroup(group)));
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

QString hostAndPort(const QString &host, qint64 port) { return host + QLatin1Char(':') + QString::number(port); }

}  // namespace qo
