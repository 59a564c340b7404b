#include "screens/multiexec/multiexec_views.h"

#include "l10n/app_localizations.h"
#include "screens/list_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "screens/terminal/terminal_labels.h"
#include "services/app/app_state.h"
#include "services/session/ssh_session.h"
#include "services/storage/journal_recorder.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/terminal/paste_confirm_dialog.h"
#include "widgets/terminal/terminal_selection.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("Multiexec");

QColor fg(const ShellTheme &theme) { return QColor::fromRgba(theme.foreground); }
QColor bg(const ShellTheme &theme) { return QColor::fromRgba(theme.background); }

void paintWith(QWidget *w, const QColor &background, const QColor &foreground) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, foreground);
    p.setColor(QPalette::Text, foreground);
    p.setColor(QPalette::ButtonText, foreground);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// `over` laid at `opacity` on `base`.
QColor mix(const QColor &base, const QColor &over, double opacity) {
    return QColor::fromRgbF(float(base.redF() * (1 - opacity) + over.redF() * opacity),
                            float(base.greenF() * (1 - opacity) + over.greenF() * opacity),
                            float(base.blueF() * (1 - opacity) + over.blueF() * opacity));
}

}  // namespace

ShellTheme resolveTerminalTheme(const AppState &app) {
    if (std::optional<ShellTheme> theme = app.themeById(app.settings().themeId)) return *theme;
    return *builtInTheme(QStringLiteral("dracula"));
}

// --- selector

MultiexecSelectorSheet::MultiexecSelectorSheet(QList<MultiexecSessionPtr> sessions, QSet<QString> chosenIds,
                                               const ShellTheme &theme, MultiexecSend onSend,
                                               std::function<void(QList<MultiexecSessionPtr>)> done, QWidget *parent)
    : QWidget(parent),
      m_sessions(std::move(sessions)),
      m_chosen(std::move(chosenIds)),
      m_onSend(std::move(onSend)),
      m_done(std::move(done)) {
    const auto t = AppLocalizations::of();
    setObjectName(QStringLiteral("multiexec-selector"));
    paintWith(this, bg(theme), fg(theme));
    setMinimumSize(440, 360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    auto *title = kit::plainLabel(t->multiexecSelectorTitle());
    title->setObjectName(QStringLiteral("multiexec-selector-title"));
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    column->addWidget(title);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    auto chip = [&](const QString &text, const QString &name, std::function<void()> run) {
        auto *button = new QToolButton;
        button->setObjectName(name);
        button->setText(text);
        button->setAccessibleName(text);
        button->setStyleSheet(
            QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 12px; padding: 3px 10px; }")
                .arg(kit::withAlpha(fg(theme), 0.4).name(QColor::HexArgb)));
        connect(button, &QToolButton::clicked, this, [run = std::move(run)] { guardedRun(kComponent, "chip", run); });
        chips->addWidget(button);
    };
    chip(t->multiexecSelectAll(), QStringLiteral("multiexec-select-all"), [this] { selectAll(); });
    for (const QString &group : groups()) {
        chip(t->multiexecSelectGroup(group), QStringLiteral("multiexec-group-") + group,
             [this, group] { selectGroup(group); });
    }
    chips->addStretch(1);
    column->addLayout(chips);

    QVBoxLayout *list = nullptr;
    QScrollArea *scroll = scrollingColumn(&list, {0, 0, 0, 0}, 2);
    scroll->widget()->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    for (const MultiexecSessionPtr &s : m_sessions) {
        auto *row = new QWidget;
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(4, 4, 4, 4);
        rowLayout->setSpacing(0);
        auto *check = new QCheckBox(s->connection.name);
        check->setObjectName(QStringLiteral("multiexec-pick-") + s->id);
        check->setAccessibleName(s->connection.name);
        const QString id = s->id;
        connect(check, &QCheckBox::toggled, this,
                [this, id](bool on) { guardedRun(kComponent, "pick", [&] { setPicked(id, on); }); });
        rowLayout->addWidget(check);
        const QString subtitle = s->connection.group ? t->multiexecSelectGroup(*s->connection.group) +
                                                           QStringLiteral(" · ") + sessionSubtitle(*s)
                                                     : sessionSubtitle(*s);
        auto *sub = new ElidedLabel(subtitle);
        sub->setContentsMargins(24, 0, 0, 0);
        QPalette sp = sub->palette();
        sp.setColor(QPalette::WindowText, kit::withAlpha(fg(theme), 0.6));
        sub->setPalette(sp);
        rowLayout->addWidget(sub);
        list->addWidget(row);
        m_checks.insert(s->id, check);
    }
    list->addStretch(1);
    column->addWidget(scroll, 1);

    if (!isLauncher()) {
        m_start = new QPushButton(t->multiexecStart());
        m_start->setObjectName(QStringLiteral("multiexec-confirm"));
        m_start->setDefault(true);
        connect(m_start, &QPushButton::clicked, this, [this] {
            guardedRun(kComponent, "start", [&] {
                if (!m_chosen.isEmpty() && m_done) m_done(targets());
            });
        });
        column->addWidget(m_start);
    } else {
        auto *hint = kit::plainLabel(t->multiexecLauncherOutputHint());
        hint->setObjectName(QStringLiteral("multiexec-launcher-hint"));
        hint->setWordWrap(true);
        column->addWidget(hint);
        auto *row = new QHBoxLayout;
        m_command = formLineEdit(t->multiexecCommandHint());
        m_command->setObjectName(QStringLiteral("multiexec-command"));
        m_command->setAccessibleName(t->multiexecCommandHint());
        connect(m_command, &QLineEdit::textChanged, this,
                [this] { guardedRun(kComponent, "command", [&] { update(); }); });
        connect(m_command, &QLineEdit::returnPressed, this, [this] { launchGuarded(send(), kComponent); });
        row->addWidget(m_command, 1);
        m_send = new QPushButton(kit::icon(u"send"), t->multiexecSend());
        m_send->setObjectName(QStringLiteral("multiexec-send"));
        m_send->setAutoDefault(false);
        connect(m_send, &QPushButton::clicked, this, [this] { launchGuarded(send(), kComponent); });
        row->addWidget(m_send);
        column->addLayout(row);
    }
    update();
}

