#pragma once

// The command bar under the terminal: a prompt sign, the snippet and command-search pickers, a
// one-line field and a send button. The user composes a command there and sends it, with a carriage
// return, to the session the screen addresses; the field keeps its text when there is no connected
// session to take it. The bar itself only edits and asks: the screen decides where a command goes
// (sendRequested) and supplies the pickers.

#include "models/records/shell_theme.h"
#include "screens/terminal/terminal_labels.h"

#include <QFrame>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace qo {

class CommandBar : public QFrame {
    Q_OBJECT
public:
    // A picker page that yields a text, or none when closed without a choice.
    using Picker = std::function<QCoro::Task<std::optional<QString>>(QWidget *context)>;

    // A button shows only when its picker is given.
    CommandBar(Picker snippets, Picker commandSearch, QWidget *parent = nullptr);

    void setTheme(const ShellTheme &theme);

    QLineEdit *field() const { return m_field; }
    QToolButton *sendButton() const { return m_send; }
    QToolButton *snippetsButton() const { return m_snippets; }
    QToolButton *commandSearchButton() const { return m_search; }

    CommandBarValue value() const;
    void setValue(const CommandBarValue &value);
    // Inserts after the selection (or at the end), a blank before when needed.
    void insert(const QString &text);

Q_SIGNALS:
    // Enter in the field or the send button, with the field's text.
    void sendRequested(const QString &text);

private:
    QCoro::Task<void> pickSnippet();
    QCoro::Task<void> pickCommand();

    Picker m_snippetPicker;
    Picker m_searchPicker;
    QLabel *m_prompt;
    QToolButton *m_snippets = nullptr;
    QToolButton *m_search = nullptr;
    QLineEdit *m_field;
    QToolButton *m_send;
};

}  // namespace qo
