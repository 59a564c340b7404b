#include "models/records/snippet.h"

#include <cmath>

namespace qo {

using namespace Qt::StringLiterals;

Snippet Snippet::fromMap(const RecordMap &map) {
    Snippet s;
    s.id = rec::requireText(map, u"id");
    s.name = rec::requireText(map, u"name");
    s.body = rec::requireText(map, u"body");
    s.description = rec::textOrNull(map, u"description");
    return s;
}

RecordMap Snippet::toMap() const {
    RecordMap m;
    rec::set(m, u"id", rec::value(id));
    rec::set(m, u"name", rec::value(name));
    rec::set(m, u"body", rec::value(body));
    rec::set(m, u"description", rec::value(description));
    return m;
}

SqlSnippet SqlSnippet::fromMap(const RecordMap &map) {
    SqlSnippet s;
    s.id = rec::requireText(map, u"id");
    s.name = rec::requireText(map, u"name");
    s.sql = rec::requireText(map, u"sql");
    s.engine = rec::textIfText(map, u"engine");
    return s;
}

RecordMap SqlSnippet::toMap() const {
    RecordMap m;
    rec::set(m, u"id", rec::value(id));
    rec::set(m, u"name", rec::value(name));
    rec::set(m, u"sql", rec::value(sql));
    if (engine) rec::set(m, u"engine", rec::value(*engine));
    return m;
}

SqlHistoryEntry SqlHistoryEntry::fromMap(const RecordMap &map) {
    SqlHistoryEntry e;
    e.sql = rec::requireText(map, u"sql");
    const RecordValue *ts = rec::find(map, u"ts");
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
    rec::set(m, u"sql", rec::value(sql));
    rec::set(m, u"ts", rec::value(ts));
    return m;
}

}  // namespace qo
