#pragma once

// The lists of notes. NotesScreen is the notes tool: a "Notes" tab with every note grouped by its
// connection (saved connections by name, then "Local terminal", then "Loose notes") and a
// "Journal" tab for all connections. NotesPanel is the same pair narrowed to one connection, for
// the side panel beside a session's terminal. Both show a NoteCard per note (title, checklist
// progress, a preview whose checklist lines tick on click) and open the note editor as a page.
// Neither keeps data: they follow AppState's loaded notes and connections.
//
//   new NotesScreen(app);                                   // the tool, with its title bar
//   new NotesPanel(app, connection.id, connection.name);    // beside a terminal
//
// noteDisplayTitle() is also what the add-to-note sheet lists.

#include "models/records/note.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace qo {

class AppState;
class Clock;
class JournalTab;

// The first line of the text that is not blank, trimmed; empty when there is none.
QString firstNonBlankLine(const QString &text);
// The title when it is not blank, else the body's first non-blank line.
QString noteDisplayTitle(const Note &note);

// The terminal font of the settings (with the platform's fallbacks) at that pixel size, for note
// bodies and typed commands.
QFont terminalSettingFont(const AppState &app, double pixelSize);

// A one-line label that cuts its text with an ellipsis where it gets too narrow; text() stays whole.
class OneLineLabel : public QLabel {
    Q_OBJECT
public:
    explicit OneLineLabel(const QString &text = {}, QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One entry of a choice sheet: an icon, a title and an optional subtitle; a divider may follow it.
struct SheetEntry {
    QString iconName;
    QString title;
    QString subtitle;
    bool dividerAfter = false;
};
// Shows a bottom sheet with the entries (under what `header` adds, if anything) and completes with
// the index of the entry chosen, or none when it was dismissed or went away.
QCoro::Task<std::optional<int>> chooseFromSheet(QWidget *context, const QString &objectName, QList<SheetEntry> entries,
                                                std::function<void(QVBoxLayout *layout)> header = {});

// The preview card of one note. The header (pin, title, checklist progress) opens it; a checklist
// row of the preview toggles that line (its index in the body's lines).
class NoteCard : public QFrame {
    Q_OBJECT
public:
    using ToggleFn = std::function<void(int lineIndex)>;
    using OpenFn = std::function<void()>;

    // At most this many preview rows.
    static constexpr int kPreviewRows = 6;

    NoteCard(const Note &note, ToggleFn onToggle, OpenFn onOpen, QWidget *parent = nullptr);

    const Note &note() const { return m_note; }

private:
    Note m_note;
};

// The "Notes" and "Journal" tabs; `forConnection` narrows them to one connection.
class NotesTabs : public QWidget {
    Q_OBJECT
public:
    QTabWidget *tabs() const { return m_tabs; }
    JournalTab *journalTab() const { return m_journal; }

    // Makes a note (of the connection, or loose) and opens it in the editor.
    QCoro::Task<void> createNote(std::optional<QString> connectionId);
    // Asks for the connection of a new note (the all-notes tab), then creates it.
    QCoro::Task<void> chooseTargetAndCreate();
    void openNote(const QString &noteId);

protected:
    NotesTabs(AppState &app, std::optional<QString> connectionId, QString connectionName, bool panel,
              QWidget *parent, Clock *clock);

private:
    void rebuild();
    void addCards(QVBoxLayout *layout, const QList<Note> &notes);
    QWidget *groupHeader(const QString &label);

    AppState &m_app;
    Clock *m_clock;
    std::optional<QString> m_connectionId;
    QString m_connectionName;
    bool m_panel;
    QTabWidget *m_tabs = nullptr;
    JournalTab *m_journal = nullptr;
    QVBoxLayout *m_list = nullptr;
    bool m_looseOpen = false;
};

class NotesScreen : public NotesTabs {
    Q_OBJECT
public:
    // Embedded (in the main window's work area) it has no title bar of its own.
    // Without a clock the system's ("today" in the journal, the editor's autosave).
    explicit NotesScreen(AppState &app, bool embedded = false, QWidget *parent = nullptr, Clock *clock = nullptr);
};

class NotesPanel : public NotesTabs {
    Q_OBJECT
public:
    NotesPanel(AppState &app, QString connectionId, QString connectionName, QWidget *parent = nullptr,
               Clock *clock = nullptr);
};

}  // namespace qo
