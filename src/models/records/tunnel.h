#pragma once

#include "models/records/enum_names.h"
#include "models/records/record_map.h"

#include <QString>

#include <optional>

namespace qo {

// local: -L forward; dynamic: SOCKS proxy (-D); remote: -R forward.
enum class TunnelType { local, dynamic, remote };

template <>
struct EnumNames<TunnelType> {
    static constexpr const char *type = "TunnelType";
    static constexpr std::array<const char *, 3> names = {"local", "dynamic", "remote"};
};

// A saved SSH port forward, run over a session of one saved connection.
struct Tunnel {
    QString id;
    QString name;
    TunnelType type = TunnelType::local;
    // The local listening port (local), the SOCKS port (dynamic), or the port on this machine's
    // side (remote).
    qint64 localPort = 0;
    // The destination as the server reaches it (local), or the host on this machine's side, none
    // meaning "localhost" (remote); dynamic tunnels ignore it.
    std::optional<QString> remoteHost;
    std::optional<qint64> remotePort;
    QString connectionId;

    static Tunnel fromMap(const RecordMap &map);
    RecordMap toMap() const;

    friend bool operator==(const Tunnel &, const Tunnel &) = default;
};

}  // namespace qo
