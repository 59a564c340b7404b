#include "screens/agents/kelpo_panel_screen.h"

#include "l10n/app_localizations.h"
#include "models/records/journal_entry.h"
#include "screens/agents/kelpo_agent_list.h"
#include "screens/list_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/storage/journal_recorder.h"
#include "widgets/dialog_kit.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("KelpoPanelScreen");

QLabel *band(const char *name, const QColor &background, const QColor &text) {
    auto *label = kit::plainLabel();
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setContentsMargins(16, 8, 16, 8);
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    label->setPalette(p);
    label->hide();
    return label;
}

QString chipLabel(const KelpoWorkspace &workspace) {
    return workspace.label.isEmpty() ? QStringLiteral("#") + QString::number(workspace.number) : workspace.label;
}

// The sheet's answer field: Ctrl+Enter sends, Enter starts a new line.
class AnswerField : public QPlainTextEdit {
public:
    std::function<void()> onSubmit;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & Qt::ControlModifier)) {
            event->accept();
            if (onSubmit) onSubmit();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

// How the agent sheet closed.
enum SheetResult { sheetDismissed = 0, sheetRespond = 10, sheetStart, sheetOpenLive, sheetStop };

QPushButton *sheetButton(const QString &text, const QString &icon, const char *name, QWidget *parent,
                         std::optional<QColor> colour = std::nullopt) {
    auto *button = new QPushButton(kit::icon(icon, colour), text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    button->setFlat(true);
    if (colour) button->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(colour->name()));
    return button;
}

}  // namespace

const std::vector<KelpoCommonKey> &kelpoCommonKeys() {
    static const std::vector<KelpoCommonKey> keys = [] {
        const auto t = AppLocalizations::of();
        return std::vector<KelpoCommonKey>{{t->kelpoKeyEnter(), QStringLiteral("Enter")},
                                           {t->kelpoKeyCtrlC(), QStringLiteral("C-c")},
                                           {t->kelpoKeyEsc(), QStringLiteral("Escape")},
                                           {t->kelpoKeyTab(), QStringLiteral("Tab")}};
    }();
    return keys;
}

KelpoPanelScreen::KelpoPanelScreen(std::shared_ptr<KelpoControl> control, QString connectionId,
                                   std::function<void(const KelpoAgent &)> onOpenLive, AppState *app, Clock &clock,
                                   QWidget *parent)
    : QWidget(parent),
      m_control(std::move(control)),
      m_connectionId(std::move(connectionId)),
      m_onOpenLive(std::move(onOpenLive)),
      m_app(app),
      m_clock(clock) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    setObjectName(QStringLiteral("kelpo-panel"));

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Workspace chips, scrolling sideways, and "New workspace" at the end.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 6, 12, 6);
    auto *chipsHolder = new QWidget;
    m_chips = new QHBoxLayout(chipsHolder);
    m_chips->setContentsMargins(0, 0, 0, 0);
    m_chips->setSpacing(6);
    auto *chipsScroll = new QScrollArea;
    chipsScroll->setObjectName(QStringLiteral("kelpo-workspaces"));
    chipsScroll->setWidget(chipsHolder);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setFixedHeight(44);
    header->addWidget(chipsScroll, 1);
    auto *newWorkspace = new QPushButton(kit::icon(u"add"), t->kelpoNewWorkspace());
    newWorkspace->setObjectName(QStringLiteral("kelpo-new-workspace"));
    newWorkspace->setFlat(true);
    newWorkspace->setAutoDefault(false);
    connect(newWorkspace, &QPushButton::clicked, this, [this] { launchGuarded(createWorkspace(), kComponent); });
    header->addWidget(newWorkspace);
    column->addLayout(header);

    m_protocolBand = band("kelpo-protocol-band", kit::withAlpha(c.warning, 0.22), c.onSurface);
    m_protocolBand->setText(t->kelpoProtocolMismatch());
    column->addWidget(m_protocolBand);
    m_errorBand = band("kelpo-error-band", kit::withAlpha(c.error, 0.22), c.onSurface);
    column->addWidget(m_errorBand);

    m_needsYou = new QWidget;
    m_needsYou->setObjectName(QStringLiteral("kelpo-needs-you"));
    m_needsYou->setAutoFillBackground(true);
    {
        QPalette p = m_needsYou->palette();
        p.setColor(QPalette::Window, kit::withAlpha(c.error, 0.22));
        m_needsYou->setPalette(p);
        auto *row = new QHBoxLayout(m_needsYou);
        row->setContentsMargins(16, 8, 16, 8);
        auto *icon = kit::plainLabel();
        icon->setPixmap(kit::icon(u"priority_high", c.error).pixmap(18, 18));
        row->addWidget(icon);
        auto *text = kit::plainLabel(t->kelpoNeedsYou());
        QFont f = text->font();
        f.setWeight(QFont::DemiBold);
        text->setFont(f);
        row->addWidget(text, 1);
    }
    m_needsYou->hide();
    column->addWidget(m_needsYou);
    column->addWidget(dividerLine());

    m_list = new KelpoAgentList([this](const KelpoAgent &agent) { launchGuarded(openAgentDetail(agent), kComponent); },
                                [this] { retry(); });
    column->addWidget(m_list, 1);

    auto *frame = pageFrame(t->kelpoAgentsTitle(), body, {}, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // An action that got no answer may still have happened: show what the tool says now.
    connect(m_control.get(), &KelpoControl::actionTimedOut, this, [this] { launchGuarded(bootstrap(), kComponent); });

    render();
    launchGuarded(bootstrap(), kComponent);
    m_pollTimer = m_clock.createTimer();
    QPointer<KelpoPanelScreen> guard(this);
    m_pollTimer->onTimeout = [guard] {
        if (guard) launchGuarded(guard->pollOnce(), kComponent);
    };
    m_pollTimer->start(kPollInterval, false);
}

