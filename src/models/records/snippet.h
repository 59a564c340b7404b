#pragma once

#include "models/records/record_map.h"

#include <QString>

#include <optional>

namespace qo {

// A named command template; the body may hold {{placeholders}}.
struct Snippet {
    QString id;
    QString name;
    QString body;
    std::optional<QString> description;

    static Snippet fromMap(const RecordMap &map);
    RecordMap toMap() const;

    friend bool operator==(const Snippet &, const Snippet &) = default;
};

// A named SQL text for one database engine kind ("mysql", "postgres"); none means SQLite.
struct SqlSnippet {
    QString id;
    QString name;
    QString sql;
    std::optional<QString> engine;

    static SqlSnippet fromMap(const RecordMap &map);
    // "engine" is written only when set.
    RecordMap toMap() const;

    friend bool operator==(const SqlSnippet &, const SqlSnippet &) = default;
};

// One executed SQL statement of a database's history.
struct SqlHistoryEntry {
    QString sql;
    // Milliseconds since 1970-01-01 UTC.
    qint64 ts = 0;

    // "ts" may be any number; a fraction is dropped.
    static SqlHistoryEntry fromMap(const RecordMap &map);
    RecordMap toMap() const;

    friend bool operator==(const SqlHistoryEntry &, const SqlHistoryEntry &) = default;
};

}  // namespace qo
