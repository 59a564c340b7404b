#include "screens/home/desktop_home_screen.h"

#include "core/log.h"
#include "screens/screen_guard.h"
#include "l10n/app_localizations.h"
#include "services/app/app_state.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/page_stack.h"
#include "widgets/shortcuts/keyboard_shortcuts_host.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QKeySequence>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <exception>

namespace qo {

namespace {

const QString kLog = QStringLiteral("desktop_home");

template <typename F>
void guarded(const char *what, F &&f) {
    guardedRun(kLog, what, std::forward<F>(f));
}

// Fire-and-forget flows of the window: they keep what they need by value and check the window
// after each wait.
QCoro::Task<void> launchLocal(QPointer<DesktopHomeScreen> home, LocalTerminalLauncher *launcher) {
    try {
        const std::shared_ptr<SSHSession> session = co_await launcher->launch(home);
        if (!home || !session) co_return;
        home->openTerminalPage(false);
    } catch (const std::exception &error) {
        debugLog(kLog, QStringLiteral("terminal local falló: %1").arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<void> recordThenOpenVnc(QPointer<DesktopHomeScreen> home, AppState *app,
                                    std::function<QWidget *()> viewer) {
    try {
        co_await app->recordToolAccess(ToolId::vnc);
    } catch (const std::exception &error) {
        // The viewer opens even when the recent-tools list could not be stored.
        debugLog(kLog, QStringLiteral("herramienta reciente no guardada: %1").arg(QString::fromUtf8(error.what())));
    }
    if (!home) co_return;
    guarded("vnc", [&] { home->pushPage(viewer()); });
}

}  // namespace

DesktopHomeScreen::DesktopHomeScreen(AppState &appState, DesktopHomeOptions options, QWidget *parent)
    : QWidget(parent), m_app(appState), m_options(std::move(options)) {
    setObjectName(QStringLiteral("desktop-home"));

    DesktopSidebar::Options &sidebarOptions = m_sidebarOptions;
    sidebarOptions.sections = {DesktopSection::activeSessions, DesktopSection::connections, DesktopSection::fleet};
    if (m_options.quickConnect) sidebarOptions.sections.insert(DesktopSection::quickConnect);
    if (m_options.connectionEditor) sidebarOptions.sections.insert(DesktopSection::newConnection);
    for (auto it = m_options.sections.cbegin(); it != m_options.sections.cend(); ++it) {
        if (it.value().build) sidebarOptions.sections.insert(it.key());
    }
    // The launcher is asked once, when the window is built.
    sidebarOptions.localTerminal = m_options.localTerminal && m_options.localTerminal->isAvailable();
    sidebarOptions.vncViewer = static_cast<bool>(m_options.vncViewer);
    sidebarOptions.glossary = static_cast<bool>(m_options.glossary);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    buildSidebar();
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, kit::uiColors().divider);
    divider->setPalette(dividerPalette);
    row->addWidget(divider);

    m_panel = new DesktopPanelController(this);
    auto *main = new QWidget;
    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar = new DesktopToolbar(main);
    column->addWidget(m_toolbar);
    m_screenHolder = new QWidget(main);
    auto *holderLayout = new QVBoxLayout(m_screenHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_screenHolder, 1);
    m_panel->setMainContent(main);
    row->addWidget(m_panel, 1);

    connect(&m_app, &AppState::changed, this, [this] { guarded("actualizar", [&] { refresh(); }); });

    // The sidebar's entries take no focus; the keyboard moves through the sections with Alt+Up and
    // Alt+Down from anywhere in the window.
    for (const auto &[keys, delta] : {std::pair{QKeySequence(Qt::ALT | Qt::Key_Down), 1},
                                      std::pair{QKeySequence(Qt::ALT | Qt::Key_Up), -1}}) {
        auto *step = new QAction(this);
        step->setShortcut(keys);
        step->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(step, &QAction::triggered, this, [this, d = delta] { guarded("sección", [&] { stepSection(d); }); });
        addAction(step);
    }

    if (hasSection(DesktopSection::quickConnect)) {
        const QPointer<DesktopHomeScreen> self(this);
        KeyboardShortcutsHost::newConnectionOverride = [self] {
            if (self) self->showQuickConnect();
        };
    }
    refresh();
}

void DesktopHomeScreen::buildSidebar() {
    auto *sidebar = new DesktopSidebar(m_sidebarOptions, this);
    if (m_sidebar) {
        delete layout()->replaceWidget(m_sidebar, sidebar);
        m_sidebar->hide();
        m_sidebar->deleteLater();
    } else {
        layout()->addWidget(sidebar);
    }
    m_sidebar = sidebar;
    connect(m_sidebar, &DesktopSidebar::sectionRequested, this,
            [this](DesktopSection section) { guarded("sección", [&] { go(section); }); });
    connect(m_sidebar, &DesktopSidebar::localTerminalRequested, this, &DesktopHomeScreen::openLocalTerminal);
    connect(m_sidebar, &DesktopSidebar::vncViewerRequested, this, &DesktopHomeScreen::openVncViewer);
    connect(m_sidebar, &DesktopSidebar::glossaryRequested, this,
            [this] { guarded("glosario", [&] { pushPage(m_options.glossary()); }); });
}

void DesktopHomeScreen::retranslate() {
    buildSidebar();
    m_built = false;
    m_actionsSignature.clear();
    refresh();
}

void DesktopHomeScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // Several arrive together when translators are swapped; build once, after them.
        if (!m_retranslatePending) {
            m_retranslatePending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_retranslatePending = false;
                    guarded("idioma", [&] { retranslate(); });
                },
                Qt::QueuedConnection);
        }
    }
}