KelpoPanelScreen::~KelpoPanelScreen() {
    if (m_pollTimer) m_pollTimer->stop();
}

bool KelpoPanelScreen::hasBlocked() const {
    if (!m_agents) return false;
    for (const KelpoAgent &a : *m_agents) {
        if (a.status == KelpoAgentStatus::blocked) return true;
    }
    return false;
}

void KelpoPanelScreen::render() {
    m_protocolBand->setVisible(m_protocolMismatch);
    m_errorBand->setText(m_error.value_or(QString()));
    m_errorBand->setVisible(m_error.has_value());
    m_needsYou->setVisible(hasBlocked());
    m_list->setState(m_agents, m_loading);
}

void KelpoPanelScreen::renderWorkspaces() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    while (QLayoutItem *item = m_chips->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const KelpoWorkspace &workspace : m_workspaces) {
        auto *chip = new QFrame;
        chip->setObjectName(QStringLiteral("kelpo-workspace-chip"));
        chip->setAccessibleName(chipLabel(workspace));
        chip->setStyleSheet(QStringLiteral("QFrame#kelpo-workspace-chip { border: 1px solid %1; border-radius: 14px; }")
                                .arg(c.divider.name()));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 2, 4, 2);
        row->setSpacing(6);
        if (workspace.focused) {
            auto *dot = kit::plainLabel();
            dot->setObjectName(QStringLiteral("kelpo-workspace-focused"));
            dot->setFixedSize(8, 8);
            dot->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 4px; }").arg(c.primary.name()));
            row->addWidget(dot);
        }
        auto *label = kit::plainLabel(chipLabel(workspace));
        label->setObjectName(QStringLiteral("kelpo-workspace-label"));
        row->addWidget(label);
        QToolButton *close = iconButton(kit::icon(u"close"), t->kelpoCloseWorkspace(), "kelpo-workspace-close");
        const KelpoWorkspace copy = workspace;
        connect(close, &QToolButton::clicked, this, [this, copy] { launchGuarded(closeWorkspace(copy), kComponent); });
        row->addWidget(close);
        m_chips->addWidget(chip);
    }
    m_chips->addStretch(1);
}

// --- loading

QCoro::Task<void> KelpoPanelScreen::bootstrap() {
    QPointer<KelpoPanelScreen> guard(this);
    std::shared_ptr<KelpoControl> control = m_control;
    auto asking = control->snapshot();
    const std::optional<KelpoSnapshot> snapshot = co_await std::move(asking);
    if (!guard) co_return;
    m_loading = false;
    if (snapshot) {
        m_workspaces = snapshot->workspaces;
        m_agents = snapshot->agents;
        m_protocolMismatch = snapshot->protocol != kKelpoProtocolVersion;
        renderWorkspaces();
    }
    render();
}

