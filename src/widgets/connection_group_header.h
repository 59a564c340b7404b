#pragma once

// The header row of a group in the connection list: a chevron (right while collapsed, down while
// open), a folder icon and "label (count)", dimmed and semi-bold, cut with an ellipsis. The list
// paints it in its compact form (smaller icons and text, less space above); the whole row is the
// button that collapses or expands the group.

#include <QRect>
#include <QString>

class QPainter;
class QPalette;

namespace qo {

struct ConnectionGroupHeader {
    QString label;
    qsizetype count = 0;
    bool collapsed = false;
    bool compact = true;

    // The identity key of a group's header row: "connection-group-header-" and the group's key
    // ("" for the ungrouped connections), so it stays the same while rows above it come and go.
    static QString keyFor(const QString &groupKey);

    // "label (count)".
    QString text() const;
    int height() const;
    void paint(QPainter *painter, const QRect &rect) const;
};

}  // namespace qo
