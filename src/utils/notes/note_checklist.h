#pragma once

#include <QString>

namespace qo {

struct ChecklistProgress {
    int done = 0;
    int total = 0;
    friend bool operator==(const ChecklistProgress &, const ChecklistProgress &) = default;
};

// Checklist lines in note bodies: "- [ ] item" or "- [x] item", optionally indented. Lines are
// separated by "\n"; a line ending in a carriage return is not a checklist line.
bool isChecklistLine(const QString &line);
ChecklistProgress checklistProgress(const QString &body);
// Flips the checklist line at that line index (counting every line of the body); any other index
// or line leaves the body unchanged.
QString toggleChecklistLine(const QString &body, int index);
// The body with the text appended after a blank line; as a checklist, each non-empty line of the
// text becomes an unchecked item.
QString appendToBody(const QString &body, const QString &text, bool asChecklist);

}  // namespace qo