QList<MultiexecSessionPtr> MultiexecSelectorSheet::targets() const {
    QList<MultiexecSessionPtr> out;
    for (const MultiexecSessionPtr &s : m_sessions) {
        if (m_chosen.contains(s->id)) out << s;
    }
    return out;
}

QStringList MultiexecSelectorSheet::groups() const {
    QStringList names;
    for (const MultiexecSessionPtr &s : m_sessions) {
        if (s->connection.group && !names.contains(*s->connection.group)) names << *s->connection.group;
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return names;
}

bool MultiexecSelectorSheet::canSend() const {
    return !m_chosen.isEmpty() && m_command && !m_command->text().trimmed().isEmpty();
}

void MultiexecSelectorSheet::selectAll() {
    m_chosen.clear();
    for (const MultiexecSessionPtr &s : m_sessions) m_chosen.insert(s->id);
    update();
}

void MultiexecSelectorSheet::selectGroup(const QString &group) {
    m_chosen.clear();
    for (const MultiexecSessionPtr &s : m_sessions) {
        if (s->connection.group == group) m_chosen.insert(s->id);
    }
    update();
}

void MultiexecSelectorSheet::setPicked(const QString &sessionId, bool picked) {
    if (picked == m_chosen.contains(sessionId)) return;
    if (picked) {
        m_chosen.insert(sessionId);
    } else {
        m_chosen.remove(sessionId);
    }
    update();
}

void MultiexecSelectorSheet::update() {
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it) {
        const QSignalBlocker block(it.value());
        it.value()->setChecked(m_chosen.contains(it.key()));
    }
    if (m_start) m_start->setEnabled(!m_chosen.isEmpty());
    if (m_send) m_send->setEnabled(canSend());
}

QCoro::Task<void> MultiexecSelectorSheet::send() {
    if (!canSend() || !m_onSend) co_return;
    QPointer<MultiexecSelectorSheet> self = this;
    const QString command = m_command->text();
    auto sending = m_onSend(targets(), command);
    const bool sent = co_await std::move(sending);
    if (sent && self && self->isVisible()) self->m_command->clear();
}

