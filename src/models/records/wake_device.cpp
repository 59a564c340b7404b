#include "models/records/wake_device.h"

namespace qo {

using namespace Qt::StringLiterals;

WakeDevice WakeDevice::fromMap(const RecordMap &map) {
    WakeDevice d;
    d.id = rec::requireText(map, "id"_L1);
    d.name = rec::requireText(map, "name"_L1);
    d.mac = rec::requireText(map, "mac"_L1);
    d.broadcast = rec::textOrNull(map, "broadcast"_L1).value_or(u"255.255.255.255"_s);
    d.port = rec::intOrNull(map, "port"_L1).value_or(9);
    return d;
}

RecordMap WakeDevice::toMap() const {
    RecordMap m;
    rec::set(m, "id"_L1, rec::value(id));
    rec::set(m, "name"_L1, rec::value(name));
    rec::set(m, "mac"_L1, rec::value(mac));
    rec::set(m, "broadcast"_L1, rec::value(broadcast));
    rec::set(m, "port"_L1, rec::value(port));
    return m;
}

}  // namespace qo
