#include "models/records/wake_device.h"

namespace qo {

using namespace Qt::StringLiterals;

WakeDevice WakeDevice::fromMap(const RecordMap &map) {
    WakeDevice d;
    d.id = rec::requireText(map, u"id");
    d.name = rec::requireText(map, u"name");
    d.mac = rec::requireText(map, u"mac");
    d.broadcast = rec::textOrNull(map, u"broadcast").value_or(u"255.255.255.255"_s);
    d.port = rec::intOrNull(map, u"port").value_or(9);
    return d;
}

RecordMap WakeDevice::toMap() const {
    RecordMap m;
    rec::set(m, u"id", rec::value(id));
    rec::set(m, u"name", rec::value(name));
    rec::set(m, u"mac", rec::value(mac));
    rec::set(m, u"broadcast", rec::value(broadcast));
    rec::set(m, u"port", rec::value(port));
    return m;
}

}  // namespace qo
