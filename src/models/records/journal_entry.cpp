#include "models/records/journal_entry.h"

namespace qo {

using namespace Qt::StringLiterals;

JournalGroup journalGroupOf(JournalKind kind) {
    const int k = static_cast<int>(kind);
    if (k == 0) return JournalGroup::manual;
    if (k <= 7) return JournalGroup::files;
    if (k == 8) return JournalGroup::database;
    if (k <= 12) return JournalGroup::automation;
    if (k <= 18) return JournalGroup::network;
    if (k <= 22) return JournalGroup::security;
    if (k <= 26) return JournalGroup::agents;
    if (k <= 30) return JournalGroup::session;
    return JournalGroup::commands;
}

JournalEntry JournalEntry::fromMap(const RecordMap &map) {
    JournalEntry e;
    e.id = rec::requireText(map, u"id");
    e.connectionId = rec::textIfText(map, u"connectionId");
    e.at = rec::dateOrNowUtc(map, u"at");
    e.kind = enumFromName<JournalKind>(rec::textIfText(map, u"kind").value_or(QString())).value_or(JournalKind::manual);
    e.text = rec::textIfText(map, u"text").value_or(QString());
    if (const RecordMap *meta = rec::mapIfMap(map, u"meta")) {
        rec::forEach(*meta, [&](const RecordValue &key, const RecordValue &value) {
            const auto k = rec::asText(key);
            const auto v = rec::asText(value);
            if (k && v) e.meta.append({*k, *v});
        });
    }
    return e;
}

RecordMap JournalEntry::toMap() const {
    RecordMap m;
    rec::set(m, u"id", rec::value(id));
    if (connectionId) rec::set(m, u"connectionId", rec::value(*connectionId));
    rec::set(m, u"at", rec::isoValue(at.toUtc()));
    rec::set(m, u"kind", rec::value(enumName(kind)));
    rec::set(m, u"text", rec::value(text));
    if (!meta.isEmpty()) {
        RecordMap metaMap;
        for (const auto &[key, value] : meta) rec::set(metaMap, key, rec::value(value));
        rec::set(m, u"meta", rec::value(metaMap));
    }
    return m;
}

std::optional<QString> JournalEntry::metaValue(const QString &key) const {
    for (const auto &[k, v] : meta) {
        if (k == key) return v;
    }
    return std::nullopt;
}

}  // namespace qo
