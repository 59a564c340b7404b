#include "screens/notes/notes_screen.h"

#include "l10n/app_localizations.h"
#include "models/records/ssh_connection.h"
#include "screens/notes/journal_tab.h"
#include "screens/notes/note_editor_screen.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "utils/notes/note_checklist.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/terminal/terminal_fonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("notes_screen");

// A row that acts like a button: click, Enter or Space run it.
class ClickableRow final : public QFrame {
public:
    ClickableRow(std::function<void()> run, QWidget *parent = nullptr) : QFrame(parent), m_run(std::move(run)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) trigger();
        QFrame::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            trigger();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    void trigger() {
        guardedRun(kComponent, "fila", [this] {
            if (m_run) m_run();
        });
    }
    std::function<void()> m_run;
};

// The checklist progress of a note: a ring filled to done ÷ total.
class ProgressRing final : public QWidget {
public:
    ProgressRing(double fraction, QWidget *parent = nullptr) : QWidget(parent), m_fraction(fraction) {
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const kit::UiColors &c = kit::uiColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(kit::withAlpha(c.primary, 0.2), 3));
        p.drawEllipse(r);
        if (m_fraction > 0) {
            p.setPen(QPen(c.primary, 3, Qt::SolidLine, Qt::FlatCap));
            p.drawArc(r, 90 * 16, -static_cast<int>(m_fraction * 360 * 16));
        }
    }

private:
    double m_fraction;
};

QFont scaled(QFont f, double factor) {
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * factor);
    return f;
}

QList<SSHConnection> connectionsByName(const AppState &app) {
    QList<SSHConnection> sorted = app.connections();
    std::stable_sort(sorted.begin(), sorted.end(), [](const SSHConnection &a, const SSHConnection &b) {
        return a.name.toLower() < b.name.toLower();
    });
    return sorted;
}

}  // namespace

QFont terminalSettingFont(const AppState &app, double pixelSize) {
    TerminalTextStyle style;
    style.fontSize = pixelSize;
    style.fontFamily = app.settings().fontFamily;
    style.fontFamilyFallback = monoFallbackFor(hostPlatform());
    return style.toFont();
}

QString firstNonBlankLine(const QString &text) {
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) return trimmed;
    }
    return {};
}

QString noteDisplayTitle(const Note &note) {
    if (!note.title.trimmed().isEmpty()) return note.title;
    return firstNonBlankLine(note.body);
}

OneLineLabel::OneLineLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    kit::showPlain(this);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize OneLineLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void OneLineLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRect area = contentsRect();
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    p.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

QCoro::Task<std::optional<int>> chooseFromSheet(QWidget *context, const QString &objectName, QList<SheetEntry> entries,
                                                std::function<void(QVBoxLayout *layout)> header) {
    // Entry i closes the sheet with code i + 1 (0 is a dismissal). The builder runs before the sheet
    // is awaited, so it may refer to this frame; it captures nothing that needs destroying.
    const std::optional<int> code = co_await kit::showAdaptiveSheetOrDialog(context, [&](kit::ModalDialog *dialog) -> QWidget * {
        dialog->setObjectName(objectName);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(8, 12, 8, 12);
        layout->setSpacing(0);
        if (header) header(layout);
        for (int i = 0; i < entries.size(); ++i) {
            const SheetEntry &e = entries.at(i);
            auto *button = new QPushButton(kit::icon(e.iconName), QString());
            // One line per text, cut to the sheet's width.
            const QString title = button->fontMetrics().elidedText(e.title, Qt::ElideRight, 440);
            button->setText(e.subtitle.isEmpty() ? title : title + QLatin1Char('\n') + e.subtitle);
            button->setObjectName(QStringLiteral("sheet-entry"));
            button->setAccessibleName(e.title);
            button->setFlat(true);
            button->setAutoDefault(false);
            button->setIconSize(QSize(22, 22));
            button->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px;"));
            QObject::connect(button, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(i + 1); });
            layout->addWidget(button);
            if (e.dividerAfter) layout->addWidget(dividerLine());
        }
        layout->addStretch(1);
        return content;
    }, {.isDesktop = false, .isScrollControlled = true});
    if (!code) co_return std::nullopt;
    co_return *code - 1;
}

