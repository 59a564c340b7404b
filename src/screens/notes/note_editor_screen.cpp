#include "screens/notes/note_editor_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "l10n/app_localizations.h"
#include "screens/notes/notes_screen.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/storage/notes_store.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("note_editor");
const QString kMarker = QStringLiteral("- [ ] ");

}  // namespace

std::optional<std::pair<QString, int>> insertChecklistMarker(const QString &body, int caret) {
    if (caret < 0 || caret > body.size()) caret = static_cast<int>(body.size());
    const int lineStart = caret == 0 ? 0 : static_cast<int>(body.lastIndexOf(QLatin1Char('\n'), caret - 1)) + 1;
    int lineEnd = static_cast<int>(body.indexOf(QLatin1Char('\n'), lineStart));
    if (lineEnd < 0) lineEnd = static_cast<int>(body.size());
    const QString line = body.mid(lineStart, lineEnd - lineStart);
    int first = 0;
    while (first < line.size() && line.at(first).isSpace()) ++first;
    if (line.mid(first).startsWith(QLatin1String("- ["))) return std::nullopt;
    QString result = body;
    result.insert(lineStart, kMarker);
    return std::make_pair(result, caret + static_cast<int>(kMarker.size()));
}

NoteEditorScreen::NoteEditorScreen(AppState &app, QString noteId, QWidget *parent, Clock *clock)
    : QWidget(parent), m_app(app), m_noteId(std::move(noteId)), m_clock(clock ? *clock : Clock::system()) {
    setObjectName(QStringLiteral("note-editor"));
    const auto t = AppLocalizations::of();
    m_timer = m_clock.createTimer();
    m_timer->onTimeout = [this] { guardedRun(kComponent, "guardado automático", [this] { persist(); }); };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_note = m_app.notesStore().noteById(m_noteId);
    if (!m_note) {
        auto *empty = kit::plainLabel(t->notesEmpty());
        empty->setObjectName(QStringLiteral("note-editor-empty"));
        empty->setAlignment(Qt::AlignCenter);
        outer->addWidget(pageFrame(t->toolNotesTitle(), empty, {}));
        return;
    }
    m_lastTitle = m_note->title;
    m_lastBody = m_note->body;

    const auto action = [this](const QString &objectName, QStringView iconName, const QString &tip, auto run) {
        auto *button = new QToolButton;
        button->setObjectName(objectName);
        button->setIcon(kit::icon(iconName));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [run] { guardedRun(kComponent, "acción", [&] { run(); }); });
        return button;
    };
    QList<QWidget *> actions;
    actions << action(QStringLiteral("note-insert-checkbox"), u"check_box_outline_blank", t->noteInsertCheckbox(),
                      [this] { insertCheckbox(); });
    m_pin = action(QStringLiteral("note-pin"), u"push_pin", t->notePin(),
                   [this] { launchGuarded(togglePin(), kComponent); });
    actions << m_pin;
    actions << action(QStringLiteral("note-move"), u"drive_file_move", t->noteMove(),
                      [this] { launchGuarded(move(), kComponent); });
    actions << action(QStringLiteral("note-share"), u"share", t->noteShare(), [this] { share(); });
    actions << action(QStringLiteral("note-delete"), u"delete", t->noteDelete(),
                      [this] { launchGuarded(confirmDelete(), kComponent); });
    updatePinButton();

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    m_title = new QLineEdit(m_note->title);
    m_title->setObjectName(QStringLiteral("note-title-field"));
    m_title->setAccessibleName(t->noteTitleHint());
    m_title->setPlaceholderText(t->noteTitleHint());
    m_title->setFrame(false);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    column->addWidget(m_title);
    column->addWidget(dividerLine());
    m_body = new QPlainTextEdit;
    m_body->setObjectName(QStringLiteral("note-body-field"));
    m_body->setAccessibleName(t->noteBodyHint());
    m_body->setPlaceholderText(t->noteBodyHint());
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setFont(terminalSettingFont(m_app, 14));
    // The body follows the terminal font setting.
    connect(&m_app, &AppState::changed, this, [this] {
        guardedRun(kComponent, "fuente", [this] { m_body->setFont(terminalSettingFont(m_app, 14)); });
    });
    m_settingText = true;
    m_body->setPlainText(m_note->body);
    m_settingText = false;
    column->addWidget(m_body, 1);
    setTabOrder(m_title, m_body);

    // Enter in the title moves on to the body.
    connect(m_title, &QLineEdit::returnPressed, m_body, [this] { m_body->setFocus(); });
    connect(m_title, &QLineEdit::textEdited, this, [this] { guardedRun(kComponent, "título", [this] { scheduleSave(); }); });
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        if (m_settingText) return;
        guardedRun(kComponent, "cuerpo", [this] { scheduleSave(); });
    });
    outer->addWidget(pageFrame(t->toolNotesTitle(), body, actions));
}

