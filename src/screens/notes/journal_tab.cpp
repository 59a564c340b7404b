#include "screens/notes/journal_tab.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "models/records/ssh_connection.h"
#include "screens/notes/notes_screen.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/storage/notes_store.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/chips.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"
#include "widgets/wrap_layout.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("journal_tab");

QDateTime localDateTimeOf(const DateTime &at) {
    return QDateTime::fromMSecsSinceEpoch(at.millisecondsSinceEpoch(), Qt::UTC).toLocalTime();
}

QString groupIconName(JournalGroup group) {
    switch (group) {
    case JournalGroup::manual: return QStringLiteral("edit_note");
    case JournalGroup::files: return QStringLiteral("folder_open");
    case JournalGroup::database: return QStringLiteral("storage");
    case JournalGroup::automation: return QStringLiteral("bolt");
    case JournalGroup::network: return QStringLiteral("alt_route");
    case JournalGroup::security: return QStringLiteral("shield");
    case JournalGroup::agents: return QStringLiteral("smart_toy");
    case JournalGroup::session: return QStringLiteral("power_settings_new");
    case JournalGroup::commands: return QStringLiteral("terminal");
    }
    return QStringLiteral("edit_note");
}

QFont scaledFont(const QFont &base, double factor, int weight = -1) {
    QFont f = base;
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * factor);
    else f.setPixelSize(std::max(1, static_cast<int>(f.pixelSize() * factor)));
    if (weight >= 0) f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

QLabel *smallLabel(const QString &text) {
    auto *label = kit::plainLabel(text);
    label->setFont(scaledFont(label->font(), 0.88));
    dimLabel(label);
    return label;
}

}  // namespace

QString journalKindLabel(const AppLocalizations &t, JournalKind kind) {
    switch (kind) {
    case JournalKind::manual: return t.journalKindManual();
    case JournalKind::sftpSave: return t.journalKindSftpSave();
    case JournalKind::sftpUpload: return t.journalKindSftpUpload();
    case JournalKind::sftpDownload: return t.journalKindSftpDownload();
    case JournalKind::sftpDelete: return t.journalKindSftpDelete();
    case JournalKind::sftpRename: return t.journalKindSftpRename();
    case JournalKind::sftpMkdir: return t.journalKindSftpMkdir();
    case JournalKind::sftpChmod: return t.journalKindSftpChmod();
    case JournalKind::sqlWrite: return t.journalKindSqlWrite();
    case JournalKind::snippetRun: return t.journalKindSnippetRun();
    case JournalKind::macroRun: return t.journalKindMacroRun();
    case JournalKind::multiexecRun: return t.journalKindMultiexecRun();
    case JournalKind::historyRun: return t.journalKindHistoryRun();
    case JournalKind::tunnelOpen: return t.journalKindTunnelOpen();
    case JournalKind::tunnelClose: return t.journalKindTunnelClose();
    case JournalKind::wireguardUp: return t.journalKindWireguardUp();
    case JournalKind::wireguardDown: return t.journalKindWireguardDown();
    case JournalKind::wolSent: return t.journalKindWolSent();
    case JournalKind::vncOpen: return t.journalKindVncOpen();
    case JournalKind::hostKeyAccepted: return t.journalKindHostKeyAccepted();
    case JournalKind::hostKeyChanged: return t.journalKindHostKeyChanged();
    case JournalKind::sshKeyCreated: return t.journalKindSshKeyCreated();
    case JournalKind::connectionEdited: return t.journalKindConnectionEdited();
    case JournalKind::kelpoAgentStart: return t.journalKindKelpoAgentStart();
    case JournalKind::kelpoAgentStop: return t.journalKindKelpoAgentStop();
    case JournalKind::kelpoPrompt: return t.journalKindKelpoPrompt();
    case JournalKind::kelpoWorkspaceClose: return t.journalKindKelpoWorkspaceClose();
    case JournalKind::connected: return t.journalKindConnected();
    case JournalKind::disconnected: return t.journalKindDisconnected();
    case JournalKind::recordingStart: return t.journalKindRecordingStart();
    case JournalKind::recordingStop: return t.journalKindRecordingStop();
    case JournalKind::commandTyped: return t.journalKindCommandTyped();
    }
    return t.journalKindManual();
}

