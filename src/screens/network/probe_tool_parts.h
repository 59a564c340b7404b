#pragma once

// Pieces the iperf3, DNS, ping, port-scan and whois screens share: the box that shows an error line
// (plain text: errors quote what servers sent), a small dimmed label above a bold monospace value,
// and the scrolling body of a tool screen inside its 680-pixel frame.

#include <QList>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace qo {

// A box with an error icon and the text in the error colour; hidden while the text is empty.
QWidget *probeErrorBox(QLabel **textLabel);
void setProbeError(QWidget *box, QLabel *textLabel, const QString &text);

// "Min" above "12.3 ms": the label small and dimmed, the value bold and monospace.
QWidget *probeStat(const QString &label, QLabel **valueLabel);

// A scrolling column inside ToolContentWrap under the screen's title bar; `column` gets its layout.
// `actions` go to the right of the title.
QWidget *probeToolPage(const QString &title, QVBoxLayout **column, const QList<QWidget *> &actions = {},
                       bool scrolling = true);

}  // namespace qo