NoteEditorScreen::~NoteEditorScreen() {
    // Leaving the page writes what is pending; nothing of it may escape a destructor.
    try {
        m_timer->stop();
        persist();
    } catch (const std::exception &error) {
        debugLog(kComponent, QStringLiteral("guardado al salir falló: %1").arg(QString::fromUtf8(error.what())));
    }
}

void NoteEditorScreen::updatePinButton() {
    if (!m_pin || !m_note) return;
    const auto t = AppLocalizations::of();
    const QString tip = m_note->pinned ? t->noteUnpin() : t->notePin();
    m_pin->setToolTip(tip);
    m_pin->setAccessibleName(tip);
    m_pin->setCheckable(true);
    m_pin->setChecked(m_note->pinned);
}

void NoteEditorScreen::scheduleSave() {
    if (!m_note || m_deleted) return;
    m_timer->stop();
    m_timer->start(std::chrono::milliseconds(kAutosaveDelayMs), true);
}

void NoteEditorScreen::persist() {
    if (!m_note || m_deleted || !m_title || !m_body) return;
    std::optional<Note> fresh = m_app.notesStore().noteById(m_noteId);
    // Deleted elsewhere meanwhile: writing now would bring it back.
    if (!fresh) return;
    const QString title = m_title->text();
    const QString body = m_body->toPlainText();
    const bool titleChanged = title != m_lastTitle;
    const bool bodyChanged = body != m_lastBody;
    if (!titleChanged && !bodyChanged) return;
    // Only what was typed here replaces the stored copy: a pin, a move or the other field changed
    // elsewhere stays as stored.
    if (titleChanged) fresh->title = title;
    if (bodyChanged) fresh->body = body;
    fresh->updatedAt = m_clock.nowUtc();
    m_note = fresh;
    m_lastTitle = title;
    m_lastBody = body;
    launchSave(m_app.saveNote(*fresh), kComponent, this);
}

QCoro::Task<void> NoteEditorScreen::saveNow() {
    if (!m_note || m_deleted) co_return;
    m_timer->stop();
    if (!m_app.notesStore().noteById(m_noteId)) {
        // Deleted elsewhere: a pin or a move must not bring it back.
        co_return;
    }
    m_note->title = m_title->text();
    m_note->body = m_body->toPlainText();
    m_note->updatedAt = m_clock.nowUtc();
    m_lastTitle = m_note->title;
    m_lastBody = m_note->body;
    co_await m_app.saveNote(*m_note);
}

QCoro::Task<void> NoteEditorScreen::togglePin() {
    if (!m_note) co_return;
    m_note->pinned = !m_note->pinned;
    updatePinButton();
    co_await saveNow();
}

QCoro::Task<void> NoteEditorScreen::move() {
    if (!m_note) co_return;
    const auto t = AppLocalizations::of();
    const QList<SSHConnection> connections = m_app.connections();
    QList<SheetEntry> entries;
    entries << SheetEntry{QStringLiteral("link_off"), t->noteMoveLoose(), {}, true};
    for (const SSHConnection &c : connections) {
        entries << SheetEntry{QStringLiteral("dns"), c.name, c.username + QLatin1Char('@') + c.host};
    }
    QPointer<NoteEditorScreen> self(this);
    const std::optional<int> chosen = co_await chooseFromSheet(this, QStringLiteral("note-move-sheet"), entries);
    if (!chosen || !self || !m_note) co_return;
    if (*chosen == 0) m_note->connectionId = std::nullopt;
    else if (*chosen - 1 < connections.size()) m_note->connectionId = connections.at(*chosen - 1).id;
    else co_return;
    co_await saveNow();
}

void NoteEditorScreen::share() {
    if (!m_note) return;
    // No share sheet on this desktop: the text goes to the clipboard.
    QGuiApplication::clipboard()->setText(m_title->text() + QStringLiteral("\n\n") + m_body->toPlainText());
    kit::Toast::show(this, AppLocalizations::of()->cmdSearchCopiedSnack(), {}, kit::kToastDefaultDuration, &m_clock);
}

QCoro::Task<void> NoteEditorScreen::confirmDelete() {
    if (!m_note) co_return;
    const auto t = AppLocalizations::of();
    QPointer<NoteEditorScreen> self(this);
    const bool yes = co_await kit::confirmAction(
        this, {.title = {}, .text = t->noteDeleteConfirm(), .primary = t->noteDelete(), .destructive = true});
    if (!yes || !self) co_return;
    m_timer->stop();
    m_deleted = true;
    AppState &app = m_app;
    co_await app.deleteNote(m_noteId);
    if (self) closePage(this);
}

void NoteEditorScreen::insertCheckbox() {
    if (!m_note || !m_body) return;
    const QTextCursor cursor = m_body->textCursor();
    const auto result = insertChecklistMarker(m_body->toPlainText(), cursor.anchor());
    if (!result) return;
    m_settingText = true;
    m_body->setPlainText(result->first);
    m_settingText = false;
    QTextCursor moved = m_body->textCursor();
    moved.setPosition(result->second);
    m_body->setTextCursor(moved);
    scheduleSave();
}

}  // namespace qo
