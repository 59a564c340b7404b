#pragma once

// The chmod calculator: the nine permission bits as a 3 × 3 table of check boxes, the octal form
// and the symbolic form, all in step, and the matching chmod command. Typing a valid form updates
// the others (the typed field keeps what was typed, "0755" stays "0755"); an invalid one shows its
// error and leaves the permissions as they were. A tick in the table rewrites both fields and
// clears both errors. Nothing is saved.

#include "utils/files/chmod_calculator.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace qo {

class FormField;

class ChmodCalculatorScreen : public QWidget {
    Q_OBJECT
public:
    explicit ChmodCalculatorScreen(QWidget *parent = nullptr);

    const ChmodPermissions &permissions() const { return m_perms; }
    QLineEdit *octalField() const { return m_octal; }
    QLineEdit *symbolicField() const { return m_symbolic; }
    QString octalError() const;
    QString symbolicError() const;
    // "chmod 644 <file>"
    QString commandText() const;
    // Row 0 owner … 2 other, column 0 read … 2 execute.
    QCheckBox *box(int row, int column) const { return m_boxes[row][column]; }

private:
    void setPerms(const ChmodPermissions &perms);
    void onOctalChanged(const QString &text);
    void onSymbolicChanged(const QString &text);
    void showPerms();

    ChmodPermissions m_perms;
    QLineEdit *m_octal;
    QLineEdit *m_symbolic;
    FormField *m_octalField;
    FormField *m_symbolicField;
    QLabel *m_command;
    QCheckBox *m_boxes[3][3];
};

}  // namespace qo
