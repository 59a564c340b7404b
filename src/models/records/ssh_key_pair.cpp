#include "models/records/ssh_key_pair.h"

namespace qo {

using namespace Qt::StringLiterals;

SSHKeyPair SSHKeyPair::fromMap(const RecordMap &map) {
    SSHKeyPair k;
    k.id = rec::requireText(map, "id"_L1);
    k.name = rec::requireText(map, "name"_L1);
    k.publicKey = rec::textOrNull(map, "publicKey"_L1).value_or(QString());
    k.type = rec::textOrNull(map, "type"_L1).value_or(u"rsa"_s);
    k.fingerprint = rec::textOrNull(map, "fingerprint"_L1);
    k.createdAt = rec::requireDate(map, "createdAt"_L1);
    return k;
}

RecordMap SSHKeyPair::toMap() const {
    RecordMap m;
    rec::set(m, "id"_L1, rec::value(id));
    rec::set(m, "name"_L1, rec::value(name));
    rec::set(m, "publicKey"_L1, rec::value(publicKey));
    rec::set(m, "type"_L1, rec::value(type));
    rec::set(m, "fingerprint"_L1, rec::value(fingerprint));
    rec::set(m, "createdAt"_L1, rec::isoValue(createdAt));
    return m;
}

}  // namespace qo
