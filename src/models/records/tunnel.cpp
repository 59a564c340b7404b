#include "models/records/tunnel.h"

namespace qo {

using namespace Qt::StringLiterals;

Tunnel Tunnel::fromMap(const RecordMap &map) {
    Tunnel t;
    t.id = rec::requireText(map, u"id");
    t.name = rec::requireText(map, u"name");
    t.type = enumFromName<TunnelType>(rec::textOrNull(map, u"type").value_or(u"local"_s)).value_or(TunnelType::local);
    t.localPort = rec::requireInt(map, u"localPort");
    t.remoteHost = rec::textOrNull(map, u"remoteHost");
    t.remotePort = rec::intOrNull(map, u"remotePort");
    t.connectionId = rec::requireText(map, u"connectionId");
    return t;
}

RecordMap Tunnel::toMap() const {
    RecordMap m;
    rec::set(m, u"id", rec::value(id));
    rec::set(m, u"name", rec::value(name));
    rec::set(m, u"type", rec::value(enumName(type)));
    rec::set(m, u"localPort", rec::value(localPort));
    rec::set(m, u"remoteHost", rec::value(remoteHost));
    rec::set(m, u"remotePort", rec::value(remotePort));
    rec::set(m, u"connectionId", rec::value(connectionId));
    return m;
}

}  // namespace qo
