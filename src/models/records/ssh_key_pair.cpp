#include "models/records/ssh_key_pair.h"

namespace qo {

using namespace Qt::StringLiterals;

SSHKeyPair SSHKeyPair::fromMap(const RecordMap &map) {
    SSHKeyPair k;
    k.id = rec::requireText(map, u"id");
    k.name = rec::requireText(map, u"name");
    k.publicKey = rec::textOrNull(map, u"publicKey").value_or(QString());
    k.type = rec::textOrNull(map, u"type").value_or(u"rsa"_s);
    k.fingerprint = rec::textOrNull(map, u"fingerprint");
    k.createdAt = rec::requireDate(map, u"createdAt");
    return k;
}

RecordMap SSHKeyPair::toMap() const {
    RecordMap m;
    rec::set(m, u"id", rec::value(id));
    rec::set(m, u"name", rec::value(name));
    rec::set(m, u"publicKey", rec::value(publicKey));
    rec::set(m, u"type", rec::value(type));
    rec::set(m, u"fingerprint", rec::value(fingerprint));
    rec::set(m, u"createdAt", rec::isoValue(createdAt));
    return m;
}

}  // namespace qo
