#pragma once

#include "models/records/record_map.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qo {

// Interface and peer settings of a WireGuard tunnel used as a transport for SSH. The private key and
// the preshared key are secrets: the map form holds neither (older maps may still carry a
// "presharedKey", which the reader takes so that the next save moves it to the secret store).
struct WireGuardProfile {
    QString endpoint;
    QString peerPublicKey;
    QStringList allowedIPs;
    QStringList address;
    QStringList dns;
    std::optional<qint64> keepalive;
    std::optional<QString> presharedKey;
    std::optional<qint64> mtu;

    static WireGuardProfile fromMap(const RecordMap &map);
    RecordMap toMap() const;
    // Never shows a key.
    QString toString() const;

    friend bool operator==(const WireGuardProfile &, const WireGuardProfile &) = default;
};

size_t qHash(const WireGuardProfile &profile, size_t seed = 0);

// A saved, named WireGuard profile.
struct WireGuardProfileEntity {
    QString id;
    QString name;
    WireGuardProfile profile;

    static WireGuardProfileEntity fromMap(const RecordMap &map);
    RecordMap toMap() const;
    WireGuardProfileEntity copyWith(const QString &newName) const { return {id, newName, profile}; }
    QString toString() const;

    friend bool operator==(const WireGuardProfileEntity &, const WireGuardProfileEntity &) = default;
};

}  // namespace qo