QCoro::Task<std::optional<QList<MultiexecSessionPtr>>> showMultiexecSelector(QWidget *context, QSet<QString> chosenIds,
                                                                             QList<MultiexecSessionPtr> sessions,
                                                                             ShellTheme theme, MultiexecSend onSend) {
    auto result = std::make_shared<std::optional<QList<MultiexecSessionPtr>>>();
    auto build = [result, chosenIds, sessions, theme, onSend](kit::ModalDialog *dialog) -> QWidget * {
        dialog->setObjectName(QStringLiteral("multiexec-selector-dialog"));
        dialog->setWindowTitle(AppLocalizations::of()->multiexecSelectorTitle());
        QPointer<kit::ModalDialog> guard = dialog;
        return new MultiexecSelectorSheet(sessions, chosenIds, theme, onSend,
                                          [result, guard](QList<MultiexecSessionPtr> chosen) {
                                              *result = std::move(chosen);
                                              if (guard) guard->done(1);
                                          });
    };
    kit::AdaptiveSheetOptions options;
    options.backgroundColor = QColor::fromRgba(theme.background);
    options.isDesktop = true;
    options.isScrollControlled = true;
    auto showing = kit::showAdaptiveSheetOrDialog(context, std::move(build), options);
    const std::optional<int> code = co_await std::move(showing);
    if (!code || *code != 1) co_return std::nullopt;
    co_return *result;
}

QCoro::Task<bool> broadcastMultiexecCommand(AppState &app, QList<MultiexecSessionPtr> sessions, QString command,
                                            QWidget *context) {
    QList<MultiexecSessionPtr> targets;
    for (const MultiexecSessionPtr &s : sessions) {
        if (s->state == SessionState::connected) targets << s;
    }
    if (targets.isEmpty()) co_return false;
    const int lines = pasteLineCount(command);
    if (lines >= 2) {
        auto *dialog = new PasteConfirmDialog(command, lines, int(targets.size()), context);
        auto asking = runDialog(dialog);
        const std::optional<int> answer = co_await std::move(asking);
        if (!answer || *answer != QDialog::Accepted) co_return false;
    }
    // Each target alone: typing into a target's terminal would fan the text out again to every
    // broadcast tab (or to the multiexec group) that target belongs to.
    for (const MultiexecSessionPtr &target : targets) {
        if (!command.isEmpty()) target->writeStdin(command);
        target->writeStdin(QStringLiteral("\r"));
    }
    const QString count = QString::number(targets.size());
    for (const MultiexecSessionPtr &target : targets) {
        launchGuarded(app.journal().record(JournalKind::multiexecRun, command, target->connection.id,
                                           {{QStringLiteral("targets"), count}}),
                      kComponent);
    }
    co_return true;
}

// --- grid

MultiexecGridShape multiexecGridShape(int n) {
    if (n < 1) return {};
    MultiexecGridShape shape;
    shape.visibleCount = std::min(n, 9);
    shape.columns = shape.visibleCount <= 2 ? 1 : shape.visibleCount <= 4 ? 2 : 3;
    shape.rows = (shape.visibleCount + shape.columns - 1) / shape.columns;
    shape.hiddenCount = n - shape.visibleCount;
    return shape;
}

struct MultiexecGridView::Tile {
    MultiexecSessionPtr session;
    QFrame *frame = nullptr;
    QWidget *header = nullptr;
    QLabel *dot = nullptr;
    QLabel *name = nullptr;
    QPointer<QWidget> view;
};

