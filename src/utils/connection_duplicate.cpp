#include "utils/connection_duplicate.h"

namespace qo {

SSHConnection duplicateConnectionRecord(const SSHConnection &original, const QString &id, const QString &name,
                                        std::optional<QString> password, std::optional<QString> proxyPassword) {
    SSHConnection copy;
    copy.id = id;
    copy.name = name;
    copy.host = original.host;
    copy.port = original.port;
    copy.username = original.username;
    copy.protocol = original.protocol;
    copy.password = original.password ? original.password : std::move(password);
    copy.privateKeyId = original.privateKeyId;
    copy.useKey = original.useKey;
    copy.keepAliveInterval = original.keepAliveInterval;
    copy.group = original.group;
    copy.autoCommand = original.autoCommand;
    copy.proxyJumpId = original.proxyJumpId;
    copy.triggerWifiSsid = original.triggerWifiSsid;
    copy.httpProxyHost = original.httpProxyHost;
    copy.httpProxyPort = original.httpProxyPort;
    copy.httpProxyUser = original.httpProxyUser;
    copy.httpProxyPassword = original.httpProxyPassword ? original.httpProxyPassword : std::move(proxyPassword);
    copy.colorValue = original.colorValue;
    copy.lastUsed = std::nullopt;
    copy.inFleet = false;
    return copy;
}

}  // namespace qo
