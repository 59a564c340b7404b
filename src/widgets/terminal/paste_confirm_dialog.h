#pragma once

// The question asked before text of several lines is pasted into a terminal: each line would run at
// once. Shows the whole text, and with targets (sessions of a multiexec group) how many sessions get it.

#include <QDialog>

#include <functional>

namespace qo {

class PasteConfirmDialog : public QDialog {
    Q_OBJECT
public:
    // lineCount as pasteLineCount() gives it; targetCount 0 when the paste reaches one session only.
    PasteConfirmDialog(const QString &text, int lineCount, int targetCount, QWidget *parent = nullptr);
};

// Opens the dialog window-modal and calls `done` once with true (paste) or false (cancel, dismissed,
// or the parent went away first).
void confirmMultilinePaste(QWidget *parent, const QString &text, int lineCount, int targetCount,
                           std::function<void(bool)> done);

}  // namespace qo
