#pragma once

// The small kit the program's dialogs are built from: a modal frame with its title, labels, the
// answer row, and awaiting a dialog's result from a coroutine.

#include <qcoro/qcorotask.h>
#include <QIcon>
#include <QStyle>

#include <optional>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace qo {

// A modal dialog over the context with its title at the top (after an icon, when one is given).
struct DialogFrame {
    QDialog *dialog;
    QVBoxLayout *layout;
};
DialogFrame newDialog(QWidget *context, const char *name, const QString &title, const QIcon &icon = {});

// Opens the dialog window-modal and returns its result code; nothing when it went away unanswered.
// The dialog is deleted afterwards.
QCoro::Task<std::optional<int>> runDialog(QDialog *dialog);

QLabel *wrappedLabel(const QString &text, QWidget *parent, const char *name);
QLabel *monospaceLabel(const QString &text, QWidget *parent, const char *name, bool bold);

// Buttons never trigger on Enter by themselves: the dialogs decide what Enter does.
QPushButton *dialogButton(const QString &text, const QIcon &icon, QWidget *parent, const char *name);

// The dialog's answer row: a plain button that rejects and, at the end, the primary one. The
// primary button accepts unless the dialog wires it itself.
QPushButton *addAnswerButtons(QDialog *dialog, QVBoxLayout *layout, const QString &rejectText, const char *rejectName,
                              const QString &primaryText, const QIcon &primaryIcon, const char *primaryName,
                              bool primaryAccepts = true);

// Adds a hidden-text field and the answer row (Cancel, then Connect) to the frame and runs the dialog.
// Enter in the field and Connect answer the field's text exactly as typed; an empty field answers
// only when `acceptEmpty` is set (otherwise Enter and Connect do nothing then). Anything else answers
// nothing.
QCoro::Task<std::optional<QString>> askSecretText(DialogFrame frame, const char *fieldName, const QString &cancelText,
                                                   const QString &connectText, bool acceptEmpty);

// An icon of the desktop theme, or the style's own when the theme has none.
QIcon themedIcon(const char *name, QStyle::StandardPixmap fallback);

}  // namespace qo
