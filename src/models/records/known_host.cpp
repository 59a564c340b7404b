#include "models/records/known_host.h"

namespace qo {

using namespace Qt::StringLiterals;

KnownHost KnownHost::fromMap(const RecordMap &map) {
    KnownHost h;
    h.host = rec::requireText(map, u"host");
    h.port = rec::requireInt(map, u"port");
    h.hostKeyType = rec::requireText(map, u"hostKeyType");
    h.fingerprint = rec::requireText(map, u"fingerprint");
    h.firstSeen = rec::requireDate(map, u"firstSeen");
    h.lastSeen = rec::dateOrNull(map, u"lastSeen");
    return h;
}

RecordMap KnownHost::toMap() const {
    RecordMap m;
    rec::set(m, u"host", rec::value(host));
    rec::set(m, u"port", rec::value(port));
    rec::set(m, u"hostKeyType", rec::value(hostKeyType));
    rec::set(m, u"fingerprint", rec::value(fingerprint));
    rec::set(m, u"firstSeen", rec::isoValue(firstSeen));
    rec::set(m, u"lastSeen", rec::isoValue(lastSeen));
    return m;
}

}  // namespace qo