QCoro::Task<void> KelpoPanelScreen::pollOnce() {
    if (m_pollBusy) co_return;
    m_pollBusy = true;
    QPointer<KelpoPanelScreen> guard(this);
    std::shared_ptr<KelpoControl> control = m_control;
    try {
        auto asking = control->listAgents();
        std::optional<std::vector<KelpoAgent>> agents = co_await std::move(asking);
        if (!guard) co_return;
        m_agents = std::move(agents);
        m_loading = false;
        m_pollBusy = false;
        render();
    } catch (...) {
        if (guard) m_pollBusy = false;
        throw;
    }
}

void KelpoPanelScreen::retry() {
    m_loading = true;
    render();
    launchGuarded(bootstrap(), kComponent);
}

// --- actions

QCoro::Task<void> KelpoPanelScreen::runAction(QCoro::Task<KelpoActionOutcome> action, std::optional<JournalKind> kind,
                                              QString text, QList<QPair<QString, QString>> meta) {
    QPointer<KelpoPanelScreen> guard(this);
    // The journal outlives the page: an action that ends after it closed is still recorded.
    QPointer<AppState> app = m_app;
    const QString connectionId = m_connectionId;
    const KelpoActionOutcome outcome = co_await std::move(action);
    if (outcome.ok && kind && app) {
        auto recording = app->journal().record(*kind, text, connectionId, meta);
        co_await std::move(recording);
    }
    if (!guard) co_return;
    if (outcome.ok) {
        m_error.reset();
    } else {
        m_error = outcome.message.value_or(AppLocalizations::of()->kelpoActionFailed());
    }
    render();
}

QCoro::Task<void> KelpoPanelScreen::runActionOverSheet(QCoro::Task<KelpoActionOutcome> action) {
    QPointer<KelpoPanelScreen> guard(this);
    const KelpoActionOutcome outcome = co_await std::move(action);
    if (!guard) co_return;
    if (outcome.ok) {
        m_error.reset();
        render();
        co_return;
    }
    kit::Toast::show(this, outcome.message.value_or(AppLocalizations::of()->kelpoActionFailed()));
}

QCoro::Task<bool> KelpoPanelScreen::confirmDestructive(QString question, QWidget *over) {
    const auto t = AppLocalizations::of();
    const kit::ConfirmOptions ask{.title = t->kelpoAgentsTitle(),
                                  .text = question,
                                  .primary = t->kelpoConfirm(),
                                  .cancel = t->kelpoCancel(),
                                  .destructive = true};
    const bool confirmed = co_await kit::confirmAction(over ? over : this, ask);
    co_return confirmed;
}

QCoro::Task<void> KelpoPanelScreen::closeWorkspace(KelpoWorkspace workspace) {
    QPointer<KelpoPanelScreen> guard(this);
    const QString question = AppLocalizations::of()->kelpoCloseWorkspaceConfirm();
    const bool confirmed = co_await confirmDestructive(question, this);
    if (!confirmed || !guard) co_return;
    auto action = m_control->closeWorkspace(workspace.workspaceId);
    const QString text = workspace.label.isEmpty() ? workspace.workspaceId : workspace.label;
    QList<QPair<QString, QString>> meta{{QStringLiteral("workspaceId"), workspace.workspaceId}};
    co_await runAction(std::move(action), JournalKind::kelpoWorkspaceClose, text, meta);
    if (!guard) co_return;
    co_await bootstrap();
}

QCoro::Task<void> KelpoPanelScreen::createWorkspace() {
    const auto t = AppLocalizations::of();
    QPointer<KelpoPanelScreen> guard(this);
    DialogFrame frame = newDialog(this, "kelpo-text-prompt", t->kelpoNewWorkspace());
    auto *field = new QLineEdit(frame.dialog);
    field->setObjectName(QStringLiteral("kelpo-text-prompt-field"));
    field->setPlaceholderText(t->kelpoWorkspaceLabelHint());
    field->setAccessibleName(t->kelpoWorkspaceLabelHint());
    frame.layout->addWidget(field);
    addAnswerButtons(frame.dialog, frame.layout, t->kelpoCancel(), "kelpo-text-prompt-cancel", t->kelpoConfirm(), {},
                     "kelpo-text-prompt-confirm");
    auto answer = std::make_shared<QString>();
    connect(field, &QLineEdit::returnPressed, frame.dialog, &QDialog::accept);
    connect(frame.dialog, &QDialog::accepted, frame.dialog, [answer, field] { *answer = field->text().trimmed(); });
    field->setFocus();
    const std::optional<int> code = co_await runDialog(frame.dialog);
    if (!guard || code != QDialog::Accepted) co_return;
    auto action = m_control->createWorkspace(answer->isEmpty() ? std::nullopt : std::optional<QString>(*answer));
    co_await runAction(std::move(action));
    if (!guard) co_return;
    co_await bootstrap();
}