void DesktopHomeScreen::stepSection(int delta) {
    QList<DesktopSection> shown;
    for (int i = 0; i <= static_cast<int>(DesktopSection::settings); ++i) {
        const auto section = static_cast<DesktopSection>(i);
        if (m_sidebar->itemFor(section)) shown << section;
    }
    const qsizetype at = shown.indexOf(m_shown);
    if (shown.isEmpty() || at < 0) return;
    const qsizetype next = at + delta;
    if (next < 0 || next >= shown.size()) return;
    go(shown.at(next));
    if (m_screen) m_screen->setFocus(Qt::ShortcutFocusReason);
}

DesktopHomeScreen::~DesktopHomeScreen() {
    // Ctrl+T opens quick connect on a page of its own again.
    KeyboardShortcutsHost::newConnectionOverride = nullptr;
}

DesktopHomeScreen *DesktopHomeScreen::of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *home = qobject_cast<DesktopHomeScreen *>(const_cast<QWidget *>(w))) return home;
    }
    return nullptr;
}

bool DesktopHomeScreen::hasSection(DesktopSection section) const {
    switch (section) {
    case DesktopSection::activeSessions:
    case DesktopSection::connections:
    case DesktopSection::fleet: return true;
    case DesktopSection::quickConnect: return static_cast<bool>(m_options.quickConnect);
    case DesktopSection::newConnection: return static_cast<bool>(m_options.connectionEditor);
    default: return static_cast<bool>(m_options.sections.value(section).build);
    }
}

void DesktopHomeScreen::go(DesktopSection section) {
    if (!hasSection(section)) return;
    m_editing.reset();
    m_panel->closeDetail();
    m_selected = section;
    refresh();
}

void DesktopHomeScreen::openEditor(const SSHConnection &connection) {
    if (!hasSection(DesktopSection::newConnection)) return;
    m_editing = connection;
    m_selected = DesktopSection::newConnection;
    refresh();
}

kit::PageStack *DesktopHomeScreen::pageStack() const {
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<kit::PageStack *>(w)) return stack;
    }
    return nullptr;
}

void DesktopHomeScreen::pushPage(QWidget *page) {
    if (!page) return;
    if (kit::PageStack *stack = pageStack()) {
        stack->push(page);
        return;
    }
    debugLog(kLog, QStringLiteral("sin pila de páginas: la página no se abre"));
    page->deleteLater();
}

void DesktopHomeScreen::openTerminalPage(bool multiexec) {
    if (!m_options.terminalPage) return;
    pushPage(m_options.terminalPage(multiexec));
}

