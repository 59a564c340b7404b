#include "models/records/known_host.h"

namespace qo {

using namespace Qt::StringLiterals;

KnownHost KnownHost::fromMap(const RecordMap &map) {
    KnownHost h;
    h.host = rec::requireText(map, "host"_L1);
    h.port = rec::requireInt(map, "port"_L1);
    h.hostKeyType = rec::requireText(map, "hostKeyType"_L1);
    h.fingerprint = rec::requireText(map, "fingerprint"_L1);
    h.firstSeen = rec::requireDate(map, "firstSeen"_L1);
    h.lastSeen = rec::dateOrNull(map, "lastSeen"_L1);
    return h;
}

RecordMap KnownHost::toMap() const {
    RecordMap m;
    rec::set(m, "host"_L1, rec::value(host));
    rec::set(m, "port"_L1, rec::value(port));
    rec::set(m, "hostKeyType"_L1, rec::value(hostKeyType));
    rec::set(m, "fingerprint"_L1, rec::value(fingerprint));
    rec::set(m, "firstSeen"_L1, rec::isoValue(firstSeen));
    rec::set(m, "lastSeen"_L1, rec::isoValue(lastSeen));
    return m;
}

}  // namespace qo