QString journalGroupLabel(const AppLocalizations &t, JournalGroup group) {
    switch (group) {
    case JournalGroup::manual: return t.journalKindManual();
    case JournalGroup::files: return t.journalGroupFiles();
    case JournalGroup::database: return t.journalGroupDatabase();
    case JournalGroup::automation: return t.journalGroupAutomation();
    case JournalGroup::network: return t.journalGroupNetwork();
    case JournalGroup::security: return t.journalGroupSecurity();
    case JournalGroup::agents: return t.journalGroupAgents();
    case JournalGroup::session: return t.journalGroupSession();
    case JournalGroup::commands: return t.journalGroupCommands();
    }
    return t.journalKindManual();
}

QString journalOutcomeLabel(const AppLocalizations &t, const QString &value) {
    if (value == QLatin1String("done")) return t.journalOutcomeDone();
    if (value == QLatin1String("timeout")) return t.journalOutcomeTimeout();
    if (value == QLatin1String("cancelled")) return t.journalOutcomeCancelled();
    if (value == QLatin1String("failed")) return t.journalOutcomeFailed();
    return value;
}

std::optional<QString> journalMetaLine(const AppLocalizations &t, const JournalEntry &entry) {
    const auto value = [&entry](const char *key) -> std::optional<QString> {
        const std::optional<QString> v = entry.metaValue(QString::fromLatin1(key));
        if (!v) return std::nullopt;
        const QString trimmed = v->trimmed();
        if (trimmed.isEmpty()) return std::nullopt;
        return trimmed;
    };
    QStringList parts;
    if (auto v = value("engine")) parts << *v;
    if (auto v = value("database")) parts << *v;
    if (auto v = value("targets")) {
        bool ok = false;
        const qint64 n = v->toLongLong(&ok, 10);
        const bool digitsOnly = !v->isEmpty() && std::all_of(v->begin(), v->end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        parts << (ok && digitsOnly ? t.journalTargets(n) : *v);
    }
    if (auto v = value("outcome")) parts << journalOutcomeLabel(t, *v);
    if (auto v = value("fields")) parts << t.journalFieldsChanged(*v);
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

QString journalDayLabel(const AppLocalizations &t, QDate date, QDate today, const QLocale &locale) {
    if (date == today) return t.journalToday();
    if (date == today.addDays(-1)) return t.journalYesterday();
    return locale.toString(date, QLocale::LongFormat);
}

QString journalConnectionName(const AppLocalizations &t, const AppState &app,
                              const std::optional<QString> &connectionId) {
    if (!connectionId) return t.notesLoose();
    if (isLocalMachineId(connectionId)) return t.localTerminalTitle();
    for (const SSHConnection &c : app.connections()) {
        if (c.id == *connectionId) return c.name;
    }
    return *connectionId;
}

JournalTab::JournalTab(AppState &app, JournalScope scope, QWidget *parent, Clock *clock)
    : QWidget(parent), m_app(app), m_scope(std::move(scope)), m_clock(clock ? *clock : Clock::system()) {
    setObjectName(QStringLiteral("journal-tab"));
    const auto t = AppLocalizations::of();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 8);
    outer->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    // One chip row per group inside a wrapping layout, so that the chips flow onto a second line
    // in the narrow panel beside a terminal.
    auto *chips = new QWidget;
    chips->setObjectName(QStringLiteral("journal-chips"));
    auto *flow = new WrapLayout(6, 4);
    chips->setLayout(flow);
    for (int g = 1; g < static_cast<int>(enumCount<JournalGroup>()); ++g) {
        const auto group = static_cast<JournalGroup>(g);
        const QString id = QString::fromLatin1(EnumNames<JournalGroup>::names[g]);
        auto *chip = new kit::ChipRow(kit::ChipRow::Mode::multiple);
        chip->addChip(id, journalGroupLabel(*t, group));
        chip->setChecked(id, true);
        connect(chip, &kit::ChipRow::changed, this, [this, group](const QString &, bool checked) {
            guardedRun(kComponent, "filtro", [&] {
                if (checked) m_groups.insert(group);
                else m_groups.remove(group);
                rebuild();
            });
        });
        m_chips << chip;
        flow->addWidget(chip);
    }
    header->addWidget(chips, 1);
    if (!m_scope.isAll()) {
        m_menu = new QToolButton;
        m_menu->setObjectName(QStringLiteral("journal-menu"));
        m_menu->setToolTip(t->journalClear());
        m_menu->setAccessibleName(t->journalClear());
        m_menu->setIcon(kit::icon(u"more_vert"));
        m_menu->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(m_menu);
        QAction *clearAction = menu->addAction(kit::icon(u"cleaning_services"), t->journalClear());
        clearAction->setObjectName(QStringLiteral("clear"));
        connect(clearAction, &QAction::triggered, this, [this] { launchGuarded(clear(), kComponent); });
        m_menu->setMenu(menu);
        header->addWidget(m_menu, 0, Qt::AlignTop);
    }
    outer->addLayout(header);

    if (!m_scope.isAll()) {
        auto *switchBox = new QVBoxLayout;
        switchBox->setContentsMargins(0, 0, 0, 0);
        m_allSwitch = switchRow(switchBox, t->journalAllConnections());
        m_allSwitch->setObjectName(QStringLiteral("journal-all-connections"));
        connect(m_allSwitch, &QCheckBox::toggled, this, [this](bool on) {
            guardedRun(kComponent, "todas", [&] {
                m_allConnections = on;
                rebuild();
            });
        });
        outer->addLayout(switchBox);
    }

    outer->addWidget(dividerLine());
    m_scroll = scrollingColumn(&m_list, {0, 0, 0, 0}, 0);
    outer->addWidget(m_scroll, 1);
    // Reaching the end of the list (by the wheel, the keys or the bar) lists the next older day.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!m_allDaysShown && value >= bar->maximum() - bar->pageStep() / 4) {
            guardedRun(kComponent, "día anterior", [this] { showOlderDay(); });
        }
    });
    connect(bar, &QScrollBar::rangeChanged, this,
            [this] { guardedRun(kComponent, "día anterior", [this] { fillArea(); }); });
    outer->addWidget(dividerLine());

    m_composer = new QLineEdit;
    m_composer->setObjectName(QStringLiteral("journal-composer"));
    m_composer->setAccessibleName(t->journalWriteHint());
    m_composer->setPlaceholderText(t->journalWriteHint());
    m_composer->addAction(kit::icon(u"edit_note"), QLineEdit::LeadingPosition);
    connect(m_composer, &QLineEdit::returnPressed, this, [this] { launchGuarded(submit(), kComponent); });
    outer->addWidget(m_composer);

    connect(&m_app.notesStore(), &NotesStore::revisionChanged, this,
            [this] { guardedRun(kComponent, "revisión", [this] { rebuild(); }); });
    rebuild();
}