void DesktopHomeScreen::showQuickConnect() {
    guarded("conexión rápida", [&] {
        if (kit::PageStack *stack = pageStack()) stack->popToRoot();
        go(DesktopSection::quickConnect);
    });
}

void DesktopHomeScreen::openLocalTerminal() {
    if (!m_options.localTerminal) return;
    launchLocal(QPointer<DesktopHomeScreen>(this), m_options.localTerminal);
}

void DesktopHomeScreen::openVncViewer() {
    if (!m_options.vncViewer) return;
    recordThenOpenVnc(QPointer<DesktopHomeScreen>(this), &m_app, m_options.vncViewer);
}

QWidget *DesktopHomeScreen::buildScreen(DesktopSection section) {
    const QPointer<DesktopHomeScreen> self(this);
    switch (section) {
    case DesktopSection::connections: return new HomeConnectionsView(m_app, m_options.toolCatalogue, m_options.fleet);
    case DesktopSection::activeSessions: return new ActiveSessionsPanel(m_app);
    case DesktopSection::fleet: return new FleetPanel(m_options.fleet, m_options.alerts);
    case DesktopSection::quickConnect:
        return m_options.quickConnect([self] {
            if (self) self->go(DesktopSection::activeSessions);
        });
    case DesktopSection::newConnection:
        return m_options.connectionEditor(m_editing, [self] {
            if (self) self->go(DesktopSection::connections);
        });
    default: return m_options.sections.value(section).build();
    }
}

QList<DesktopToolbar::Action> DesktopHomeScreen::actionsFor(DesktopSection section) {
    switch (section) {
    case DesktopSection::connections: {
        const QPointer<DesktopHomeScreen> self(this);
        QList<DesktopToolbar::Action> actions = connectionsToolbarActions(
            *AppLocalizations::of(), [self](DesktopSection target) {
                if (self) self->go(target);
            });
        // Quick connect and New lead to sections that may not be part of this window.
        if (!hasSection(DesktopSection::newConnection)) actions.removeAt(1);
        if (!hasSection(DesktopSection::quickConnect)) actions.removeAt(0);
        return actions;
    }
    case DesktopSection::activeSessions:
    case DesktopSection::fleet:
    case DesktopSection::quickConnect:
    case DesktopSection::newConnection: return {};
    default: {
        const auto actions = m_options.sections.value(section).actions;
        return actions ? actions(m_screen ? m_screen.data() : m_screenHolder) : QList<DesktopToolbar::Action>{};
    }
    }
}

void DesktopHomeScreen::refresh() {
    const int sessions = static_cast<int>(m_app.sessions().size());
    m_sidebar->setOpenSessionCount(sessions);
    m_sidebar->setSelectedSection(m_selected);
    const DesktopSection shown = effectiveSection(m_selected, sessions);
    const std::optional<QString> editingId =
        shown == DesktopSection::newConnection && m_editing ? std::optional<QString>(m_editing->id) : std::nullopt;
    if (!m_built || shown != m_shown || editingId != m_screenEditingId) {
        // A new screen for a new section, or for the editor on another connection; the old one
        // goes with what was typed into it.
        if (m_screen) {
            m_screen->hide();
            m_screen->deleteLater();
        }
        m_shown = shown;
        m_screenEditingId = editingId;
        m_built = true;
        m_screen = buildScreen(shown);
        if (m_screen) {
            m_screen->setParent(m_screenHolder);
            m_screenHolder->layout()->addWidget(m_screen);
            m_screen->show();
        }
    }
    // The toolbar title stays "New connection" also while an existing connection is edited.
    m_toolbar->setTitle(desktopSectionTitle(shown, *AppLocalizations::of()));
    // The buttons are made again only when the actions changed, so one under the pointer is not
    // swapped away by a notification that changed nothing for it.
    const QList<DesktopToolbar::Action> actions = actionsFor(shown);
    QStringList signature{QString::number(reinterpret_cast<quintptr>(m_screen.data()))};
    for (const auto &action : actions) signature << action.iconName + QLatin1Char('|') + action.tooltip;
    if (signature != m_actionsSignature) {
        m_actionsSignature = signature;
        m_toolbar->setActions(actions);
    }
}

}  // namespace qo
