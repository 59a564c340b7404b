#pragma once

#include "core/date_time.h"
#include "models/records/enum_names.h"
#include "models/records/record_map.h"
#include "models/records/wireguard_profile.h"

#include <QString>

#include <optional>

namespace qo {

enum class ConnectionProtocol { ssh, telnet, local };

template <>
struct EnumNames<ConnectionProtocol> {
    static constexpr const char *type = "ConnectionProtocol";
    static constexpr std::array<const char *, 3> names = {"ssh", "telnet", "local"};
};

// A saved connection. The password and the proxy password are held in memory only: they come from
// the secret store and never enter the map form.
struct SSHConnection {
    QString id;
    QString name;
    QString host;
    qint64 port = 22;
    QString username;
    ConnectionProtocol protocol = ConnectionProtocol::ssh;
    std::optional<QString> password;
    std::optional<QString> privateKeyId;
    bool useKey = false;
    // Seconds between keep-alive pings; 0 or less means none.
    qint64 keepAliveInterval = 30;
    std::optional<DateTime> lastUsed;
    std::optional<QString> autoCommand;
    std::optional<QString> proxyJumpId;
    std::optional<QString> triggerWifiSsid;
    std::optional<QString> httpProxyHost;
    std::optional<qint64> httpProxyPort;
    std::optional<QString> httpProxyUser;
    std::optional<QString> httpProxyPassword;
    // A colour tag as 32-bit ARGB.
    std::optional<qint64> colorValue;
    bool inFleet = false;
    bool tmuxAutoAttach = false;
    bool journalCommands = false;
    std::optional<QString> tmuxSessionName;
    // Kept trimmed and never empty (normalizeGroup); the map form is always normalised.
    std::optional<QString> group;
    std::optional<QString> wireguardProfileId;
    // An inline profile of connections saved before profiles were kept on their own.
    std::optional<WireGuardProfile> wireguardProfile;

    // The group as it is kept: trimmed, none when that leaves nothing.
    static std::optional<QString> normalizeGroup(const std::optional<QString> &group);

    static SSHConnection fromMap(const RecordMap &map);
    RecordMap toMap() const;

    struct Changes {
        // A none leaves the field as it is.
        std::optional<QString> privateKeyId;
        std::optional<bool> useKey;
        std::optional<QString> wireguardProfileId;
        bool clearWireguardProfile = false;
    };
    // A copy (passwords included) with the given changes.
    SSHConnection copyWith(const Changes &changes) const;

    friend bool operator==(const SSHConnection &, const SSHConnection &) = default;
};

// The reserved ids of the own machine's pseudo-connections.
inline const QString kLocalMacId = QStringLiteral("local-mac");
inline const QString kLocalWindowsId = QStringLiteral("local-windows");
inline const QString kLocalAndroidId = QStringLiteral("local-android");

bool isLocalMachineId(const std::optional<QString> &id);
// An own-machine id or the local protocol: never stored, synced, exported or shared.
bool isLocalMachineConnection(const SSHConnection &connection);
// The local Mac's own SSH server reached directly on 127.0.0.1:22.
bool isDirectLocalMacLoopback(const SSHConnection &connection);

// "host:port", as status lines, transports and caches name a server.
QString hostAndPort(const QString &host, qint64 port);
inline QString hostAndPort(const SSHConnection &connection) { return hostAndPort(connection.host, connection.port); }

}  // namespace qo
