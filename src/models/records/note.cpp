#include "models/records/note.h"

namespace qo {

using namespace Qt::StringLiterals;

Note Note::fromMap(const RecordMap &map) {
    Note n;
    n.id = rec::requireText(map, "id"_L1);
    n.connectionId = rec::textIfText(map, "connectionId"_L1);
    n.title = rec::textIfText(map, "title"_L1).value_or(QString());
    n.body = rec::textIfText(map, "body"_L1).value_or(QString());
    n.createdAt = rec::dateOrNowUtc(map, "createdAt"_L1);
    n.updatedAt = rec::dateOrNowUtc(map, "updatedAt"_L1);
    n.pinned = rec::boolIfBool(map, "pinned"_L1).value_or(false);
    return n;
}

RecordMap Note::toMap() const {
    RecordMap m;
    rec::set(m, "id"_L1, rec::value(id));
    if (connectionId) rec::set(m, "connectionId"_L1, rec::value(*connectionId));
    rec::set(m, "title"_L1, rec::value(title));
    rec::set(m, "body"_L1, rec::value(body));
    rec::set(m, "createdAt"_L1, rec::isoValue(createdAt.toUtc()));
    rec::set(m, "updatedAt"_L1, rec::isoValue(updatedAt.toUtc()));
    rec::set(m, "pinned"_L1, rec::value(pinned));
    return m;
}

}  // namespace qo