NoteCard::NoteCard(const Note &note, ToggleFn onToggle, OpenFn onOpen, QWidget *parent)
    : QFrame(parent), m_note(note) {
    const kit::UiColors &c = kit::uiColors();
    setObjectName(QStringLiteral("note-card"));
    setAccessibleName(noteDisplayTitle(note));
    // A faint raised surface sets each card off from the list.
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    QPalette cardPalette = palette();
    cardPalette.setColor(QPalette::Window, c.surfaceHigh);
    setPalette(cardPalette);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new ClickableRow(std::move(onOpen));
    header->setObjectName(QStringLiteral("note-card-header"));
    header->setAccessibleName(noteDisplayTitle(note));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(8);
    if (note.pinned) {
        auto *pin = kit::plainLabel();
        pin->setObjectName(QStringLiteral("note-pin"));
        pin->setPixmap(kit::icon(u"push_pin", c.primary).pixmap(18, 18));
        headerRow->addWidget(pin);
    }
    auto *title = new OneLineLabel(noteDisplayTitle(note));
    title->setObjectName(QStringLiteral("note-card-title"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(scaled(titleFont, 1.08));
    headerRow->addWidget(title, 1);
    const ChecklistProgress progress = checklistProgress(note.body);
    if (progress.total > 0) {
        auto *mark = new QWidget;
        mark->setObjectName(QStringLiteral("note-progress"));
        const QString count = QStringLiteral("%1/%2").arg(progress.done).arg(progress.total);
        mark->setAccessibleName(count);
        auto *markRow = new QHBoxLayout(mark);
        markRow->setContentsMargins(0, 0, 0, 0);
        markRow->setSpacing(8);
        markRow->addWidget(new ProgressRing(static_cast<double>(progress.done) / progress.total));
        auto *countLabel = kit::plainLabel(count);
        countLabel->setObjectName(QStringLiteral("note-progress-count"));
        countLabel->setFont(scaled(countLabel->font(), 0.88));
        markRow->addWidget(countLabel);
        headerRow->addWidget(mark);
    }
    layout->addWidget(header);

    auto *preview = new QVBoxLayout;
    preview->setContentsMargins(16, 0, 16, 12);
    preview->setSpacing(2);
    int rows = 0;
    const QStringList lines = note.body.split(QLatin1Char('\n'));
    for (int index = 0; index < lines.size() && rows < kPreviewRows; ++index) {
        const QString &line = lines.at(index);
        if (line.trimmed().isEmpty()) continue;
        ++rows;
        if (isChecklistLine(line)) {
            int start = 0;
            while (start < line.size() && line.at(start).isSpace()) ++start;
            // "- [x] item": the mark sits at index 3, the item's text after the six-character marker.
            const QString item = line.mid(start);
            const bool ticked = item.size() > 3 && item.at(3).toLower() == QLatin1Char('x');
            auto *row = new ClickableRow([onToggle, index] {
                if (onToggle) onToggle(index);
            });
            row->setObjectName(QStringLiteral("note-check-row"));
            row->setProperty("lineIndex", index);
            row->setProperty("ticked", ticked);
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 2, 0, 2);
            rowLayout->setSpacing(6);
            auto *box = kit::plainLabel();
            box->setPixmap(kit::icon(ticked ? u"check_box" : u"check_box_outline_blank", c.primary).pixmap(18, 18));
            rowLayout->addWidget(box);
            auto *text = new OneLineLabel(item.mid(6));
            text->setObjectName(QStringLiteral("note-check-text"));
            row->setAccessibleName(text->text());
            if (ticked) {
                QFont f = text->font();
                f.setStrikeOut(true);
                text->setFont(f);
                QPalette p = text->palette();
                p.setColor(QPalette::WindowText, kit::withAlpha(c.onSurface, 0.5));
                text->setPalette(p);
            }
            rowLayout->addWidget(text, 1);
            preview->addWidget(row);
        } else {
            auto *text = new OneLineLabel(line);
            text->setObjectName(QStringLiteral("note-preview-line"));
            text->setFont(scaled(text->font(), 0.92));
            preview->addWidget(text);
        }
    }
    if (rows > 0) layout->addLayout(preview);
    else delete preview;
}

NotesTabs::NotesTabs(AppState &app, std::optional<QString> connectionId, QString connectionName, bool panel,
                     QWidget *parent, Clock *clock)
    : QWidget(parent), m_app(app), m_clock(clock), m_connectionId(std::move(connectionId)), m_connectionName(std::move(connectionName)),
      m_panel(panel) {
    const auto t = AppLocalizations::of();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("notes-tabs"));
    m_tabs->setDocumentMode(true);

    auto *notesPage = new QWidget;
    notesPage->setObjectName(QStringLiteral("notes-list"));
    auto *pageLayout = new QVBoxLayout(notesPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(scrollingColumn(&m_list, {12, 8, 12, 16}, 8), 1);
    if (!m_panel) {
        // The all-notes tab's "New note" sits below the list, at its end.
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(12, 4, 16, 12);
        bar->addStretch(1);
        auto *create = new QPushButton(kit::icon(u"add"), t->notesNew());
        create->setObjectName(QStringLiteral("notes-new"));
        create->setAccessibleName(t->notesNew());
        connect(create, &QPushButton::clicked, this, [this] { launchGuarded(chooseTargetAndCreate(), kComponent); });
        bar->addWidget(create);
        pageLayout->addLayout(bar);
    }
    m_tabs->addTab(notesPage, t->notesTabNotes());
    m_journal = new JournalTab(app, m_panel ? JournalScope::connection(m_connectionId) : JournalScope::all(),
                               nullptr, m_clock);
    m_tabs->addTab(m_journal, t->notesTabJournal());
    outer->addWidget(m_tabs);

    connect(&m_app, &AppState::changed, this, [this] { guardedRun(kComponent, "reconstruir", [this] { rebuild(); }); });
    rebuild();
}

QWidget *NotesTabs::groupHeader(const QString &label) {
    auto *header = new OneLineLabel(label);
    header->setObjectName(QStringLiteral("notes-group-header"));
    QFont f = header->font();
    f.setWeight(QFont::DemiBold);
    header->setFont(f);
    QPalette p = header->palette();
    p.setColor(QPalette::WindowText, kit::uiColors().primary);
    header->setPalette(p);
    header->setContentsMargins(4, 10, 4, 2);
    return header;
}

void NotesTabs::addCards(QVBoxLayout *layout, const QList<Note> &notes) {
    for (const Note &note : notes) {
        const QString id = note.id;
        layout->addWidget(new NoteCard(
            note,
            [this, id](int lineIndex) { launchGuarded(m_app.toggleNoteCheckbox(id, lineIndex), kComponent); },
            [this, id] { openNote(id); }));
    }
}

void NotesTabs::rebuild() {
    const auto t = AppLocalizations::of();
    clearLayout(m_list);
    const QList<Note> &all = m_app.notes();
    const auto notesOf = [&all](const std::optional<QString> &connectionId) {
        QList<Note> out;
        for (const Note &n : all) {
            if (n.connectionId == connectionId) out << n;
        }
        return out;
    };
    QList<Note> loose = notesOf(std::nullopt);
    const auto emptyText = [&t] {
        auto *empty = kit::plainLabel(t->notesEmpty());
        empty->setObjectName(QStringLiteral("notes-empty"));
        dimLabel(empty);
        empty->setContentsMargins(4, 2, 4, 2);
        return empty;
    };

    if (!m_panel) {
        for (const SSHConnection &c : connectionsByName(m_app)) {
            const QList<Note> notes = notesOf(c.id);
            if (notes.isEmpty()) continue;
            m_list->addWidget(groupHeader(c.name));
            addCards(m_list, notes);
        }
        QList<Note> local;
        for (const Note &n : all) {
            if (n.connectionId && isLocalMachineId(n.connectionId)) local << n;
        }
        if (!local.isEmpty()) {
            m_list->addWidget(groupHeader(t->localTerminalTitle()));
            addCards(m_list, local);
        }
        m_list->addWidget(groupHeader(t->notesLoose()));
        if (loose.isEmpty()) m_list->addWidget(emptyText());
        else addCards(m_list, loose);
        m_list->addStretch(1);
        return;
    }

    m_list->addWidget(groupHeader(t->notesThisConnection(m_connectionName)));
    const QList<Note> mine = notesOf(m_connectionId);
    if (mine.isEmpty()) {
        auto *create = new QPushButton(kit::icon(u"note_add"), t->notesCreateForConnection(m_connectionName));
        create->setObjectName(QStringLiteral("notes-create-for-connection"));
        connect(create, &QPushButton::clicked, this,
                [this] { launchGuarded(createNote(m_connectionId), kComponent); });
        m_list->addWidget(create);
    } else {
        addCards(m_list, mine);
    }

    auto *looseToggle = new QToolButton;
    looseToggle->setObjectName(QStringLiteral("notes-loose-toggle"));
    looseToggle->setText(t->notesLoose());
    looseToggle->setAccessibleName(t->notesLoose());
    looseToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    looseToggle->setAutoRaise(true);
    looseToggle->setCheckable(true);
    looseToggle->setChecked(m_looseOpen);
    looseToggle->setIcon(kit::icon(m_looseOpen ? u"expand_less" : u"expand_more"));
    m_list->addWidget(looseToggle);
    auto *looseBox = new QWidget;
    looseBox->setObjectName(QStringLiteral("notes-loose-section"));
    auto *looseLayout = new QVBoxLayout(looseBox);
    looseLayout->setContentsMargins(0, 0, 0, 0);
    if (loose.isEmpty()) looseLayout->addWidget(emptyText());
    else addCards(looseLayout, loose);
    looseBox->setVisible(m_looseOpen);
    m_list->addWidget(looseBox);
    connect(looseToggle, &QToolButton::toggled, this, [this, looseBox, looseToggle](bool open) {
        m_looseOpen = open;
        looseBox->setVisible(open);
        looseToggle->setIcon(kit::icon(open ? u"expand_less" : u"expand_more"));
    });

    auto *create = new QPushButton(kit::icon(u"add"), t->notesNew());
    create->setObjectName(QStringLiteral("notes-new"));
    connect(create, &QPushButton::clicked, this, [this] { launchGuarded(createNote(m_connectionId), kComponent); });
    m_list->addSpacing(12);
    m_list->addWidget(create, 0, Qt::AlignLeft);
    m_list->addStretch(1);
}

void NotesTabs::openNote(const QString &noteId) {
    pushPage(this, new NoteEditorScreen(m_app, noteId, nullptr, m_clock));
}

QCoro::Task<void> NotesTabs::createNote(std::optional<QString> connectionId) {
    QPointer<NotesTabs> self(this);
    const Note note = co_await m_app.createNote(std::move(connectionId));
    if (self) openNote(note.id);
}

QCoro::Task<void> NotesTabs::chooseTargetAndCreate() {
    const auto t = AppLocalizations::of();
    const QList<SSHConnection> targets = connectionsByName(m_app);
    QList<SheetEntry> entries;
    for (const SSHConnection &c : targets) entries << SheetEntry{QStringLiteral("dns"), c.name, {}};
    entries << SheetEntry{QStringLiteral("sticky_note_2"), t->notesLoose(), {}};
    QPointer<NotesTabs> self(this);
    const std::optional<int> chosen = co_await chooseFromSheet(this, QStringLiteral("notes-target-sheet"), entries);
    if (!chosen || !self) co_return;
    std::optional<QString> connectionId;
    if (*chosen < targets.size()) connectionId = targets.at(*chosen).id;
    co_await createNote(connectionId);
}

NotesScreen::NotesScreen(AppState &app, bool embedded, QWidget *parent, Clock *clock)
    : NotesTabs(app, std::nullopt, QString(), false, parent, clock) {
    setObjectName(QStringLiteral("notes-screen"));
    if (embedded) return;
    // As a page: the tabs go into a frame with the title bar.
    auto *outer = static_cast<QVBoxLayout *>(layout());
    outer->removeWidget(tabs());
    outer->addWidget(pageFrame(AppLocalizations::of()->toolNotesTitle(), tabs(), {}));
}

NotesPanel::NotesPanel(AppState &app, QString connectionId, QString connectionName, QWidget *parent, Clock *clock)
    : NotesTabs(app, std::move(connectionId), std::move(connectionName), true, parent, clock) {
    setObjectName(QStringLiteral("notes-panel"));
}

}  // namespace qo
