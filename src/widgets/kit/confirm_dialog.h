#pragma once

// The confirmation of a destructive or far-reaching action: a title, a text, the catalogue's
// "Cancel" and one primary button named by the action ("Delete", "Clear all"). Cancel comes first
// and holds the default focus, so Enter alone never destroys anything (unless primaryFocused says
// otherwise); Escape or closing the window counts as Cancel.
//
//   const kit::ConfirmOptions ask{.title = t->deleteConnectionTitle(), .text = t->deleteConfirm(c.name),
//                                 .primary = t->actionDelete(), .destructive = true};
//   if (!co_await kit::confirmAction(this, ask)) co_return;
//   if (!guard) co_return;   // the screen went away meanwhile
//
// The options are named before the co_await, as every awaited argument with a destructor is here.

#include "widgets/kit/modal.h"

#include <QString>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace qo::kit {

struct ConfirmOptions {
    QString title;
    QString text;
    QString primary;
    // The label of the answer that keeps things as they are; empty: the catalogue's "Cancel".
    QString cancel;
    // The primary button in the error colour.
    bool destructive = false;
    // The primary button holds the first focus and answers Enter, for a question whose primary
    // answer is the expected one (quitting after asking to quit). Never with `destructive`.
    bool primaryFocused = false;
};

class ConfirmDialog : public ModalDialog {
    Q_OBJECT
public:
    ConfirmDialog(QWidget *parent, const ConfirmOptions &options);

    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *primaryButton() const { return m_primary; }
    QLabel *textLabel() const { return m_text; }

private:
    QLabel *m_text;
    QPushButton *m_cancel;
    QPushButton *m_primary;
};

// True only when the primary button was pressed.
QCoro::Task<bool> confirmAction(QWidget *context, ConfirmOptions options);

}  // namespace qo::kit