QWidget *JournalTab::dayHeader(const QString &label) {
    auto *header = kit::plainLabel(label);
    header->setObjectName(QStringLiteral("journal-day-header"));
    header->setFont(scaledFont(header->font(), 1.0, QFont::DemiBold));
    QPalette p = header->palette();
    p.setColor(QPalette::WindowText, kit::uiColors().primary);
    header->setPalette(p);
    header->setContentsMargins(0, 8, 0, 4);
    return header;
}

QWidget *JournalTab::entryRow(const JournalEntry &entry, const std::optional<QString> &connectionName) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("journal-row"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 5, 0, 5);
    layout->setSpacing(0);

    auto *time = smallLabel(localDateTimeOf(entry.at).toString(QStringLiteral("HH:mm")));
    time->setObjectName(QStringLiteral("journal-time"));
    time->setFixedWidth(40);
    time->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(time, 0, Qt::AlignTop);

    auto *icon = kit::plainLabel();
    icon->setPixmap(kit::icon(groupIconName(journalGroupOf(entry.kind)), c.onSurfaceDim).pixmap(18, 18));
    icon->setContentsMargins(0, 1, 8, 0);
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    const bool manual = entry.kind == JournalKind::manual;
    auto *first = kit::plainLabel(manual ? entry.text : journalKindLabel(*t, entry.kind));
    first->setObjectName(QStringLiteral("journal-title"));
    first->setWordWrap(true);
    first->setFont(scaledFont(first->font(), 1.0, QFont::DemiBold));
    column->addWidget(first);
    if (!manual && !entry.text.isEmpty()) {
        auto *text = kit::plainLabel(entry.text);
        text->setObjectName(QStringLiteral("journal-text"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (entry.kind == JournalKind::commandTyped || entry.kind == JournalKind::sqlWrite) {
            text->setFont(terminalSettingFont(m_app, std::max(10, QFontInfo(text->font()).pixelSize())));
        }
        column->addWidget(text);
    }
    if (const std::optional<QString> meta = journalMetaLine(*t, entry)) {
        auto *metaLabel = smallLabel(*meta);
        metaLabel->setObjectName(QStringLiteral("journal-meta"));
        metaLabel->setWordWrap(true);
        column->addWidget(metaLabel);
    }
    if (connectionName) {
        auto *name = smallLabel(*connectionName);
        name->setObjectName(QStringLiteral("journal-connection"));
        column->addWidget(name);
    }
    layout->addLayout(column, 1);
    return row;
}

void JournalTab::rebuild() {
    const auto t = AppLocalizations::of();
    clearLayout(m_list);
    m_oldestDay.reset();
    m_daysShown = 0;
    m_allDaysShown = false;
    m_list->addStretch(1);
    int shown = 0;
    while (shown < kFirstEntries) {
        const int added = appendOlderDay();
        if (added < 0) break;
        shown += added;
    }
    if (shown == 0) {
        auto *empty = smallLabel(t->journalEmpty());
        empty->setObjectName(QStringLiteral("journal-empty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(24, 24, 24, 24);
        m_list->insertWidget(0, empty);
    }
}

int JournalTab::appendOlderDay() {
    if (m_allDaysShown) return -1;
    const JournalScope scope = queriesAll() ? JournalScope::all() : m_scope;
    const NotesStore &store = m_app.notesStore();
    const std::optional<QDate> day = store.journalDayBefore(scope, m_groups, m_oldestDay);
    if (!day) {
        m_allDaysShown = true;
        return -1;
    }
    const QList<JournalEntry> entries = store.journalOfDay(scope, m_groups, *day);
    m_oldestDay = day;
    ++m_daysShown;
    const auto t = AppLocalizations::of();
    const QDate today = localDateTimeOf(m_clock.nowUtc()).date();
    const QLocale locale(t->localeName());
    // Before the stretch that closes the list.
    int at = m_list->count() - 1;
    m_list->insertWidget(at++, dayHeader(journalDayLabel(*t, *day, today, locale)));
    for (const JournalEntry &e : entries) {
        const std::optional<QString> connection =
            queriesAll() ? std::optional<QString>(journalConnectionName(*t, m_app, e.connectionId)) : std::nullopt;
        m_list->insertWidget(at++, entryRow(e, connection));
    }
    return static_cast<int>(entries.size());
}

bool JournalTab::showOlderDay() { return appendOlderDay() >= 0; }

void JournalTab::fillArea() {
    // A list shorter than its area cannot be scrolled to its end: older days join until it can.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (!m_allDaysShown && bar->maximum() == 0 && m_scroll->isVisible()) showOlderDay();
}

QCoro::Task<void> JournalTab::submit() {
    const QString text = m_composer->text().trimmed();
    if (text.isEmpty()) co_return;
    m_composer->clear();
    QPointer<JournalTab> self(this);
    // In a connection's tab the entry is that connection's even while all connections are listed.
    co_await m_app.journal().record(JournalKind::manual, text, m_scope.isAll() ? std::nullopt : m_scope.connectionId());
    if (self) rebuild();
}

QCoro::Task<void> JournalTab::clear() {
    if (m_scope.isAll()) co_return;
    const auto t = AppLocalizations::of();
    QPointer<JournalTab> self(this);
    const bool yes = co_await kit::confirmAction(
        this, {.title = t->journalClear(), .text = t->journalClearConfirm(), .primary = t->journalClear(), .destructive = true});
    if (!yes || !self) co_return;
    co_await m_app.notesStore().clearJournal(m_scope.connectionId());
    if (self) rebuild();
}

}  // namespace qo
