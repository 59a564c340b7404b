#pragma once

// The saved macros as cards (name, description, step count) with run and copy-all buttons, and the
// macro editor. It always stands inside a panel (the terminal's macros panel, the main window's
// macros section), so it has no title bar of its own.
//
//   new MacrosScreen(app, registry.get<MacroService>());
//   MacrosScreen::newMacro(context, macros);      // the main window toolbar's add action
//
// Run picks the connected session (the only one without asking, else a sheet), makes its tab the
// active one and types the steps with a progress message that can cancel. One run per session at
// a time. Every run is journalled; its result is a message unless it was cancelled. The editor
// waits for the store: a failed save keeps the editor and its input and says why.

#include "models/records/macro.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace qo {

class AppState;
class Clock;
class MacroService;
class SSHSession;

class MacrosScreen : public QWidget {
    Q_OBJECT
public:
    // The clock times the waits and pauses of runs (the system clock when none).
    MacrosScreen(AppState &app, MacroService &macros, Clock *clock = nullptr, QWidget *parent = nullptr);

    static void newMacro(QWidget *context, MacroService &macros);
    static void editMacro(QWidget *context, MacroService &macros, std::optional<Macro> macro);

    // Chooses the session and runs the macro on it.
    QCoro::Task<void> runMacro(Macro macro);
    void copyAll(const Macro &macro);

    QToolButton *addButton() const { return m_add; }
    static QString runKey(const QString &id) { return QStringLiteral("macro-run-") + id; }

private:
    void rebuild();
    QWidget *card(const Macro &macro);

    AppState &m_app;
    MacroService &m_macros;
    Clock *m_clock;
    QVBoxLayout *m_list = nullptr;
    QToolButton *m_add = nullptr;
};

// Runs the macro on the session with the progress message, the journal entry and the result
// message, all shown in `host`'s window.
QCoro::Task<void> executeMacroOnSession(QWidget *host, AppState &app, MacroService &macros, Macro macro,
                                        std::shared_ptr<SSHSession> session, Clock *clock);

class MacroEditScreen : public QWidget {
    Q_OBJECT
public:
    MacroEditScreen(MacroService &macros, std::optional<Macro> macro, bool embedded, std::function<void()> onClose,
                    QWidget *parent = nullptr);
    ~MacroEditScreen() override;

    QCoro::Task<void> save();
    QCoro::Task<void> confirmDelete();
    void addStep();
    void removeStep(const QString &key);

    struct EditStep {
        QString key;
        QLineEdit *command;
        QLineEdit *delay;
        QLineEdit *waitFor;
        QWidget *card;
        QLabel *number;
        QToolButton *remove;
    };
    const QList<EditStep> &steps() const { return m_steps; }
    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QToolButton *saveButton() const { return m_save; }
    QToolButton *deleteButton() const { return m_delete; }
    QPushButton *addStepButton() const { return m_addStep; }

private:
    void renumberSteps();
    void close();

    MacroService &m_macros;
    std::optional<Macro> m_macro;
    bool m_embedded;
    std::function<void()> m_onClose;
    QLineEdit *m_name;
    QPlainTextEdit *m_description;
    QToolButton *m_save;
    QToolButton *m_delete = nullptr;
    QPushButton *m_addStep;
    QVBoxLayout *m_stepList;
    QList<EditStep> m_steps;
    bool m_busy = false;
};

}  // namespace qo