QCoro::Task<void> KelpoPanelScreen::startAgentFlow(KelpoAgent agent) {
    const auto t = AppLocalizations::of();
    QPointer<KelpoPanelScreen> guard(this);
    DialogFrame frame = newDialog(this, "kelpo-start-dialog", t->kelpoStartAgent());
    const auto field = [&](const QString &hint, const char *name) {
        auto *edit = new QLineEdit(frame.dialog);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setPlaceholderText(hint);
        edit->setAccessibleName(hint);
        frame.layout->addWidget(kit::plainLabel(hint, frame.dialog));
        frame.layout->addWidget(edit);
        return edit;
    };
    QLineEdit *name = field(t->kelpoAgentName(), "kelpo-start-name");
    QLineEdit *kind = field(t->kelpoStartKindHint(), "kelpo-start-kind");
    QLineEdit *pane = field(t->kelpoStartPaneHint(), "kelpo-start-pane");
    pane->setText(agent.paneId);
    QLabel *validation = kit::plainLabel(frame.dialog);
    validation->setObjectName(QStringLiteral("kelpo-start-validation"));
    {
        QPalette p = validation->palette();
        p.setColor(QPalette::WindowText, kit::uiColors().error);
        validation->setPalette(p);
    }
    validation->hide();
    frame.layout->addWidget(validation);
    QPushButton *confirm = addAnswerButtons(frame.dialog, frame.layout, t->kelpoCancel(), "kelpo-start-cancel",
                                            t->kelpoConfirm(), {}, "kelpo-start-confirm", /*primaryAccepts=*/false);
    struct StartRequest {
        QString name, kind, pane;
    };
    auto request = std::make_shared<StartRequest>();
    QDialog *dialog = frame.dialog;
    const auto submit = [=] {
        guardedRun(kComponent, "start agent", [&] {
            *request = {name->text().trimmed(), kind->text().trimmed(), pane->text().trimmed()};
            if (request->name.isEmpty() || request->kind.isEmpty() || request->pane.isEmpty()) {
                validation->setText(AppLocalizations::of()->kelpoStartValidation());
                validation->show();
                return;
            }
            dialog->accept();
        });
    };
    connect(confirm, &QPushButton::clicked, dialog, submit);
    for (QLineEdit *edit : {name, kind, pane}) connect(edit, &QLineEdit::returnPressed, dialog, submit);
    name->setFocus();
    const std::optional<int> code = co_await runDialog(dialog);
    if (!guard || code != QDialog::Accepted) co_return;
    auto action = m_control->startAgent(request->kind, request->name, request->pane);
    QList<QPair<QString, QString>> meta{{QStringLiteral("kind"), request->kind},
                                        {QStringLiteral("paneId"), request->pane}};
    co_await runAction(std::move(action), JournalKind::kelpoAgentStart, request->name, meta);
}

