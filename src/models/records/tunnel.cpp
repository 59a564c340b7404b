#include "models/records/tunnel.h"

namespace qo {

using namespace Qt::StringLiterals;

Tunnel Tunnel::fromMap(const RecordMap &map) {
    Tunnel t;
    t.id = rec::requireText(map, "id"_L1);
    t.name = rec::requireText(map, "name"_L1);
    t.type = enumFromName<TunnelType>(rec::textOrNull(map, "type"_L1).value_or(u"local"_s)).value_or(TunnelType::local);
    t.localPort = rec::requireInt(map, "localPort"_L1);
    t.remoteHost = rec::textOrNull(map, "remoteHost"_L1);
    t.remotePort = rec::intOrNull(map, "remotePort"_L1);
    t.connectionId = rec::requireText(map, "connectionId"_L1);
    return t;
}

RecordMap Tunnel::toMap() const {
    RecordMap m;
    rec::set(m, "id"_L1, rec::value(id));
    rec::set(m, "name"_L1, rec::value(name));
    rec::set(m, "type"_L1, rec::value(enumName(type)));
    rec::set(m, "localPort"_L1, rec::value(localPort));
    rec::set(m, "remoteHost"_L1, rec::value(remoteHost));
    rec::set(m, "remotePort"_L1, rec::value(remotePort));
    rec::set(m, "connectionId"_L1, rec::value(connectionId));
    return m;
}

}  // namespace qo