MultiexecGridView::MultiexecGridView(QWidget *park, QWidget *parent) : QWidget(parent), m_park(park) {
    setObjectName(QStringLiteral("multiexec-grid"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_cells = new QWidget;
    m_gridLayout = new QGridLayout(m_cells);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setSpacing(0);
    column->addWidget(m_cells, 1);
    m_more = kit::plainLabel();
    m_more->setObjectName(QStringLiteral("multiexec-more"));
    m_more->setAlignment(Qt::AlignCenter);
    QFont f = m_more->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    m_more->setFont(f);
    m_more->hide();
    column->addWidget(m_more);
}

MultiexecGridView::~MultiexecGridView() { clear(); }

void MultiexecGridView::clear() {
    for (Tile *tile : std::as_const(m_tiles)) {
        // The terminal view belongs to the screen: back to the park before the tile goes.
        if (tile->view && m_park && tile->view->parentWidget() != m_park) {
            tile->view->hide();
            tile->view->setParent(m_park);
        }
        if (tile->view) tile->view->removeEventFilter(this);
        tile->frame->hide();
        tile->frame->deleteLater();
        delete tile;
    }
    m_tiles.clear();
    m_ids.clear();
    m_shape = {};
    m_more->hide();
}

QWidget *MultiexecGridView::tile(const QString &sessionId) const {
    for (Tile *t : m_tiles) {
        if (t->session->id == sessionId) return t->frame;
    }
    return nullptr;
}

void MultiexecGridView::setSessions(const QList<MultiexecSessionPtr> &sessions, std::optional<QString> focusedId,
                                    const ShellTheme &theme, TileBuilder builder, SessionAction onRemove,
                                    SessionAction onFocus) {
    const auto t = AppLocalizations::of();
    m_onRemove = std::move(onRemove);
    m_onFocus = std::move(onFocus);
    QStringList ids;
    for (const MultiexecSessionPtr &s : sessions) ids << s->id;
    const bool themeChanged = !(theme == m_theme);
    m_theme = theme;
    paintWith(this, bg(theme), fg(theme));
    const MultiexecGridShape shape = multiexecGridShape(int(sessions.size()));
    if (ids != m_ids || themeChanged) {
        clear();
        m_ids = ids;
        m_shape = shape;
        for (int i = 0; i < shape.visibleCount; ++i) {
            const MultiexecSessionPtr &s = sessions.at(i);
            auto *tile = new Tile;
            tile->session = s;
            tile->frame = new QFrame;
            tile->frame->setObjectName(QStringLiteral("multiexec-tile-") + s->id);
            tile->frame->setAccessibleName(sessionLabel(*s));
            auto *frameLayout = new QVBoxLayout(tile->frame);
            frameLayout->setContentsMargins(2, 2, 2, 2);
            frameLayout->setSpacing(0);
            tile->header = new QWidget;
            tile->header->setFixedHeight(24);
            tile->header->setAutoFillBackground(true);
            QPalette hp = tile->header->palette();
            hp.setColor(QPalette::Window, kit::withAlpha(fg(theme), 0.06));
            tile->header->setPalette(hp);
            auto *row = new QHBoxLayout(tile->header);
            row->setContentsMargins(6, 0, 0, 0);
            row->setSpacing(6);
            tile->dot = new QLabel;
            tile->dot->setFixedSize(8, 8);
            row->addWidget(tile->dot);
            tile->name = new ElidedLabel(sessionLabel(*s));
            row->addWidget(tile->name, 1);
            const QString removeTip = t->multiexecRemoveTile(sessionLabel(*s));
            auto *close = iconButton(kit::icon(u"close", fg(theme)), kit::plainToolTip(removeTip), "");
            close->setObjectName(QStringLiteral("multiexec-tile-close-") + s->id);
            close->setAccessibleName(removeTip);
            close->setIconSize(QSize(14, 14));
            close->setFixedSize(22, 22);
            std::weak_ptr<SSHSession> weak = s;
            connect(close, &QToolButton::clicked, this, [this, weak] {
                guardedRun(kComponent, "remove tile", [&] {
                    if (const auto session = weak.lock(); session && m_onRemove) m_onRemove(session);
                });
            });
            row->addWidget(close);
            frameLayout->addWidget(tile->header);
            const bool focused = focusedId == s->id;
            tile->view = builder ? builder(s, focused) : nullptr;
            if (tile->view) {
                frameLayout->addWidget(tile->view, 1);
                tile->view->show();
                tile->view->installEventFilter(this);
            } else {
                frameLayout->addStretch(1);
            }
            tile->frame->installEventFilter(this);
            tile->header->installEventFilter(this);
            m_gridLayout->addWidget(tile->frame, i / shape.columns, i % shape.columns);
            m_tiles << tile;
        }
        for (int c = 0; c < 3; ++c) m_gridLayout->setColumnStretch(c, c < shape.columns ? 1 : 0);
        for (int r = 0; r < 3; ++r) m_gridLayout->setRowStretch(r, r < shape.rows ? 1 : 0);
    }
    m_shape = shape;
    m_focusedId = std::move(focusedId);
    m_more->setVisible(shape.hiddenCount > 0);
    if (shape.hiddenCount > 0) m_more->setText(t->multiexecMoreHidden(shape.hiddenCount));
    QPalette mp = m_more->palette();
    mp.setColor(QPalette::WindowText, kit::withAlpha(fg(theme), 0.5));
    m_more->setPalette(mp);
    styleTiles();
}

void MultiexecGridView::styleTiles() {
    const kit::UiColors &c = kit::uiColors();
    for (Tile *tile : std::as_const(m_tiles)) {
        const bool focused = m_focusedId == tile->session->id;
        const QColor border = focused ? c.primary : kit::withAlpha(fg(m_theme), 0.15);
        tile->frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: %2px solid %3; margin: 2px; }")
                                       .arg(tile->frame->objectName(),
                                            focused ? QStringLiteral("1.5") : QStringLiteral("1"),
                                            border.name(QColor::HexArgb)));
        tile->frame->setProperty("focused", focused);
        const SessionState state = tile->session->state;
        const QColor dot = state == SessionState::connected    ? c.success
                           : state == SessionState::connecting ? c.warning
                                                               : c.error;
        tile->dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(dot.name()));
        tile->dot->setProperty("state", dot.name());
        QFont f = tile->name->font();
        f.setBold(focused);
        tile->name->setFont(f);
        QPalette np = tile->name->palette();
        np.setColor(QPalette::WindowText, focused ? fg(m_theme) : kit::withAlpha(fg(m_theme), 0.7));
        tile->name->setPalette(np);
    }
}

