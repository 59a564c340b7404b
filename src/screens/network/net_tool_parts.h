#pragma once

// Pieces the network tool screens of this folder share: a labelled value row with a copy button,
// a tinted banner, a small labelled field, an error line, the text form of a tool failure and the
// copy-with-message of every copy button, and dropping a run once it has ended.

#include <QColor>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace qo {

// The text a screen shows for a failure: the tool exceptions' own text forms, else the message.
QString netToolFailureText(std::exception_ptr error);

// Puts the text on the clipboard and, when `message` is not empty, shows it for 1 second.
void netToolCopy(QWidget *screen, const QString &text, const QString &message);

// A row: label (when given), a selectable monospace value, a copy button with the tooltip.
QWidget *netToolValueRow(const QString &label, const QString &value, const QString &copyTooltip,
                         std::function<void()> onCopy, bool highlighted = false, const QString &objectName = {});

// A small bold label above a selectable value (monospace when asked).
QWidget *netToolField(const QString &label, const QString &value, bool monospace, const QString &objectName = {});

// A tinted box with an icon and a text (plain text; outside text is safe in it).
QWidget *netToolBanner(const QString &iconName, const QString &text, const QColor &colour,
                       const QString &objectName = {});

// The small error line in the error colour (plain text).
QLabel *netToolErrorLine(const QString &text);

// A selectable monospace label.
QLabel *netToolMonoLabel(const QString &text);

// The run or send button's text (also its accessible name) and icon for the current state.
void netToolSetAction(QAbstractButton *button, const QString &text, QStringView iconName);

// Runs `step` from the event queue while `screen` still lives: a run that has ended is dropped
// there, not inside its own callback.
void netToolLater(QObject *screen, std::function<void()> step);

}  // namespace qo
