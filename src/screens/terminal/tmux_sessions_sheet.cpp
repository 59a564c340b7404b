#include "screens/terminal/tmux_sessions_sheet.h"

#include "l10n/app_localizations.h"
#include "screens/list_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/session/remote_probes.h"
#include "services/session/ssh_session.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/plain_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("TmuxSessionsSheet");

QLabel *glyph(QStringView name, const QColor &colour, int size = 20) {
    auto *label = kit::plainLabel();
    label->setPixmap(kit::icon(name, colour).pixmap(size, size));
    return label;
}

}  // namespace

TmuxSessionsSheet::TmuxSessionsSheet(TmuxRunner run, QWidget *parent, Clock &clock)
    : kit::ModalDialog(parent, Placement::bottomSheet), m_run(std::move(run)), m_clock(clock) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    setObjectName(QStringLiteral("tmux-sessions-sheet"));
    setWindowTitle(t->tmuxSessionsTooltip());
    auto *content = new QWidget;
    content->setMinimumSize(420, 320);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 8, 8);
    header->setSpacing(10);
    header->addWidget(glyph(u"list", c.onSurface));
    auto *title = kit::plainLabel(t->tmuxSessionsTooltip());
    title->setObjectName(QStringLiteral("tmux-sessions-title"));
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    header->addWidget(title, 1);
    auto *newButton = new QPushButton(kit::icon(u"add"), t->tmuxSessionsNew());
    newButton->setObjectName(QStringLiteral("tmux-sessions-new"));
    newButton->setFlat(true);
    newButton->setAutoDefault(false);
    connect(newButton, &QPushButton::clicked, this, [this] { launchGuarded(create(), kComponent); });
    header->addWidget(newButton);
    m_refresh = iconButton(kit::icon(u"refresh"), t->tmuxSessionsRefresh(), "tmux-sessions-refresh");
    connect(m_refresh, &QToolButton::clicked, this, [this] { launchGuarded(refresh(), kComponent); });
    header->addWidget(m_refresh);
    column->addLayout(header);

    m_band = kit::plainLabel();
    m_band->setObjectName(QStringLiteral("tmux-sessions-error"));
    m_band->setWordWrap(true);
    m_band->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_band->setContentsMargins(16, 8, 16, 8);
    m_band->setAutoFillBackground(true);
    QPalette bandPalette = m_band->palette();
    bandPalette.setColor(QPalette::Window, kit::withAlpha(c.error, 0.22));
    bandPalette.setColor(QPalette::WindowText, c.onSurface);
    m_band->setPalette(bandPalette);
    m_band->hide();
    column->addWidget(m_band);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, c.divider);
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    auto *bodyWidget = new QWidget;
    m_body = new QVBoxLayout(bodyWidget);
    m_body->setContentsMargins(8, 8, 8, 8);
    m_body->setSpacing(2);
    column->addWidget(bodyWidget, 1);
    setContent(content);

    render();
    launchGuarded(refresh(), kComponent);
}

void TmuxSessionsSheet::render() {
    const auto t = AppLocalizations::of();
    m_refresh->setEnabled(!m_loading);
    if (m_actionError) {
        m_band->setText(t->tmuxSessionsError(*m_actionError));
    } else if (m_actionFailed) {
        m_band->setText(t->tmuxSessionsFailed());
    }
    m_band->setVisible(m_actionError || m_actionFailed);

    clearLayout(m_body);
    if (m_loading) {
        m_body->addStretch(1);
        m_body->addWidget(busyIndicator(), 0, Qt::AlignHCenter);
        m_body->addStretch(1);
        return;
    }
    if (m_unavailable) {
        m_body->addStretch(1);
        m_body->addWidget(centredText(t->tmuxSessionsUnavailable(), "tmux-sessions-unavailable"));
        auto *retry = new QPushButton(t->tmuxSessionsRetry());
        retry->setObjectName(QStringLiteral("tmux-sessions-retry"));
        retry->setAutoDefault(false);
        connect(retry, &QPushButton::clicked, this, [this] { launchGuarded(refresh(), kComponent); });
        m_body->addWidget(retry, 0, Qt::AlignHCenter);
        m_body->addStretch(1);
        return;
    }
    const QList<TmuxSession> sessions = m_sessions.value_or(QList<TmuxSession>());
    if (sessions.isEmpty()) {
        m_body->addStretch(1);
        m_body->addWidget(centredText(t->tmuxSessionsEmpty(), "tmux-sessions-empty"));
        m_body->addStretch(1);
        return;
    }
    for (const TmuxSession &session : sessions) m_body->addWidget(sessionRow(session));
    m_body->addStretch(1);
}

QWidget *TmuxSessionsSheet::sessionRow(const TmuxSession &session) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    const bool inUse = session.attached >= 1;
    auto *row = new RowButton;
    row->setObjectName(QStringLiteral("tmux-session-row"));
    row->setAccessibleName(session.name);
    connect(row, &QPushButton::clicked, this, [this, session] { launchGuarded(switchTo(session), kComponent); });
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(10, 4, 4, 4);
    line->setSpacing(10);
    line->addWidget(inUse ? glyph(u"play_circle", c.primary) : glyph(u"radio_button_unchecked", c.onSurfaceDim));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    auto *name = new ElidedLabel(session.name);
    name->setObjectName(QStringLiteral("tmux-session-name"));
    titleLine->addWidget(name);
    if (inUse) {
        auto *badge = kit::plainLabel(t->tmuxSessionsAttached());
        badge->setObjectName(QStringLiteral("tmux-session-attached"));
        QPalette p = badge->palette();
        p.setColor(QPalette::WindowText, c.primary);
        badge->setPalette(p);
        QFont small = badge->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        badge->setFont(small);
        // On the name's baseline rather than centred beside it.
        badge->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        badge->setFixedHeight(name->fontMetrics().ascent() + 2);
        titleLine->addWidget(badge, 0, Qt::AlignTop);
    }
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    auto *windows = kit::plainLabel(t->tmuxSessionsWindows(session.windows));
    windows->setObjectName(QStringLiteral("tmux-session-windows"));
    dimLabel(windows);
    texts->addWidget(windows);
    line->addLayout(texts, 1);
    QToolButton *renameButton = iconButton(kit::icon(u"edit"), t->tmuxSessionsRename(), "tmux-session-rename");
    connect(renameButton, &QToolButton::clicked, this, [this, session] { launchGuarded(rename(session), kComponent); });
    line->addWidget(renameButton);
    row->finish();
    return row;
}

