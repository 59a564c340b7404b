#pragma once

#include <QString>

class QToolButton;
class QVBoxLayout;
class QWidget;

namespace qo::commandparts {

// A flat icon button; its tooltip is also its accessible name.
QToolButton *iconButton(const QString &name, const QString &icon, const QString &tip);

// A field under its caption; the caption is the field's buddy and accessible name.
QWidget *labelled(const QString &label, QWidget *field);

// The centred icon, title and dimmed hint of an empty list. An empty iconName leaves the icon
// label unnamed.
void addEmptyState(QVBoxLayout *list, const QString &iconGlyph, const QString &iconName, const QString &title,
                   const QString &titleName, const QString &hint);

}  // namespace qo::commandparts
