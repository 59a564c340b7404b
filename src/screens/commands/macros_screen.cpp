#include "screens/commands/macros_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "l10n/app_localizations.h"
#include "screens/commands/command_parts.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "services/app/app_state.h"
#include "services/commands/macro_runner.h"
#include "services/commands/macro_service.h"
#include "services/session/ssh_session.h"
#include "widgets/desktop_panel.h"
#include "widgets/focus_list_tile.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace qo {

namespace {

using namespace Qt::StringLiterals;
using commandparts::iconButton;
using commandparts::labelled;
const QString kComponent = u"macros"_s;
constexpr std::chrono::seconds kProgressDuration{86400};
constexpr std::chrono::seconds kCopiedDuration{1};

void dismissToast(const QPointer<QWidget> &host) {
    if (!host) return;
    if (kit::Toast *toast = kit::Toast::current(host)) toast->dismiss();
}

// Lets the user pick one of several connected sessions; none when dismissed.
QCoro::Task<std::shared_ptr<SSHSession>> pickSession(QWidget *context, QList<std::shared_ptr<SSHSession>> sessions) {
    const auto t = AppLocalizations::of();
    auto chosen = std::make_shared<int>(-1);
    auto build = [sessions, t, chosen](kit::ModalDialog *dialog) -> QWidget * {
        dialog->setObjectName(u"macro-pick-session"_s);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(16, 16, 16, 16);
        QLabel *title = kit::plainLabel(t->macroPickSession(), content);
        QFont f = title->font();
        f.setPixelSize(16);
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        layout->addWidget(title);
        for (int i = 0; i < sessions.size(); ++i) {
            const SSHConnection &c = sessions[i]->connection;
            auto *entry = new QPushButton(kit::icon(u"terminal"_s), c.name + u"\n"_s + c.username + u"@"_s + c.host +
                                                                        u":"_s + QString::number(c.port));
            entry->setObjectName(u"macro-session-"_s + sessions[i]->id);
            entry->setFlat(true);
            entry->setStyleSheet(u"text-align: left; padding: 6px;"_s);
            QObject::connect(entry, &QPushButton::clicked, dialog, [dialog, chosen, i] {
                *chosen = i;
                dialog->done(1);
            });
            layout->addWidget(entry);
        }
        layout->addStretch(1);
        return content;
    };
    kit::AdaptiveSheetOptions options;
    options.isDesktop = false;
    auto showing = kit::showAdaptiveSheetOrDialog(context, build, options);
    const std::optional<int> code = co_await std::move(showing);
    if (code != 1 || *chosen < 0) co_return std::shared_ptr<SSHSession>();
    co_return sessions[*chosen];
}

}  // namespace

