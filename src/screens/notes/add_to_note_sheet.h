#pragma once

// Puts a piece of text (the terminal's selection) into a note. When the session's connection has
// exactly one note, the text is appended to it at once and a message offers Undo; otherwise a sheet
// lists "New note", the connection's notes and the loose notes, with "As checklist items".
//
//   launchGuarded(showAddToNoteSheet(terminalView, app, session->connection.id, selectedText), …);
//
// Undo puts the note back only as far as nothing else changed it: while the body is still what the
// append made, the previous body and change time come back; when the note was edited but still ends
// with the appended block, only that block is taken off; otherwise a message says nothing was undone.
// Messages go to the window of `context`. Without a clock the system's is used.

#include "models/records/note.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace qo {

class AppState;
class Clock;

// The first non-blank line of the text, trimmed, cut to its first 60 characters.
QString noteTitleFrom(const QString &text);

// The body after undoing an append that turned `before` into `appended`, given the body stored now;
// none when the append can no longer be taken back. `restoredWhole` tells whether `before` came back.
struct AppendUndo {
    QString body;
    bool restoredWhole = false;
};
std::optional<AppendUndo> undoAppend(const QString &before, const QString &appended, const QString &current);

// Completes once the direct append is made or the sheet has closed (and its choice was carried out).
QCoro::Task<void> showAddToNoteSheet(QWidget *context, AppState &app, std::optional<QString> connectionId, QString text,
                                     Clock *clock = nullptr);

}  // namespace qo
