#pragma once

// Text from outside the program — names read from files, backups and ssh_config, remote file names,
// what a server sends, the user's own names — is shown exactly as it is, never read as markup: a
// theme called "<b>x</b>" shows those eight characters. Every label of the program is made here.
//
//   auto *name = kit::plainLabel(key.name, card);        // a new label
//   kit::showPlain(this);                                // a QLabel subclass, in its constructor
//   button->setToolTip(kit::plainToolTip(entry.name));   // tooltips read markup by themselves

#include <QString>

class QLabel;
class QWidget;

namespace qo::kit {

QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);
QLabel *plainLabel(QWidget *parent = nullptr);

// Makes the label show its text as it is; returns it.
QLabel *showPlain(QLabel *label);

// A tooltip text that shows `text` as it is: tooltips that look like markup are rendered as such.
QString plainToolTip(const QString &text);

}  // namespace qo::kit