MacrosScreen::MacrosScreen(AppState &app, MacroService &macros, Clock *clock, QWidget *parent)
    : QWidget(parent), m_app(app), m_macros(macros), m_clock(clock) {
    setObjectName(u"macros-screen"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    const auto t = AppLocalizations::of();
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(&column, {12, 12, 12, 12}, 8);
    m_list = column;
    m_add = iconButton(u"macro-add"_s, u"add"_s, t->macrosAdd());
    connect(m_add, &QToolButton::clicked, this,
            [this] { guardedRun(kComponent, "new macro", [&] { newMacro(this, m_macros); }); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll, 1);
    auto *addRow = new QHBoxLayout;
    addRow->setContentsMargins(12, 4, 12, 12);
    addRow->addStretch(1);
    addRow->addWidget(m_add);
    outer->addLayout(addRow);
    connect(&m_macros, &MacroService::changed, this, [this] { guardedRun(kComponent, "rebuild", [&] { rebuild(); }); });
    rebuild();
}

void MacrosScreen::rebuild() {
    const auto t = AppLocalizations::of();
    const kit::UiColors &c = kit::uiColors();
    clearLayout(m_list);
    if (const std::optional<QString> error = m_macros.openError()) {
        QLabel *problem = kit::plainLabel(t->macrosStoreUnavailable(*error));
        problem->setObjectName(u"macros-unavailable"_s);
        problem->setWordWrap(true);
        QPalette p = problem->palette();
        p.setColor(QPalette::WindowText, c.error);
        problem->setPalette(p);
        m_list->addWidget(problem);
    }
    const QList<Macro> macros = m_macros.macros();
    if (macros.isEmpty()) {
        commandparts::addEmptyState(m_list, u"playlist_play"_s, {}, t->macrosEmpty(), u"macros-empty"_s,
                                    t->macrosEmptyHint());
        return;
    }
    for (const Macro &m : macros) m_list->addWidget(card(m));
    m_list->addStretch(1);
}

QWidget *MacrosScreen::card(const Macro &macro) {
    const auto t = AppLocalizations::of();
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 8, 8, 8);
    auto *icon = kit::plainLabel(frame);
    icon->setPixmap(kit::icon(u"edit"_s).pixmap(18, 18));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *name = kit::plainLabel(macro.name, frame);
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    texts->addWidget(name);
    const QString count = t->macrosStepCount(macro.steps.size());
    const QString description = macro.description.value_or(QString());
    QLabel *sub = kit::plainLabel(description.isEmpty() ? count : description + u"\n"_s + count, frame);
    sub->setObjectName(u"macro-subtitle-"_s + macro.id);
    dimLabel(sub);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    QPointer<MacrosScreen> self(this);
    QToolButton *run = iconButton(runKey(macro.id), u"play_arrow"_s, t->macroRun());
    connect(run, &QToolButton::clicked, this, [this, macro] { launchGuarded(runMacro(macro), kComponent); });
    row->addWidget(run);
    QToolButton *copy = iconButton(u"macro-copy-"_s + macro.id, u"copy_all"_s, t->macrosCopyAll());
    connect(copy, &QToolButton::clicked, this,
            [this, macro] { guardedRun(kComponent, "copy all", [&] { copyAll(macro); }); });
    row->addWidget(copy);
    auto *tile = new FocusListTile(frame, [self, macro] {
        if (self) editMacro(self, self->m_macros, macro);
    });
    tile->setObjectName(u"macro-card-"_s + macro.id);
    tile->setAccessibleName(macro.name);
    return tile;
}

void MacrosScreen::copyAll(const Macro &macro) {
    QStringList commands;
    for (const MacroStep &s : macro.steps) commands << s.command;
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(commands.join(u'\n'));
    kit::Toast::show(this, AppLocalizations::of()->cmdSearchCopy(), {}, kCopiedDuration);
}

void MacrosScreen::newMacro(QWidget *context, MacroService &macros) { editMacro(context, macros, std::nullopt); }

void MacrosScreen::editMacro(QWidget *context, MacroService &macros, std::optional<Macro> macro) {
    if (DesktopPanelController *panel = DesktopPanelController::of(context)) {
        QPointer<DesktopPanelController> guard(panel);
        panel->openDetail(new MacroEditScreen(macros, std::move(macro), true, [guard] {
            if (guard) guard->closeDetail();
        }));
        return;
    }
    pushPage(context, new MacroEditScreen(macros, std::move(macro), false, {}));
}

QCoro::Task<void> MacrosScreen::runMacro(Macro macro) {
    QList<std::shared_ptr<SSHSession>> connected;
    for (const auto &s : m_app.sessions()) {
        if (s->state == SessionState::connected) connected << s;
    }
    if (connected.isEmpty()) {
        kit::Toast::show(this, AppLocalizations::of()->macroRunNoSession());
        co_return;
    }
    QPointer<QWidget> self(this);
    AppState *app = &m_app;
    MacroService *macros = &m_macros;
    Clock *clock = m_clock;
    std::shared_ptr<SSHSession> session = connected.first();
    if (connected.size() > 1) {
        auto picking = pickSession(this, connected);
        session = co_await std::move(picking);
        if (!session || !self) co_return;
    }
    auto running = executeMacroOnSession(self, *app, *macros, std::move(macro), std::move(session), clock);
    co_await std::move(running);
}

QCoro::Task<void> executeMacroOnSession(QWidget *hostWidget, AppState &app, MacroService &macros, Macro macro,
                                        std::shared_ptr<SSHSession> session, Clock *clock) {
    const auto t = AppLocalizations::of();
    // The messages belong to the window, so they outlive the screen that started the run.
    QPointer<QWidget> host(hostWidget ? hostWidget->window() : nullptr);
    if (!macros.tryBeginRun(session->id)) {
        if (host) kit::Toast::show(host, t->macroRunBusy());
        co_return;
    }
    const int index = app.sessions().indexOf(session);
    if (index >= 0) app.setActiveTab(index);

    std::weak_ptr<MacroRunner> weakRunner;
    const auto progress = [host, t, &weakRunner](int k, int n) {
        dismissToast(host);
        if (!host) return;
        kit::Toast::show(host, t->macroRunning(k, n),
                         {t->macroRunCancel(),
                          [weakRunner] {
                              if (auto r = weakRunner.lock()) r->cancel();
                          }},
                         kProgressDuration);
    };
    SSHSession *raw = session.get();
    auto runner =
        std::make_shared<MacroRunner>([raw](const QString &text) { raw->writeStdin(text); }, session->output(),
                                      MacroRunner::kWaitTimeout, progress, clock ? *clock : Clock::system());
    weakRunner = runner;
    MacroRunResult result;
    try {
        auto running = runMacroAndRecord(*runner, macro, app.journal(), session->connection.id);
        result = co_await std::move(running);
    } catch (...) {
        macros.endRun(session->id);
        throw;
    }
    macros.endRun(session->id);
    dismissToast(host);
    if (!host) co_return;
    switch (result.outcome) {
        case MacroOutcome::done:
            kit::Toast::show(host, t->macroRunDone());
            break;
        case MacroOutcome::timeout:
            kit::Toast::show(host, t->macroRunTimeout(result.timedOutCommand))->setError(true);
            break;
        case MacroOutcome::failed:
            kit::Toast::show(host, t->macroRunFailed())->setError(true);
            break;
        case MacroOutcome::cancelled:
            break;
    }
}

MacroEditScreen::MacroEditScreen(MacroService &macros, std::optional<Macro> macro, bool embedded,
                                 std::function<void()> onClose, QWidget *parent)
    : QWidget(parent),
      m_macros(macros),
      m_macro(std::move(macro)),
      m_embedded(embedded),
      m_onClose(std::move(onClose)) {
    setObjectName(u"macro-editor"_s);
    const auto t = AppLocalizations::of();
    const QString title = m_macro ? t->macrosEdit() : t->macrosAdd();
    QList<QWidget *> actions;
    if (m_macro) {
        m_delete = iconButton(u"macro-delete"_s, u"delete"_s, t->actionDelete());
        connect(m_delete, &QToolButton::clicked, this, [this] { launchGuarded(confirmDelete(), kComponent); });
        actions << m_delete;
    }
    m_save = iconButton(u"macro-save"_s, u"check"_s, t->actionSave());
    connect(m_save, &QToolButton::clicked, this, [this] { launchGuarded(save(), kComponent); });
    actions << m_save;

    QVBoxLayout *form = nullptr;
    QScrollArea *scroll = scrollingColumn(&form, {16, 16, 16, 16}, 12);
    m_name = new QLineEdit(m_macro ? m_macro->name : QString());
    m_name->setObjectName(u"macro-name"_s);
    form->addWidget(labelled(t->macrosName(), m_name));
    m_description = new QPlainTextEdit(m_macro ? m_macro->description.value_or(QString()) : QString());
    m_description->setObjectName(u"macro-description"_s);
    m_description->setTabChangesFocus(true);
    m_description->setFixedHeight(QFontMetrics(m_description->font()).lineSpacing() * 2 + 14);
    form->addWidget(labelled(t->macrosDescription(), m_description));
    auto *header = new QHBoxLayout;
    QLabel *stepsLabel = kit::plainLabel(t->macrosSteps());
    QFont f = stepsLabel->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    stepsLabel->setFont(f);
    header->addWidget(stepsLabel);
    header->addStretch(1);
    m_addStep = new QPushButton(kit::icon(u"add"_s), t->macrosAddStep());
    m_addStep->setObjectName(u"macro-add-step"_s);
    m_addStep->setFlat(true);
    connect(m_addStep, &QPushButton::clicked, this, [this] { guardedRun(kComponent, "add step", [&] { addStep(); }); });
    header->addWidget(m_addStep);
    form->addLayout(header);
    m_stepList = new QVBoxLayout;
    m_stepList->setSpacing(8);
    form->addLayout(m_stepList);
    form->addStretch(1);

    const QList<MacroStep> steps = m_macro ? m_macro->steps : QList<MacroStep>{};
    for (const MacroStep &s : steps) {
        addStep();
        m_steps.last().command->setText(s.command);
        m_steps.last().delay->setText(QString::number(s.delayAfter.count()));
        m_steps.last().waitFor->setText(s.waitFor.value_or(QString()));
    }
    if (m_steps.isEmpty()) addStep();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (m_embedded) {
        auto *trailing = new QWidget;
        auto *row = new QHBoxLayout(trailing);
        row->setContentsMargins(0, 0, 0, 0);
        for (QWidget *a : actions) row->addWidget(a);
        outer->addWidget(new DesktopPanelDetailScaffold(
            title, scroll,
            [this] {
                if (m_onClose) m_onClose();
            },
            trailing));
    } else {
        outer->addWidget(pageFrame(title, scroll, actions));
    }
    if (!m_macro) m_name->setFocus();
}

MacroEditScreen::~MacroEditScreen() = default;

void MacroEditScreen::addStep() {
    const auto t = AppLocalizations::of();
    EditStep step;
    step.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    step.card = new QFrame;
    static_cast<QFrame *>(step.card)->setFrameShape(QFrame::StyledPanel);
    step.card->setObjectName(u"macro-step-"_s + step.key);
    auto *layout = new QVBoxLayout(step.card);
    layout->setContentsMargins(12, 8, 12, 12);
    auto *head = new QHBoxLayout;
    step.number = kit::plainLabel(step.card);
    head->addWidget(step.number);
    head->addStretch(1);
    step.remove = iconButton(u"macro-step-remove"_s, u"remove_circle"_s, t->actionDelete());
    const QString key = step.key;
    connect(step.remove, &QToolButton::clicked, this,
            [this, key] { guardedRun(kComponent, "remove step", [&] { removeStep(key); }); });
    head->addWidget(step.remove);
    layout->addLayout(head);
    step.command = new QLineEdit;
    step.command->setObjectName(u"macro-step-command"_s);
    step.command->setPlaceholderText(u"systemctl restart nginx"_s);
    QFont mono = monospaceFont();
    mono.setPixelSize(13);
    step.command->setFont(mono);
    layout->addWidget(labelled(t->macrosStepCommand(), step.command));
    auto *row = new QHBoxLayout;
    step.delay = new QLineEdit(u"0"_s);
    step.delay->setObjectName(u"macro-step-delay"_s);
    step.delay->setInputMethodHints(Qt::ImhDigitsOnly);
    row->addWidget(labelled(t->macrosStepDelay(), step.delay), 1);
    step.waitFor = new QLineEdit;
    step.waitFor->setObjectName(u"macro-step-wait"_s);
    step.waitFor->setPlaceholderText(u"$ "_s);
    mono.setPixelSize(12);
    step.waitFor->setFont(mono);
    row->addWidget(labelled(t->macrosStepWaitFor(), step.waitFor), 2);
    layout->addLayout(row);
    m_stepList->addWidget(step.card);
    m_steps.append(step);
    renumberSteps();
}

void MacroEditScreen::removeStep(const QString &key) {
    if (m_steps.size() < 2) return;
    for (qsizetype i = 0; i < m_steps.size(); ++i) {
        if (m_steps[i].key != key) continue;
        QWidget *card = m_steps[i].card;
        m_steps.removeAt(i);
        card->hide();
        card->deleteLater();
        break;
    }
    renumberSteps();
}

void MacroEditScreen::renumberSteps() {
    const auto t = AppLocalizations::of();
    for (qsizetype i = 0; i < m_steps.size(); ++i) {
        m_steps[i].number->setText(t->macrosStepNumber(i + 1));
        m_steps[i].remove->setVisible(m_steps.size() >= 2);
    }
}

QCoro::Task<void> MacroEditScreen::save() {
    if (m_busy) co_return;
    const auto t = AppLocalizations::of();
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        kit::Toast::show(this, t->macrosNameRequired());
        co_return;
    }
    QList<MacroStep> steps;
    for (const EditStep &s : m_steps) {
        const QString command = s.command->text().trimmed();
        if (command.isEmpty()) continue;
        const qint64 delay = wholeNumber(s.delay->text()).value_or(0);
        steps.append({command, std::chrono::milliseconds(delay), trimmedOrNone(s.waitFor->text())});
    }
    if (steps.isEmpty()) {
        kit::Toast::show(this, t->macrosNeedsSteps());
        co_return;
    }
    Macro macro{m_macro ? m_macro->id : QUuid::createUuid().toString(QUuid::WithoutBraces), name,
                trimmedOrNone(m_description->toPlainText()), steps};
    QPointer<MacroEditScreen> self(this);
    m_busy = true;
    try {
        auto adding = m_macros.add(macro);
        co_await std::move(adding);
    } catch (const std::exception &e) {
        // The editor stays with everything typed, and says why nothing was kept.
        const QString reason = QString::fromUtf8(e.what());
        debugLog(kComponent, u"save failed: "_s + reason);
        if (self) {
            m_busy = false;
            kit::Toast::show(self, t->saveFailed(reason), {}, std::chrono::seconds(8));
        }
        co_return;
    }
    if (!self) co_return;
    m_busy = false;
    close();
}

QCoro::Task<void> MacroEditScreen::confirmDelete() {
    if (!m_macro || m_busy) co_return;
    const auto t = AppLocalizations::of();
    QPointer<MacroEditScreen> self(this);
    const QString id = m_macro->id;
    MacroService *macros = &m_macros;
    const kit::ConfirmOptions ask{.title = t->macrosDeleteTitle(),
                                  .text = t->wolDeleteConfirm(m_macro->name),
                                  .primary = t->actionDelete(),
                                  .destructive = true};
    const bool yes = co_await kit::confirmAction(this, ask);
    if (!yes || !self) co_return;
    try {
        auto removing = macros->remove(id);
        co_await std::move(removing);
    } catch (const std::exception &e) {
        if (self) kit::Toast::show(self, t->saveFailed(QString::fromUtf8(e.what())), {}, std::chrono::seconds(8));
        co_return;
    }
    if (self) self->close();
}

void MacroEditScreen::close() {
    if (m_embedded) {
        if (m_onClose) m_onClose();
    } else {
        closePage(this);
    }
}

}  // namespace qo
