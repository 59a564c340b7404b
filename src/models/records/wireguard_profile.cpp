#include "models/records/wireguard_profile.h"

#include <QHashFunctions>

namespace qo {

using namespace Qt::StringLiterals;

WireGuardProfile WireGuardProfile::fromMap(const RecordMap &map) {
    WireGuardProfile p;
    p.endpoint = rec::textOrNull(map, "endpoint"_L1).value_or(QString());
    p.peerPublicKey = rec::textOrNull(map, "peerPublicKey"_L1).value_or(QString());
    p.allowedIPs = rec::textElementsIfList(map, "allowedIPs"_L1).value_or(QStringList());
    p.address = rec::textElementsIfList(map, "address"_L1).value_or(QStringList());
    p.dns = rec::textElementsIfList(map, "dns"_L1).value_or(QStringList());
    p.keepalive = rec::intIfInt(map, "keepalive"_L1);
    p.presharedKey = rec::textIfText(map, "presharedKey"_L1);
    p.mtu = rec::intIfInt(map, "mtu"_L1);
    return p;
}

RecordMap WireGuardProfile::toMap() const {
    RecordMap m;
    rec::set(m, "endpoint"_L1, rec::value(endpoint));
    rec::set(m, "peerPublicKey"_L1, rec::value(peerPublicKey));
    rec::set(m, "allowedIPs"_L1, rec::value(allowedIPs));
    rec::set(m, "address"_L1, rec::value(address));
    rec::set(m, "dns"_L1, rec::value(dns));
    rec::set(m, "keepalive"_L1, rec::value(keepalive));
    rec::set(m, "mtu"_L1, rec::value(mtu));
    return m;
}

QString WireGuardProfile::toString() const {
    return u"WireGuardProfile(endpoint: "_s + endpoint + u", allowedIPs: ["_s + allowedIPs.join(u", "_s) + u"])"_s;
}

size_t qHash(const WireGuardProfile &p, size_t seed) {
    return qHashMulti(seed, p.endpoint, p.peerPublicKey, p.allowedIPs, p.address, p.dns, p.keepalive.value_or(-1),
                      p.keepalive.has_value(), p.presharedKey.value_or(QString()), p.presharedKey.has_value(),
                      p.mtu.value_or(-1), p.mtu.has_value());
}

WireGuardProfileEntity WireGuardProfileEntity::fromMap(const RecordMap &map) {
    WireGuardProfileEntity e;
    e.id = rec::textIfText(map, "id"_L1).value_or(QString());
    e.name = rec::textIfText(map, "name"_L1).value_or(QString());
    const RecordMap *profile = rec::mapIfMap(map, "profile"_L1);
    e.profile = WireGuardProfile::fromMap(profile ? *profile : RecordMap());
    return e;
}

RecordMap WireGuardProfileEntity::toMap() const {
    RecordMap m;
    rec::set(m, "id"_L1, rec::value(id));
    rec::set(m, "name"_L1, rec::value(name));
    rec::set(m, "profile"_L1, rec::value(profile.toMap()));
    return m;
}

QString WireGuardProfileEntity::toString() const {
    return u"WireGuardProfileEntity(id: "_s + id + u", name: "_s + name + u")"_s;
}

}  // namespace qo