QCoro::Task<void> TmuxSessionsSheet::refresh() {
    QPointer<TmuxSessionsSheet> self(this);
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_unavailable = false;
    render();
    auto listing = TmuxControl::listSessions(m_run, m_clock);
    std::optional<QList<TmuxSession>> listed = co_await std::move(listing);
    if (listed && listed->isEmpty() && self) {
        // The list command hides tmux's complaints, so an empty answer may mean there is no tmux at
        // all: ask the shell whether it can find one.
        auto probing = RemoteProbes::probeTmux(m_run, m_clock);
        const std::optional<TmuxProbeResult> probe = co_await std::move(probing);
        if (!probe || !probe->found) listed.reset();
    }
    if (!self || generation != m_generation) co_return;
    m_loading = false;
    m_unavailable = !listed;
    m_sessions = std::move(listed);
    render();
}

QCoro::Task<bool> TmuxSessionsSheet::act(QString command) {
    QPointer<TmuxSessionsSheet> self(this);
    auto running = TmuxControl::runAction(m_run, std::move(command), m_clock);
    const TmuxActionOutcome outcome = co_await std::move(running);
    if (!self || !isShown()) co_return outcome.ok;
    m_actionError = outcome.ok ? std::nullopt : outcome.detail;
    m_actionFailed = !outcome.ok && !outcome.detail;
    render();
    if (outcome.ok) {
        auto refreshing = refresh();
        co_await std::move(refreshing);
    }
    co_return outcome.ok;
}

QCoro::Task<void> TmuxSessionsSheet::switchTo(TmuxSession session) {
    QPointer<TmuxSessionsSheet> self(this);
    auto switching = act(TmuxControl::switchCommand(session.name));
    const bool ok = co_await std::move(switching);
    if (ok && self && isShown()) accept();
}

QCoro::Task<void> TmuxSessionsSheet::rename(TmuxSession session) {
    QPointer<TmuxSessionsSheet> self(this);
    auto asking = askTmuxSessionName(this, AppLocalizations::of()->tmuxSessionsRenameTitle(), session.name);
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || !self || !isShown()) co_return;
    auto renaming = act(TmuxControl::renameCommand(session.name, *name));
    co_await std::move(renaming);
}

QCoro::Task<void> TmuxSessionsSheet::create() {
    QPointer<TmuxSessionsSheet> self(this);
    auto asking = askTmuxSessionName(this, AppLocalizations::of()->tmuxSessionsNewTitle());
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || !self || !isShown()) co_return;
    auto creating = act(TmuxControl::newCommand(*name));
    co_await std::move(creating);
}

QCoro::Task<std::optional<QString>> askTmuxSessionName(QWidget *context, QString title,
                                                       std::optional<QString> initial) {
    const auto t = AppLocalizations::of();
    DialogFrame frame = newDialog(context, "tmux-session-name-dialog", title);
    QDialog *const dialog = frame.dialog;
    QLineEdit *edit = formLineEdit();
    edit->setObjectName(QStringLiteral("tmux-session-name-field"));
    edit->setAccessibleName(t->tmuxSessionsNameLabel());
    edit->setText(initial.value_or(QString()));
    auto *field = new FormField(t->tmuxSessionsNameLabel(), edit);
    frame.layout->addWidget(field);
    QPushButton *save =
        addAnswerButtons(dialog, frame.layout, t->actionCancel(), "cancel", t->actionSave(), {}, "save", false);

    auto answer = std::make_shared<std::optional<QString>>();
    const auto submit = [dialog, edit, field, answer] {
        guardedRun(kComponent, "name submit", [&] {
            const QString name = edit->text().trimmed();
            if (!TmuxControl::isValidSessionName(name)) {
                field->setError(AppLocalizations::of()->tmuxSessionsNameInvalid());
                return;
            }
            *answer = name;
            dialog->accept();
        });
    };
    QObject::connect(save, &QPushButton::clicked, dialog, submit);
    QObject::connect(edit, &QLineEdit::returnPressed, dialog, submit);
    QObject::connect(edit, &QLineEdit::textEdited, dialog, [field] {
        if (!field->error().isEmpty()) field->setError({});
    });
    edit->setFocus();
    const std::optional<int> result = co_await runDialog(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *answer;
}

void openTmuxSessionsSheet(AppState &app, const QString &sessionId, QWidget *parent) {
    std::shared_ptr<SSHSession> session;
    for (const auto &s : app.sessions()) {
        if (s->id == sessionId) session = s;
    }
    if (!session || !session->client) return;
    auto *sheet = new TmuxSessionsSheet(sshExecRunner(session->client.get()), parent);
    launchGuarded([](TmuxSessionsSheet *sheet) -> QCoro::Task<void> { co_await runDialog(sheet); }(sheet), kComponent);
}

}  // namespace qo