QCoro::Task<void> KelpoPanelScreen::openAgentDetail(KelpoAgent agent) {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    QPointer<KelpoPanelScreen> guard(this);
    auto *sheet = new kit::ModalDialog(this, kit::ModalDialog::Placement::bottomSheet);
    sheet->setObjectName(QStringLiteral("kelpo-agent-sheet"));
    sheet->setWindowTitle(agent.target());
    auto *content = new QWidget;
    content->setMinimumWidth(420);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);

    auto *header = new QHBoxLayout;
    auto *robot = kit::plainLabel();
    robot->setPixmap(kit::icon(u"smart_toy", c.primary).pixmap(22, 22));
    header->addWidget(robot);
    auto *title = new ElidedLabel(agent.target());
    title->setObjectName(QStringLiteral("kelpo-sheet-title"));
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    title->setFont(f);
    header->addWidget(title, 1);
    column->addLayout(header);

    auto *answerRow = new QHBoxLayout;
    auto *answer = new AnswerField;
    answer->setObjectName(QStringLiteral("kelpo-answer"));
    answer->setPlaceholderText(t->kelpoRespondHint());
    answer->setAccessibleName(t->kelpoRespondHint());
    answer->setTabChangesFocus(true);
    const int line = answer->fontMetrics().lineSpacing();
    answer->setMinimumHeight(line + 16);
    answer->setMaximumHeight(4 * line + 16);
    answerRow->addWidget(answer, 1);
    QToolButton *send = iconButton(kit::icon(u"send"), t->kelpoSend(), "kelpo-answer-send");
    answerRow->addWidget(send, 0, Qt::AlignTop);
    column->addLayout(answerRow);
    QPushButton *respond = sheetButton(t->kelpoRespond(), QStringLiteral("reply"), "kelpo-respond", content);
    column->addWidget(respond, 0, Qt::AlignLeft);

    auto answerText = std::make_shared<QString>();
    const auto submitRespond = [sheet, answer, answerText] {
        const QString text = answer->toPlainText().trimmed();
        if (text.isEmpty()) return;
        *answerText = text;
        sheet->done(sheetRespond);
    };
    answer->onSubmit = submitRespond;
    connect(send, &QToolButton::clicked, sheet, submitRespond);
    connect(respond, &QPushButton::clicked, sheet, submitRespond);

    column->addWidget(dividerLine());
    column->addWidget(sectionLabel(t->kelpoSendKeys()));
    auto *keys = new QHBoxLayout;
    for (const KelpoCommonKey &key : kelpoCommonKeys()) {
        auto *button = new QPushButton(key.label);
        button->setObjectName(QStringLiteral("kelpo-key"));
        button->setAutoDefault(false);
        const QString name = key.key;
        connect(button, &QPushButton::clicked, this, [this, agent, name] {
            auto action = m_control->sendKeys(agent.target(), {name});
            launchGuarded(runActionOverSheet(std::move(action)), kComponent);
        });
        keys->addWidget(button);
    }
    keys->addStretch(1);
    column->addLayout(keys);

    column->addWidget(dividerLine());
    auto *actions = new QHBoxLayout;
    QPushButton *start = sheetButton(t->kelpoStartAgent(), QStringLiteral("rocket_launch"), "kelpo-start", content);
    QPushButton *live = sheetButton(t->kelpoOpenLive(), QStringLiteral("open_in_full"), "kelpo-open-live", content);
    QPushButton *stop = sheetButton(t->kelpoStop(), QStringLiteral("stop"), "kelpo-stop", content, c.error);
    connect(start, &QPushButton::clicked, sheet, [sheet] { sheet->done(sheetStart); });
    connect(live, &QPushButton::clicked, sheet, [sheet] { sheet->done(sheetOpenLive); });
    QPointer<kit::ModalDialog> sheetGuard(sheet);
    connect(stop, &QPushButton::clicked, sheet, [this, sheetGuard] {
        launchGuarded(
            [](KelpoPanelScreen *self, QPointer<kit::ModalDialog> s) -> QCoro::Task<void> {
                QPointer<KelpoPanelScreen> screen(self);
                const QString question = AppLocalizations::of()->kelpoStopConfirm();
                const bool confirmed = co_await self->confirmDestructive(question, s);
                if (confirmed && s && screen) s->done(sheetStop);
            }(this, sheetGuard),
            kComponent);
    });
    actions->addWidget(start);
    actions->addWidget(live);
    actions->addWidget(stop);
    actions->addStretch(1);
    column->addLayout(actions);
    sheet->setContent(content);
    answer->setFocus();

    const std::optional<int> code = co_await runDialog(sheet);
    if (!guard || !code) co_return;
    switch (*code) {
        case sheetRespond: {
            auto action = m_control->prompt(agent.target(), *answerText);
            QList<QPair<QString, QString>> meta{{QStringLiteral("agent"), agent.target()}};
            co_await runAction(std::move(action), JournalKind::kelpoPrompt, *answerText, meta);
            break;
        }
        case sheetStart:
            co_await startAgentFlow(agent);
            break;
        case sheetOpenLive:
            if (m_onOpenLive) m_onOpenLive(agent);
            break;
        case sheetStop: {
            auto action = m_control->stopAgentByPane(agent.paneId);
            QList<QPair<QString, QString>> meta{{QStringLiteral("paneId"), agent.paneId}};
            co_await runAction(std::move(action), JournalKind::kelpoAgentStop, agent.target(), meta);
            break;
        }
        default:
            break;
    }
}

}  // namespace qo