bool MultiexecGridView::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress) {
        for (Tile *tile : std::as_const(m_tiles)) {
            if (watched != tile->frame && watched != tile->header && watched != tile->view.data()) continue;
            if (m_focusedId != tile->session->id && m_onFocus) {
                const MultiexecSessionPtr session = tile->session;
                guardedRun(kComponent, "focus tile", [&] { m_onFocus(session); });
            }
            break;
        }
    }
    // The press goes on to the terminal.
    return QWidget::eventFilter(watched, event);
}

// --- mode bar

MultiexecModeBar::MultiexecModeBar(std::function<void()> onManage, std::function<void()> onExit, QWidget *parent)
    : QWidget(parent) {
    const auto t = AppLocalizations::of();
    setObjectName(QStringLiteral("multiexec-mode-bar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 2, 6, 2);
    row->setSpacing(8);
    m_icon = new QLabel;
    row->addWidget(m_icon);
    m_label = kit::plainLabel();
    m_label->setObjectName(QStringLiteral("multiexec-bar-label"));
    QFont bold = m_label->font();
    bold.setBold(true);
    m_label->setFont(bold);
    row->addWidget(m_label);
    m_warning = kit::plainLabel();
    // The warning takes the room left and is cut there, on one line.
    m_warning->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_warning->setObjectName(QStringLiteral("multiexec-warning"));
    row->addWidget(m_warning, 1);
    auto *manage = iconButton(kit::icon(u"playlist_add"), t->multiexecAdd(), "multiexec-manage");
    connect(manage, &QToolButton::clicked, this, [run = std::move(onManage)] {
        if (run) guardedRun(kComponent, "manage", run);
    });
    row->addWidget(manage);
    auto *exit = new QPushButton(t->multiexecExit());
    exit->setObjectName(QStringLiteral("multiexec-exit"));
    exit->setFlat(true);
    connect(exit, &QPushButton::clicked, this, [run = std::move(onExit)] {
        if (run) guardedRun(kComponent, "exit", run);
    });
    row->addWidget(exit);
}

void MultiexecModeBar::setCount(int count, const ShellTheme &theme) {
    const auto t = AppLocalizations::of();
    const QColor primary = kit::uiColors().primary;
    QPalette p = palette();
    p.setColor(QPalette::Window, mix(QColor::fromRgba(theme.background), primary, 0.16));
    p.setColor(QPalette::WindowText, QColor::fromRgba(theme.foreground));
    p.setColor(QPalette::ButtonText, QColor::fromRgba(theme.foreground));
    setPalette(p);
    setAutoFillBackground(true);
    m_icon->setPixmap(kit::icon(u"hub", primary).pixmap(18, 18));
    m_label->setText(t->multiexecBarLabel(count));
    m_warning->setText(t->multiexecWarning(count));
}

}  // namespace qo
