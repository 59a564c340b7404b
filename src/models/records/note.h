#pragma once

#include "core/date_time.h"
#include "models/records/record_map.h"

#include <QString>

#include <optional>

namespace qo {

// A personal note, loose or attached to a saved connection.
struct Note {
    QString id;
    // None for a loose note.
    std::optional<QString> connectionId;
    QString title;
    // May hold checklist lines (utils/notes/note_checklist.h).
    QString body;
    DateTime createdAt;
    DateTime updatedAt;
    bool pinned = false;

    // Only a non-text "id" makes the map unreadable; missing or unparsable dates read as now (UTC).
    static Note fromMap(const RecordMap &map);
    RecordMap toMap() const;

    friend bool operator==(const Note &, const Note &) = default;
};

}  // namespace qo
