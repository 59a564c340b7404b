#pragma once

// The full-page editor of one note: a title field and a body field in the terminal font. It saves by
// itself 500 ms after the last keystroke and when the page goes away, writing only what differs
// from what it last saved onto a fresh copy from the store (so a pin, a move or a body changed
// elsewhere survives a title edit). Its title bar offers: insert a checklist item, pin or unpin,
// move to another connection or make it loose, share (copied to the clipboard) and delete.
//
//   pushPage(this, new NoteEditorScreen(app, note.id));
//
// Once the note is deleted here, nothing the editor still has pending writes it again. Without a
// clock the system's timers are used (a test hands in a fake one).

#include "models/records/note.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace qo {

class AppState;
class Clock;
class Timer;

// Where "insert checkbox" puts the marker: the body with "- [ ] " at the start of the caret's line
// and the caret after it, or none when that line already is a checklist line. A negative caret
// counts as the end of the text.
std::optional<std::pair<QString, int>> insertChecklistMarker(const QString &body, int caret);

class NoteEditorScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAutosaveDelayMs = 500;

    NoteEditorScreen(AppState &app, QString noteId, QWidget *parent = nullptr, Clock *clock = nullptr);
    // Writes pending edits (unless the note was deleted here).
    ~NoteEditorScreen() override;

    bool hasNote() const { return m_note.has_value(); }
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *bodyField() const { return m_body; }

    void insertCheckbox();
    QCoro::Task<void> togglePin();
    QCoro::Task<void> move();
    // Copies the title, a blank line and the body to the clipboard and says so.
    void share();
    QCoro::Task<void> confirmDelete();

private:
    void scheduleSave();
    // Writes what differs from the last saved copy; the write is not awaited.
    void persist();
    QCoro::Task<void> saveNow();
    void updatePinButton();

    AppState &m_app;
    QString m_noteId;
    Clock &m_clock;
    std::unique_ptr<Timer> m_timer;
    std::optional<Note> m_note;
    QString m_lastTitle;
    QString m_lastBody;
    bool m_deleted = false;
    bool m_settingText = false;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_body = nullptr;
    QToolButton *m_pin = nullptr;
};

}  // namespace qo
