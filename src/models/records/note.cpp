#include "models/records/note.h"

namespace qo {

using namespace Qt::StringLiterals;

Note Note::fromMap(const RecordMap &map) {
    Note n;
    n.id = rec::requireText(map, u"id");
    n.connectionId = rec::textIfText(map, u"connectionId");
    n.title = rec::textIfText(map, u"title").value_or(QString());
    n.body = rec::textIfText(map, u"body").value_or(QString());
    n.createdAt = rec::dateOrNowUtc(map, u"createdAt");
    n.updatedAt = rec::dateOrNowUtc(map, u"updatedAt");
    n.pinned = rec::boolIfBool(map, u"pinned").value_or(false);
    return n;
}

RecordMap Note::toMap() const {
    RecordMap m;
    rec::set(m, u"id", rec::value(id));
    if (connectionId) rec::set(m, u"connectionId", rec::value(*connectionId));
    rec::set(m, u"title", rec::value(title));
    rec::set(m, u"body", rec::value(body));
    rec::set(m, u"createdAt", rec::isoValue(createdAt.toUtc()));
    rec::set(m, u"updatedAt", rec::isoValue(updatedAt.toUtc()));
    rec::set(m, u"pinned", rec::value(pinned));
    return m;
}

}  // namespace qo
