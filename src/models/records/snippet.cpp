#include "models/records/snippet.h"

#include <cmath>

namespace qo {

using namespace Qt::StringLiterals;

Snippet Snippet::fromMap(const RecordMap &map) {
    Snippet s;
    s.id = rec::requireText(map, "id"_L1);
    s.name = rec::requireText(map, "name"_L1);
    s.body = rec::requireText(map, "body"_L1);
    s.description = rec::textOrNull(map, "description"_L1);
    return s;
}

RecordMap Snippet::toMap() const {
    RecordMap m;
    rec::set(m, "id"_L1, rec::value(id));
    rec::set(m, "name"_L1, rec::value(name));
    rec::set(m, "body"_L1, rec::value(body));
    rec::set(m, "description"_L1, rec::value(description));
    return m;
}

SqlSnippet SqlSnippet::fromMap(const RecordMap &map) {
    SqlSnippet s;
    s.id = rec::requireText(map, "id"_L1);
    s.name = rec::requireText(map, "name"_L1);
    s.sql = rec::requireText(map, "sql"_L1);
    s.engine = rec::textIfText(map, "engine"_L1);
    return s;
}

RecordMap SqlSnippet::toMap() const {
    RecordMap m;
    rec::set(m, "id"_L1, rec::value(id));
    rec::set(m, "name"_L1, rec::value(name));
    rec::set(m, "sql"_L1, rec::value(sql));
    if (engine) rec::set(m, "engine"_L1, rec::value(*engine));
    return m;
}

SqlHistoryEntry SqlHistoryEntry::fromMap(const RecordMap &map) {
    SqlHistoryEntry e;
    e.sql = rec::requireText(map, "sql"_L1);
    const RecordValue *ts = rec::find(map, "ts"_L1);
    const auto number = ts ? rec::asNumber(*ts) : std::nullopt;
    if (!number || !std::isfinite(*number)) throw RecordFormatError(u"\"ts\": expected a number"_s);
    if (const auto whole = rec::asInt(*ts)) {
        e.ts = *whole;
    } else {
        e.ts = static_cast<qint64>(std::trunc(*number));
    }
    return e;
}

RecordMap SqlHistoryEntry::toMap() const {
    RecordMap m;
    rec::set(m, "sql"_L1, rec::value(sql));
    rec::set(m, "ts"_L1, rec::value(ts));
    return m;
}

}  // namespace qo
