#include "models/records/wireguard_profile.h"

#include <QHashFunctions>

namespace qo {

using namespace Qt::StringLiterals;

WireGuardProfile WireGuardProfile::fromMap(const RecordMap &map) {
    WireGuardProfile p;
    p.endpoint = rec::textOrNull(map, u"endpoint").value_or(QString());
    p.peerPublicKey = rec::textOrNull(map, u"peerPublicKey").value_or(QString());
    p.allowedIPs = rec::textElementsIfList(map, u"allowedIPs").value_or(QStringList());
    p.address = rec::textElementsIfList(map, u"address").value_or(QStringList());
    p.dns = rec::textElementsIfList(map, u"dns").value_or(QStringList());
    p.keepalive = rec::intIfInt(map, u"keepalive");
    p.presharedKey = rec::textIfText(map, u"presharedKey");
    p.mtu = rec::intIfInt(map, u"mtu");
    return p;
}

RecordMap WireGuardProfile::toMap() const {
    RecordMap m;
    rec::set(m, u"endpoint", rec::value(endpoint));
    rec::set(m, u"peerPublicKey", rec::value(peerPublicKey));
    rec::set(m, u"allowedIPs", rec::value(allowedIPs));
    rec::set(m, u"address", rec::value(address));
    rec::set(m, u"dns", rec::value(dns));
    rec::set(m, u"keepalive", rec::value(keepalive));
    rec::set(m, u"mtu", rec::value(mtu));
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
    e.id = rec::textIfText(map, u"id").value_or(QString());
    e.name = rec::textIfText(map, u"name").value_or(QString());
    const RecordMap *profile = rec::mapIfMap(map, u"profile");
    e.profile = WireGuardProfile::fromMap(profile ? *profile : RecordMap());
    return e;
}

RecordMap WireGuardProfileEntity::toMap() const {
    RecordMap m;
    rec::set(m, u"id", rec::value(id));
    rec::set(m, u"name", rec::value(name));
    rec::set(m, u"profile", rec::value(profile.toMap()));
    return m;
}

QString WireGuardProfileEntity::toString() const {
    return u"WireGuardProfileEntity(id: "_s + id + u", name: "_s + name + u")"_s;
}

}  // namespace qo
