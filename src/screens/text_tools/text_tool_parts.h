#pragma once

// Pieces the text tools share: copying a value with its one-second message, a titled card of
// selectable monospace text with a copy button, a plain-text input that does not wrap words into
// suggestions, and the chip row of a few exclusive choices.

#include <QString>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace qo::kit {
class ChipRow;
}

namespace qo::text_tools {

// Puts the text on the clipboard and shows `message` over the screen for one second.
void copyWithMessage(QWidget *screen, const QString &text, const QString &message);

// A card: the title and a copy button (named `name` + "-copy") above the text, selectable and
// monospaced, scrolling sideways when a line is long. The text widget is named `name`.
QWidget *codeCard(const QString &name, const QString &title, const QString &text, const QString &copyTip,
                  std::function<void()> onCopy);

// A multi-line monospace input of `minLines` to `maxLines` visible lines.
QPlainTextEdit *codeInput(const QString &name, int minLines, int maxLines);

// A label of selectable monospace text, shown as the characters it holds.
QLabel *monoValue(const QString &text, const QString &name = {});

// A digest as shown: long hex words have no place to wrap, so one over 64 characters is shown in
// lines of 64 (copies take the digest itself).
QString digestForDisplay(const QString &digest);

// A tool screen's scrolling column, held to the tools' width on a wide window.
QScrollArea *toolColumn(QVBoxLayout **column);

}  // namespace qo::text_tools
