#pragma once

// The saved snippets as a list, in the four places that show it:
//
//   the terminal's "snippets" side panel   {.embedded = true, .actions = the terminal's}
//   the command bar's snippet button       {.pickerMode = true, .actions = the terminal's}  (a page)
//   Ctrl+/                                 {}                                               (a page)
//   the main window's snippets section     {.embedded = true}
//
// An entry shows the name and the body's first line; with actions it has paste and run buttons
// (Ctrl+Enter runs too), and always a menu to edit or delete (delete asks first). Activating an
// entry opens the editor, or in picker mode asks for the placeholders and closes the page with the
// filled-in text. The editor opens in the main window's work area when there is one, else as a
// page. The list follows AppState.

#include "models/records/snippet.h"
#include "screens/commands/picker_page.h"
#include "screens/commands/snippet_actions.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace qo {

class AppState;

struct SnippetsScreenOptions {
    bool pickerMode = false;
    bool embedded = false;
    std::optional<SnippetActions> actions;
};

class SnippetsScreen : public QWidget {
    Q_OBJECT
public:
    SnippetsScreen(AppState &app, SnippetsScreenOptions options, QWidget *parent = nullptr);

    static void newSnippet(QWidget *context, AppState &app);
    static void newSnippetWithBody(QWidget *context, AppState &app, const QString &body);
    static void editSnippet(QWidget *context, AppState &app, std::optional<Snippet> snippet,
                            std::optional<QString> initialBody = std::nullopt);

    // Asks for the values of the body's placeholders (no dialog without any); none when cancelled.
    static QCoro::Task<std::optional<QString>> promptVariables(QWidget *context, Snippet snippet, QString confirmLabel);

    // Object names of an entry's buttons.
    static QString runKey(const QString &id) { return QStringLiteral("snippet-run-") + id; }
    static QString pasteKey(const QString &id) { return QStringLiteral("snippet-paste-") + id; }

    // What a picker page hands back.
    const PickerResult &result() const { return m_result; }
    QToolButton *addButton() const { return m_add; }

    QCoro::Task<void> pick(Snippet snippet);
    QCoro::Task<void> pasteOrRun(Snippet snippet, bool run);
    QCoro::Task<void> confirmDelete(Snippet snippet);

private:
    void rebuild();
    QWidget *entry(const Snippet &snippet, bool first);

    AppState &m_app;
    SnippetsScreenOptions m_options;
    PickerResult m_result = std::make_shared<std::optional<QString>>();
    QVBoxLayout *m_list = nullptr;
    QToolButton *m_add = nullptr;
};

// The snippet editor: name, description and body; Save stores it through AppState and closes.
class SnippetEditor : public QWidget {
    Q_OBJECT
public:
    SnippetEditor(AppState &app, std::optional<Snippet> snippet, std::optional<QString> initialBody, bool embedded,
                  std::function<void()> onClose, QWidget *parent = nullptr);
    QCoro::Task<void> save();

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *descriptionField() const { return m_description; }
    QPlainTextEdit *bodyField() const { return m_body; }
    QPushButton *saveButton() const { return m_save; }

private:
    AppState &m_app;
    std::optional<Snippet> m_snippet;
    bool m_embedded;
    std::function<void()> m_onClose;
    QLineEdit *m_name;
    QLineEdit *m_description;
    QPlainTextEdit *m_body;
    QPushButton *m_save;
    bool m_saving = false;
};

}  // namespace qo
