#include "screens/notes/add_to_note_sheet.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/notes/notes_screen.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/storage/notes_store.h"
#include "utils/notes/note_checklist.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("add_to_note");
constexpr int kTitleLength = 60;
// The message with Undo stays until it is dismissed or used (the longest a timer can wait).
constexpr std::chrono::milliseconds kUntilDismissed{std::chrono::hours(24 * 24)};

QCoro::Task<void> undoAppendOf(AppState &app, QPointer<QWidget> messageHost, Clock &clock, QString noteId,
                               QString before, DateTime beforeAt, QString appended) {
    std::optional<Note> fresh = app.notesStore().noteById(noteId);
    if (!fresh) co_return;
    const std::optional<AppendUndo> undo = undoAppend(before, appended, fresh->body);
    if (!undo) {
        if (messageHost) kit::Toast::show(messageHost, AppLocalizations::of()->addToNoteUndoStale(), {},
                                          kit::kToastDefaultDuration, &clock);
        co_return;
    }
    fresh->body = undo->body;
    // Taking off only the appended block is a change of its own, stamped now.
    fresh->updatedAt = undo->restoredWhole ? beforeAt : clock.nowUtc();
    co_await app.saveNote(*fresh);
}

QCoro::Task<void> appendTo(QPointer<QWidget> messageHost, AppState &app, Clock &clock, Note note, QString text,
                           bool asChecklist) {
    const QString before = note.body;
    const DateTime beforeAt = note.updatedAt;
    const QString title = noteDisplayTitle(note);
    co_await app.appendToNote(note.id, text, asChecklist);
    const std::optional<Note> after = app.notesStore().noteById(note.id);
    if (!after || !messageHost) co_return;
    const QString appended = after->body;
    const QString noteId = note.id;
    Clock *clockPtr = &clock;
    AppState *appPtr = &app;
    kit::Toast::show(messageHost, AppLocalizations::of()->addToNoteDone(title),
                     {.label = AppLocalizations::of()->editorUndo(),
                      .run = [appPtr, messageHost, clockPtr, noteId, before, beforeAt, appended] {
                          launchGuarded(undoAppendOf(*appPtr, messageHost, *clockPtr, noteId, before, beforeAt, appended),
                                        kComponent);
                      }},
                     kUntilDismissed, &clock);
}

QCoro::Task<void> createFrom(QPointer<QWidget> messageHost, AppState &app, Clock &clock,
                             std::optional<QString> connectionId, QString text, bool asChecklist) {
    const QString body = asChecklist ? appendToBody(QString(), text, true) : text;
    const QString title = noteTitleFrom(text);
    co_await app.createNote(std::move(connectionId), title, body);
    if (messageHost) kit::Toast::show(messageHost, AppLocalizations::of()->addToNoteDone(title), {},
                                      kit::kToastDefaultDuration, &clock);
}

}  // namespace

QString noteTitleFrom(const QString &text) { return firstNonBlankLine(text).left(kTitleLength); }

std::optional<AppendUndo> undoAppend(const QString &before, const QString &appended, const QString &current) {
    if (current == appended) return AppendUndo{before, true};
    // What the append kept of the old body: the body without its trailing white space (nothing of a
    // blank body); the rest of `appended` is the block it added.
    QString kept = before;
    while (!kept.isEmpty() && kept.back().isSpace()) kept.chop(1);
    if (!appended.startsWith(kept)) return std::nullopt;
    const QString block = appended.mid(kept.size());
    if (block.isEmpty() || !current.endsWith(block)) return std::nullopt;
    return AppendUndo{current.chopped(block.size()), false};
}

QCoro::Task<void> showAddToNoteSheet(QWidget *context, AppState &app, std::optional<QString> connectionId, QString text,
                                     Clock *clockArg) {
    Clock &clock = clockArg ? *clockArg : Clock::system();
    const auto t = AppLocalizations::of();
    QPointer<QWidget> messageHost(context ? context->window() : nullptr);
    QList<Note> mine;
    QList<Note> loose;
    for (const Note &n : app.notes()) {
        if (connectionId && n.connectionId == connectionId) mine << n;
        if (!n.connectionId) loose << n;
    }
    if (connectionId && mine.size() == 1) {
        co_await appendTo(messageHost, app, clock, mine.first(), text, false);
        co_return;
    }

    const QList<Note> listed = mine + loose;
    QList<SheetEntry> entries;
    entries << SheetEntry{QStringLiteral("note_add"), t->addToNoteNew(), {}};
    for (const Note &n : listed) {
        entries << SheetEntry{n.pinned ? QStringLiteral("push_pin") : QStringLiteral("description"), noteDisplayTitle(n), {}};
    }
    auto asChecklist = std::make_shared<bool>(false);
    // A named function, not a temporary made from a lambda, for the coroutine's parameter.
    std::function<void(QVBoxLayout *)> header = [&t, &asChecklist](QVBoxLayout *layout) {
            auto *title = kit::plainLabel(t->addToNoteTitle());
            title->setObjectName(QStringLiteral("add-to-note-title"));
            QFont f = title->font();
            f.setPointSizeF(f.pointSizeF() * 1.15);
            f.setWeight(QFont::DemiBold);
            title->setFont(f);
            title->setContentsMargins(12, 4, 12, 8);
            layout->addWidget(title);
            auto *switchBox = new QVBoxLayout;
            switchBox->setContentsMargins(12, 0, 12, 8);
            QCheckBox *box = switchRow(switchBox, t->addToNoteAsChecklist());
            box->setObjectName(QStringLiteral("add-to-note-checklist"));
            QObject::connect(box, &QCheckBox::toggled, box, [asChecklist](bool on) { *asChecklist = on; });
            layout->addLayout(switchBox);
            layout->addWidget(dividerLine());
    };
    const std::optional<int> chosen =
        co_await chooseFromSheet(context, QStringLiteral("add-to-note-sheet"), entries, std::move(header));
    if (!chosen) co_return;
    if (*chosen == 0) {
        co_await createFrom(messageHost, app, clock, connectionId, text, *asChecklist);
        co_return;
    }
    const int index = *chosen - 1;
    if (index < 0 || index >= listed.size()) co_return;
    co_await appendTo(messageHost, app, clock, listed.at(index), text, *asChecklist);
}

}  // namespace qo
