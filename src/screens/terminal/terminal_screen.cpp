#include "screens/terminal/terminal_screen.h"

#include "screens/terminal/terminal_actions.h"

#include "screens/multiexec/multiexec_views.h"
#include "screens/notes/add_to_note_sheet.h"
#include "screens/terminal/terminal_banners.h"
#include "services/app/service_registry.h"
#include "services/lock/lock_controller.h"
#include "widgets/shortcuts/keyboard_shortcuts_host.h"

#include "core/log.h"
#include "l10n/app_localizations.h"
#include "screens/screen_guard.h"
#include "screens/screen_parts.h"
#include "screens/terminal/terminal_labels.h"
#include "screens/terminal/terminal_split.h"
#include "screens/terminal/terminal_tabs.h"
#include "screens/tools/selection_tools.h"
#include "screens/tools/tools_screen.h"
#include "utils/tools/selection_classifier.h"
#include "services/app/app_state.h"
#include "services/multiexec/multiexec_controller.h"
#include "services/recording/session_recorder.h"
#include "utils/ui/screen_helpers.h"
#include "widgets/kit/app_palette.h"
#include "widgets/kit/confirm_dialog.h"
#include "widgets/kit/icons.h"
#include "widgets/kit/modal.h"
#include "widgets/kit/page_stack.h"
#include "widgets/kit/plain_text.h"
#include "widgets/kit/toast.h"
#include "widgets/terminal/terminal_fonts.h"
#include "widgets/terminal/terminal_search.h"
#include "widgets/terminal/terminal_search_bar.h"
#include "widgets/terminal/terminal_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("terminal_screen");

// The multiexec controller's eviction listener of one screen; the screen takes it out on its way
// only while it is still its own.
struct EvictionNotice {
    TerminalScreen *owner;
    QPointer<TerminalScreen> screen;
    void operator()(const std::shared_ptr<SSHSession> &session) const {
        if (screen) guardedRun(kComponent, "evicted", [&] { screen->onMultiexecEvicted(session); });
    }
};
constexpr std::chrono::seconds kRecordingSavedToast{6};
constexpr std::chrono::seconds kRecordingFailedToast{10};
constexpr int kToolIconSize = 20;
constexpr int kToolButtonMinWidth = 40;
constexpr int kPickerWidth = 420;

void setColours(QWidget *widget, const QColor &background, const QColor &foreground) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, background);
    // Disabled controls (a Save with nothing to save, a panel button without a connection) stay
    // visibly dimmed.
    const QColor dimmed = kit::withAlpha(foreground, 0.38);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        pal.setColor(QPalette::Active, role, foreground);
        pal.setColor(QPalette::Inactive, role, foreground);
        pal.setColor(QPalette::Disabled, role, dimmed);
    }
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

// A count in white on the primary colour over a button's top right corner.
QLabel *countBadge(QWidget *over) {
    auto *badge = kit::plainLabel(over);
    badge->setObjectName(QStringLiteral("count-badge"));
    badge->setAlignment(Qt::AlignCenter);
    QFont small = badge->font();
    small.setPointSizeF(small.pointSizeF() * 0.7);
    small.setBold(true);
    badge->setFont(small);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    return badge;
}

void placeBadge(QLabel *badge, const QString &text) {
    badge->setText(text);
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 7px; padding: 0 4px; }")
                             .arg(kit::uiColors().onPrimary.name(), kit::uiColors().primary.name()));
    badge->adjustSize();
    auto *parent = badge->parentWidget();
    badge->move(parent->width() - badge->width(), 0);
    badge->raise();
}

}  // namespace

TerminalScreen::TerminalScreen(AppState &appState, TerminalScreenOptions options, bool multiexec, QWidget *parent)
    : QWidget(parent),
      m_app(appState),
      m_options(std::move(options)),
      m_clock(m_options.clock ? *m_options.clock : Clock::system()),
      m_openMultiexecOnStart(multiexec),
      m_bannerDismissals(std::make_shared<BannerDismissals>()) {
    setObjectName(QStringLiteral("terminal-screen"));
    const auto t = AppLocalizations::of();
    m_showCommandBar = m_app.settings().desktopCommandBar;

    m_park = new QWidget(this);
    m_park->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Toolbar.
    m_toolbar = new QWidget;
    m_toolbar->setObjectName(QStringLiteral("terminal-toolbar"));
    auto *bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(2);
    m_back = toolButton(QStringLiteral("terminal-back"), QStringLiteral("arrow_back"), QString());
    connect(m_back, &QToolButton::clicked, this, [this] { guardedRun(kComponent, "back", [&] { closePage(this); }); });
    bar->addWidget(m_back);
    TabActions actions;
    actions.close = [this](const QString &id, QPointer<kit::ModalDialog> sheet) {
        launchGuarded(closeTab(id, sheet), kComponent);
    };
    actions.menu = [this](const QString &id, QPoint at) { showTabMenu(id, at); };
    m_tabs = new TabStrip(m_app, m_clock, actions);
    bar->addWidget(m_tabs, 1);

    m_sessionsButton = toolButton(QStringLiteral("sessions-button"), QStringLiteral("dynamic_feed"), QString());
    m_sessionsBadge = countBadge(m_sessionsButton);
    connect(m_sessionsButton, &QToolButton::clicked, this,
            [this] { guardedRun(kComponent, "sessions", [&] { openSessionsSheet(); }); });
    m_tmuxButton = toolButton(QStringLiteral("tmux-button"), QStringLiteral("list"), t->tmuxSessionsTooltip());
    connect(m_tmuxButton, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "tmux", [&] {
            const auto s = m_app.activeSession();
            if (s && s->client && m_options.openTmuxSheet) m_options.openTmuxSheet(s->id, this);
        });
    });
    m_kelpoButton = toolButton(QStringLiteral("kelpo-button"), QStringLiteral("smart_toy"), t->kelpoAgentsTooltip());
    m_kelpoButton->setAccessibleName(t->kelpoAgentsTooltip());
    connect(m_kelpoButton, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "kelpo", [&] {
            const auto s = m_app.activeSession();
            if (s && s->client && m_options.openKelpoPanel) m_options.openKelpoPanel(s, this);
        });
    });
    m_multiexecButton = toolButton(QStringLiteral("multiexec-button"), QStringLiteral("hub"), QStringLiteral("Multiexec"));
    connect(m_multiexecButton, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "multiexec", [&] {
            if (m_options.openMultiexec) m_options.openMultiexec(this);
        });
    });
    m_searchButton = toolButton(QStringLiteral("terminal-search"), QStringLiteral("search"), t->terminalSearchTooltip());
    connect(m_searchButton, &QToolButton::clicked, this, [this] { guardedRun(kComponent, "search", [&] { toggleSearch(); }); });
    m_urlsButton = toolButton(QStringLiteral("terminal-urls"), QStringLiteral("link"), t->terminalUrlsTooltip());
    connect(m_urlsButton, &QToolButton::clicked, this, [this] { guardedRun(kComponent, "urls", [&] { showUrls(); }); });
    m_recordButton = toolButton(QStringLiteral("terminal-record"), QStringLiteral("fiber_manual_record"),
                                t->terminalRecordTooltip());
    connect(m_recordButton, &QToolButton::clicked, this, [this] { launchGuarded(toggleRecording(), kComponent); });
    m_recordCounter = kit::plainLabel();
    m_recordCounter->setObjectName(QStringLiteral("record-counter"));
    {
        QFont mono = monospaceFont();
        mono.setPointSizeF(mono.pointSizeF() * 0.85);
        m_recordCounter->setFont(mono);
    }
    m_splitButton = toolButton(QStringLiteral("terminal-split"), QStringLiteral("vertical_split"), t->splitTooltip());
    connect(m_splitButton, &QToolButton::clicked, this, [this] { launchGuarded(onSplitPressed(), kComponent); });
    m_sftpButton = toolButton(QStringLiteral("terminal-sftp"), QStringLiteral("folder"), QStringLiteral("SFTP"));
    m_sftpButton->setText(QStringLiteral("SFTP"));
    m_sftpButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_sftpButton, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "sftp", [&] {
            if (m_options.sidePanelScreen) {
                togglePanel(SidePanel::sftp);
                return;
            }
            const auto s = m_app.activeSession();
            if (m_options.openSftp) m_options.openSftp(s ? std::optional<QString>(s->id) : std::nullopt, this);
        });
    });
    m_tunnelsButton = toolButton(QStringLiteral("terminal-panel-tunnels"), QStringLiteral("swap_horiz"), t->menuTunnels());
    connect(m_tunnelsButton, &QToolButton::clicked, this,
            [this] { guardedRun(kComponent, "tunnels panel", [&] { togglePanel(SidePanel::tunnels); }); });
    m_notesButton = toolButton(QStringLiteral("panel-notes"), QStringLiteral("sticky_note_2"), t->menuNotes());
    connect(m_notesButton, &QToolButton::clicked, this,
            [this] { guardedRun(kComponent, "notes panel", [&] { togglePanel(SidePanel::notes); }); });
    m_snippetsButton = toolButton(QStringLiteral("terminal-panel-snippets"), QStringLiteral("bolt"), t->menuSnippets());
    connect(m_snippetsButton, &QToolButton::clicked, this,
            [this] { guardedRun(kComponent, "snippets panel", [&] { togglePanel(SidePanel::snippets); }); });
    m_macrosButton =
        toolButton(QStringLiteral("terminal-panel-macros"), QStringLiteral("playlist_play"), t->menuMacros());
    connect(m_macrosButton, &QToolButton::clicked, this,
            [this] { guardedRun(kComponent, "macros panel", [&] { togglePanel(SidePanel::macros); }); });
    // The notes button's dot: the connection has unchecked checklist items.
    m_notesDot = kit::plainLabel(m_notesButton);
    m_notesDot->setObjectName(QStringLiteral("panel-notes-dot"));
    m_notesDot->setFixedSize(8, 8);
    m_notesDot->move(22, 3);
    m_notesDot->hide();
    m_toolsButton = toolButton(QStringLiteral("terminal-panel-tools"), QStringLiteral("grid_view"), t->menuTools());
    connect(m_toolsButton, &QToolButton::clicked, this,
            [this] { guardedRun(kComponent, "tools panel", [&] { togglePanel(SidePanel::tools); }); });
    m_monitorButton = toolButton(QStringLiteral("terminal-monitor"), QStringLiteral("monitor_heart"), t->monitorTitle());
    connect(m_monitorButton, &QToolButton::clicked, this, [this] {
        guardedRun(kComponent, "monitor", [&] {
            if (m_options.sidePanelScreen) {
                togglePanel(SidePanel::monitor);
                return;
            }
            const auto s = m_app.activeSession();
            if (m_options.openMonitor) m_options.openMonitor(s ? std::optional<QString>(s->id) : std::nullopt, this);
        });
    });
    m_keyboardButton = toolButton(QStringLiteral("terminal-keyboard"), QStringLiteral("keyboard"), QString());
    m_keyboardButton->setAccessibleName(QStringLiteral("command bar"));
    m_keyboardButton->setToolTip(QString());
    connect(m_keyboardButton, &QToolButton::clicked, this,
            [this] { guardedRun(kComponent, "keyboard", [&] { toggleCommandBar(); }); });
    for (QWidget *w : {static_cast<QWidget *>(m_sessionsButton), static_cast<QWidget *>(m_tmuxButton),
                       static_cast<QWidget *>(m_kelpoButton),
                       static_cast<QWidget *>(m_multiexecButton), static_cast<QWidget *>(m_searchButton),
                       static_cast<QWidget *>(m_urlsButton), static_cast<QWidget *>(m_recordButton),
                       static_cast<QWidget *>(m_recordCounter), static_cast<QWidget *>(m_splitButton),
                       static_cast<QWidget *>(m_sftpButton), static_cast<QWidget *>(m_tunnelsButton),
                       static_cast<QWidget *>(m_snippetsButton), static_cast<QWidget *>(m_macrosButton),
                       static_cast<QWidget *>(m_notesButton), static_cast<QWidget *>(m_toolsButton),
                       static_cast<QWidget *>(m_monitorButton),
                       static_cast<QWidget *>(m_keyboardButton)}) {
        bar->addWidget(w);
    }
    column->addWidget(m_toolbar);

    m_modeBar = new MultiexecModeBar([this] { launchGuarded(openMultiexecSelector(), kComponent); },
                                     [this] { m_app.closeMultiexecTab(); });
    m_modeBar->hide();
    column->addWidget(m_modeBar);

    m_bannerHolder = new QWidget;
    m_bannerHolder->setObjectName(QStringLiteral("terminal-banners"));
    auto *bannerColumn = new QVBoxLayout(m_bannerHolder);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_bannerHolder);

    // Content: the session content, kept alive behind the tool tabs.
    m_content = new QStackedWidget;
    m_content->setObjectName(QStringLiteral("terminal-content"));
    m_sessionContent = new QWidget;
    auto *sessionColumn = new QVBoxLayout(m_sessionContent);
    sessionColumn->setContentsMargins(0, 0, 0, 0);
    m_split = new SplitArea;
    m_split->onDrag = [this](double delta, double length) {
        guardedRun(kComponent, "drag", [&] { dragSplit(delta, length); });
    };
    m_split->firstPane()->onPressed = [this] { focusSplitPane(false); };
    m_split->secondPane()->onPressed = [this] { focusSplitPane(true); };
    sessionColumn->addWidget(m_split, 1);
    m_noSession = kit::plainLabel(t->terminalNoSession());
    m_noSession->setObjectName(QStringLiteral("terminal-no-session"));
    m_noSession->setAlignment(Qt::AlignCenter);
    sessionColumn->addWidget(m_noSession, 1);
    m_grid = new MultiexecGridView(m_park);
    m_grid->hide();
    sessionColumn->addWidget(m_grid, 1);
    // The session content with the side panel beside it.
    m_panelRow = new SidePanelRow(m_panelState, m_sessionContent);
    m_content->addWidget(m_panelRow);
    column->addWidget(m_content, 1);

    // The context menu's actions on the session, and the remote OS they and the panels ask for.
    m_remoteOs = new RemoteOsCache(
        [this](std::shared_ptr<SSHSession> session) { return m_app.sshService().resolveRemoteOs(std::move(session)); },
        this);
    TerminalActionHooks actionHooks;
    actionHooks.insertIntoCommandBar = [this](const QString &text) {
        if (!m_showCommandBar) toggleCommandBar();
        m_commandBar->insert(text);
        m_commandBar->field()->setFocus();
    };
    actionHooks.pickImage = m_options.pickImage;
    actionHooks.openUrl = m_options.openUrl;
    m_actions = new TerminalActions(m_app, m_options.tunnels, *m_remoteOs, actionHooks, this);

    m_searchBar = new TerminalSearchBar(m_park);
    m_searchBar->hide();
    m_searchBar->setTerminalSource([this]() -> TerminalEmulator * {
        const auto s = focusedSession();
        return s ? s->terminal.get() : nullptr;
    });
    connect(m_searchBar, &TerminalSearchBar::openChanged, this, [this](bool open) {
        guardedRun(kComponent, "search open", [&] {
            updateContent();
            updateToolbar();
            // Typing goes on in the terminal the bar searched.
            if (open || !isVisible()) return;
            TerminalPane *pane = isSplit() && m_splitSecondFocused ? m_split->secondPane() : m_split->firstPane();
            if (TerminalView *view = pane->view()) view->setFocus(Qt::OtherFocusReason);
        });
    });
    connect(m_searchBar, &TerminalSearchBar::message, this, [this](const QString &text, int ms) {
        kit::Toast::show(this, text, {}, std::chrono::milliseconds(ms));
    });

    m_commandBar = new CommandBar(m_options.pickSnippet, m_options.searchCommand);
    connect(m_commandBar, &CommandBar::sendRequested, this, [this] { guardedRun(kComponent, "send", [&] { sendCommand(); }); });
    column->addWidget(m_commandBar);

    m_app.multiexecController().onEvicted = EvictionNotice{this, this};
    connect(&m_app, &AppState::changed, this, [this] { guardedRun(kComponent, "rebuild", [&] { rebuild(); }); });
    connect(&kit::themeNotifier(), &kit::ThemeNotifier::themeChanged, this,
            [this] { guardedRun(kComponent, "theme", [&] { rebuild(); }); });
    rebuild();
}

TerminalScreen::~TerminalScreen() {
    MultiexecController &multiexec = m_app.multiexecController();
    if (const auto *notice = multiexec.onEvicted.target<EvictionNotice>(); notice && notice->owner == this) {
        multiexec.onEvicted = {};
    }
    // The grid's tiles hold terminal views of this screen: they go back to the park first.
    m_grid->clear();
    // Recordings started here stop with the page: their footer is written, no journal entry.
    // (A recorder stops in its destructor.)
    for (auto &[id, slot] : m_recorders) {
        slot.listener.cancel();
        slot.failureListener.cancel();
    }
    m_recorders.clear();
}

QToolButton *TerminalScreen::toolButton(const QString &objectName, const QString &icon, const QString &tip) {
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kToolIconSize, kToolIconSize));
    button->setMinimumWidth(kToolButtonMinWidth);
    button->setToolTip(tip);
    button->setAccessibleName(tip.isEmpty() ? objectName : tip);
    button->setProperty("iconName", icon);
    return button;
}

// --- state from AppState

std::shared_ptr<SSHSession> TerminalScreen::sessionById(const QString &id) const {
    for (const auto &s : m_app.sessions()) {
        if (s->id == id) return s;
    }
    return nullptr;
}

int TerminalScreen::indexOf(const QString &sessionId) const {
    const auto sessions = m_app.sessions();
    for (int i = 0; i < sessions.size(); ++i) {
        if (sessions.at(i)->id == sessionId) return i;
    }
    return -1;
}

std::shared_ptr<SSHSession> TerminalScreen::sessionB() const {
    return m_splitSessionId ? sessionById(*m_splitSessionId) : nullptr;
}

bool TerminalScreen::isSplit() const { return m_splitSessionId && sessionB(); }

std::shared_ptr<SSHSession> TerminalScreen::focusedSession() const {
    if (auto tile = multiexecFocusedSession()) return tile;
    if (isSplit() && m_splitSecondFocused) return sessionB();
    return m_app.activeSession();
}

void TerminalScreen::rebuild() {
    applyTheme();
    const auto sessions = m_app.sessions();
    for (const auto &s : sessions) {
        if (m_bellHooked.contains(s->id)) continue;
        m_bellHooked.insert(s->id);
        const QString id = s->id;
        connect(s->terminal.get(), &TerminalEmulator::bell, this,
                [this, id] { guardedRun(kComponent, "bell", [&] { onBell(id); }); });
    }
    // Views of closed sessions go.
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (!sessionById(it.key())) {
            if (it.value()) it.value()->deleteLater();
            m_bellHooked.remove(it.key());
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    if (const auto active = m_app.activeSession()) m_bellSessions.remove(active->id);
    m_tabs->rebuild(m_theme, m_bellSessions, isWideLayout(QSizeF(size())));
    updateToolbar();
    updateBanner();
    updateToolScreens();
    updateContent();
    updatePanel();
    m_remoteOs->ensure(focusedSession());
    updateCommandBarVisibility();
}

void TerminalScreen::applyTheme() {
    const AppSettings &settings = m_app.settings();
    std::optional<ShellTheme> theme = m_app.themeById(settings.themeId);
    if (!theme) theme = builtInTheme(QStringLiteral("dracula"));
    const QString key = settings.themeId + QLatin1Char('|') + settings.fontFamily + QLatin1Char('|')
                        + QString::number(settings.fontSize) + QLatin1Char('|') + kit::uiColors().primary.name();
    if (key == m_themeKey && theme == m_theme) return;
    m_themeKey = key;
    m_theme = *theme;
    const QColor background = themeColor(m_theme.background);
    const QColor foreground = themeColor(m_theme.foreground);
    setColours(m_toolbar, background, foreground);
    setColours(m_content, background, foreground);
    setColours(m_noSession, background, foreground);
    m_commandBar->setTheme(m_theme);
    m_searchBar->setTheme(m_theme);
    m_recordCounter->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(themeColor(m_theme.red).name()));
    const XtermPalette palette = m_theme.toXterm();
    const TerminalTextStyle style = terminalStyleFor(settings.fontFamily, settings.fontSize);
    for (const auto &view : m_views) {
        if (!view) continue;
        view->setColours(palette);
        view->setTextStyle(style);
    }
}

void TerminalScreen::updateToolbar() {
    const auto t = AppLocalizations::of();
    const auto sessions = m_app.sessions();
    const int count = static_cast<int>(sessions.size());
    const auto active = m_app.activeSession();
    const QColor foreground = themeColor(m_theme.foreground);
    const QColor dim = kit::withAlpha(foreground, 0.6);
    const auto paint = [&](QToolButton *button, const QColor &colour, bool highlighted = false) {
        // Drawing an icon from the font costs: only when it changed.
        const QString key = button->property("iconName").toString() + QLatin1Char('|') + colour.name(QColor::HexArgb)
                            + QLatin1Char('|') + QString::number(highlighted);
        if (button->property("iconKey").toString() == key) return;
        button->setProperty("iconKey", key);
        button->setIcon(kit::icon(button->property("iconName").toString(), colour));
        button->setStyleSheet(highlighted ? QStringLiteral("QToolButton { background: %1; border-radius: 6px; }")
                                                .arg(kit::withAlpha(foreground, 0.14).name(QColor::HexArgb))
                                          : QString());
    };
    paint(m_back, foreground);

    m_sessionsButton->setVisible(count >= 2);
    if (count >= 2) {
        const QString tip = QString::number(count) + QStringLiteral(" sesiones abiertas");
        m_sessionsButton->setToolTip(tip);
        m_sessionsButton->setAccessibleName(tip);
        paint(m_sessionsButton, foreground);
        placeBadge(m_sessionsBadge, QString::number(count));
    }

    // tmux: only while the active connection attaches tmux and the probe found it.
    const bool tmuxWanted = m_options.openTmuxSheet && active && active->connection.tmuxAutoAttach;
    if (!tmuxWanted) {
        m_tmuxProbeSubscription.cancel();
        m_tmuxWatched.reset();
    } else if (m_tmuxWatched != active->id) {
        m_tmuxWatched = active->id;
        QPointer<TerminalScreen> guard(this);
        m_tmuxProbeSubscription = active->tmuxProbe.subscribe([guard](const auto &) {
            if (guard) guardedRun(kComponent, "tmux probe", [&] { guard->updateToolbar(); });
        });
    }
    const bool tmuxFound = tmuxWanted && active->tmuxProbe.value() && active->tmuxProbe.value()->found;
    m_tmuxButton->setVisible(tmuxFound);
    paint(m_tmuxButton, dim);

    // The agent tool: only for SSH tabs whose probe found it.
    const bool kelpoWanted =
        m_options.openKelpoPanel && active && active->connection.protocol == ConnectionProtocol::ssh;
    if (!kelpoWanted) {
        m_kelpoProbeSubscription.cancel();
        m_kelpoWatched.reset();
    } else if (m_kelpoWatched != active->id) {
        m_kelpoWatched = active->id;
        QPointer<TerminalScreen> guard(this);
        m_kelpoProbeSubscription = active->kelpoProbe.subscribe([guard](const auto &) {
            if (guard) guardedRun(kComponent, "kelpo probe", [&] { guard->updateToolbar(); });
        });
    }
    const bool kelpoFound = kelpoWanted && active->kelpoProbe.value() && active->kelpoProbe.value()->found;
    m_kelpoButton->setVisible(kelpoFound);
    paint(m_kelpoButton, dim);

    const bool multiexecActive = m_app.multiexecController().isActive();
    m_multiexecButton->setVisible(m_options.openMultiexec && count >= 2);
    paint(m_multiexecButton, multiexecActive ? kit::uiColors().primary : dim, multiexecActive);

    const bool searchOpen = m_searchBar->isOpen();
    m_searchButton->setVisible(active != nullptr);
    paint(m_searchButton, searchOpen ? foreground : dim, searchOpen);
    m_urlsButton->setVisible(active != nullptr);
    paint(m_urlsButton, dim);

    const bool recording = active && isRecording(active->id);
    m_recordButton->setVisible(active != nullptr);
    m_recordButton->setProperty("iconName", recording ? QStringLiteral("stop_circle") : QStringLiteral("fiber_manual_record"));
    const QString recordTip = recording ? t->terminalRecordingStopTooltip() : t->terminalRecordTooltip();
    m_recordButton->setToolTip(recordTip);
    m_recordButton->setAccessibleName(recordTip);
    paint(m_recordButton, recording ? themeColor(m_theme.red) : dim);
    refreshRecordCounter();

    const bool split = isSplit();
    m_splitButton->setVisible(count >= 2);
    m_splitButton->setProperty("iconName", split ? QStringLiteral("close_fullscreen") : QStringLiteral("vertical_split"));
    const QString splitTip = split ? t->splitCloseTooltip() : t->splitTooltip();
    m_splitButton->setToolTip(splitTip);
    m_splitButton->setAccessibleName(splitTip);
    paint(m_splitButton, split ? foreground : dim, split);

    // SFTP and Monitor need an SSH connection (or no tab yet: the panel then explains itself).
    const bool sshOrNone = !active || active->connection.protocol == ConnectionProtocol::ssh;
    m_sftpButton->setVisible(m_options.openSftp && sshOrNone);
    paint(m_sftpButton, dim);
    m_monitorButton->setVisible(m_options.openMonitor && sshOrNone);
    paint(m_monitorButton, dim);

    // Panel buttons: enabled with a connected active session; the chosen panel's is highlighted.
    const bool panels = static_cast<bool>(m_options.sidePanelScreen);
    const bool connected = active && active->state == SessionState::connected;
    m_sftpButton->setVisible((panels || m_options.openSftp) && sshOrNone);
    m_monitorButton->setVisible((panels || m_options.openMonitor) && sshOrNone);
    for (auto [button, panel] :
         {std::pair{m_sftpButton, SidePanel::sftp}, std::pair{m_tunnelsButton, SidePanel::tunnels},
          std::pair{m_snippetsButton, SidePanel::snippets}, std::pair{m_macrosButton, SidePanel::macros},
          std::pair{m_notesButton, SidePanel::notes}, std::pair{m_toolsButton, SidePanel::tools},
          std::pair{m_monitorButton, SidePanel::monitor}}) {
        const bool command = button == m_snippetsButton || button == m_macrosButton;
        if (button != m_sftpButton && button != m_monitorButton)
            button->setVisible(panels && (!command || m_options.commandPanels));
        if (!panels) continue;
        const bool chosen = m_panelState.chosen() == panel;
        button->setEnabled(connected);
        button->setCheckable(true);
        button->setChecked(chosen);
        paint(button, chosen ? foreground : dim, chosen);
    }
    const bool pending = panels && active && m_app.hasPendingChecklist(active->connection.id);
    if (pending)
        m_notesDot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(themeColor(m_theme.yellow).name()));
    m_notesDot->setVisible(pending);

    m_keyboardButton->setProperty("iconName", m_showCommandBar ? QStringLiteral("keyboard_hide") : QStringLiteral("keyboard"));
    paint(m_keyboardButton, foreground);
}

void TerminalScreen::refreshRecordCounter() {
    const auto active = m_app.activeSession();
    const bool recording = active && isRecording(active->id);
    m_recordCounter->setVisible(recording);
    if (!recording) return;
    const auto &slot = m_recorders.at(active->id);
    m_recordCounter->setText(humanBytes(slot.recorder->bytesWritten().value()));
}

void TerminalScreen::updateBanner() {
    const bool toolShown = m_app.showMultitail() || m_app.showSqlite();
    const auto active = m_app.activeSession();
    const std::optional<QString> id = active ? std::optional<QString>(active->id) : std::nullopt;
    if (id != m_bannerSessionId || (m_banner.isNull() && id && m_options.bannerStrip)) {
        if (m_banner) {
            m_banner->hide();
            m_banner->deleteLater();
        }
        m_bannerSessionId = id;
        if (id && m_options.bannerStrip) {
            m_banner = m_options.bannerStrip(*id, m_bannerHolder);
            if (auto *strip = qobject_cast<TerminalBannerStrip *>(m_banner.data())) {
                strip->shareDismissals(m_bannerDismissals);
            }
            if (m_banner) m_bannerHolder->layout()->addWidget(m_banner);
        }
    }
    m_bannerHolder->setVisible(!toolShown && m_banner);
}

void TerminalScreen::updateToolScreens() {
    if (m_app.multitailController() && !m_multitailScreen && m_options.multitailScreen) {
        m_multitailScreen = m_options.multitailScreen();
        if (m_multitailScreen) m_content->addWidget(m_multitailScreen);
    } else if (!m_app.multitailController() && m_multitailScreen) {
        m_multitailScreen->deleteLater();
        m_content->removeWidget(m_multitailScreen);
    }
    if (m_app.sqliteController() && !m_sqliteScreen && m_options.sqliteScreen) {
        m_sqliteScreen = m_options.sqliteScreen();
        if (m_sqliteScreen) m_content->addWidget(m_sqliteScreen);
    } else if (!m_app.sqliteController() && m_sqliteScreen) {
        m_sqliteScreen->deleteLater();
        m_content->removeWidget(m_sqliteScreen);
    }
    if (m_app.showMultitail() && m_multitailScreen) {
        m_content->setCurrentWidget(m_multitailScreen);
    } else if (m_app.showSqlite() && m_sqliteScreen) {
        m_content->setCurrentWidget(m_sqliteScreen);
    } else {
        m_content->setCurrentWidget(m_panelRow);
    }
}

QToolButton *TerminalScreen::panelButton(SidePanel panel) const {
    switch (panel) {
    case SidePanel::sftp: return m_sftpButton;
    case SidePanel::tunnels: return m_tunnelsButton;
    case SidePanel::notes: return m_notesButton;
    case SidePanel::tools: return m_toolsButton;
    case SidePanel::snippets: return m_snippetsButton;
    case SidePanel::macros: return m_macrosButton;
    case SidePanel::monitor: return m_monitorButton;
    default: return nullptr;
    }
}

void TerminalScreen::togglePanel(SidePanel panel) {
    if (!m_app.activeSession()) return;
    // Any panel button replaces or closes the panel shown, so an editor in it asks first.
    whenPanelMayGo("panel toggle", [this, panel] { applyPanelToggle(panel); });
}

void TerminalScreen::applyPanelToggle(SidePanel panel) {
    const auto active = m_app.activeSession();
    if (!active) return;
    m_panelState.toggle(panel);
    // The files panel follows the shell's folder: the reporter goes in once per session.
    if (m_panelState.chosen() == SidePanel::sftp) launchGuarded(m_app.sshService().injectCwdReporter(active), kComponent);
    updatePanel();
    updateToolbar();
}

void TerminalScreen::updatePanel() {
    const auto active = m_app.activeSession();
    const bool ssh = !active || active->connection.protocol == ConnectionProtocol::ssh;
    const SidePanel shown = m_options.sidePanelScreen && active ? m_panelState.shown(ssh) : SidePanel::none;
    // A change of session, panel, tool or tool text replaces the frame and everything in it.
    QString key;
    if (shown != SidePanel::none) {
        key = active->id + QLatin1Char(':') + sidePanelName(shown);
        if (shown == SidePanel::tools) {
            const auto &tool = m_panelState.tool();
            key += QLatin1Char(':') + (tool ? enumName(*tool) : QString()) + QLatin1Char(':') + m_panelState.toolInput();
        }
    }
    if (key == m_panelKey) {
        m_panelRow->relayout();
        return;
    }
    // Another tab (or none) now: the panel of the one before goes, but not with an editor's
    // unsaved edits in it. The panel stays until the editor's question is answered.
    if (SidePanelHost *old = m_panelRow->panel(); old && old->hasUnsavedEdits()) {
        const QString owner = m_panelKey.section(QLatin1Char(':'), 0, 0);
        if (sessionById(owner)) {
            if (!m_panelQuestionOpen) launchGuarded(confirmPanelChange(owner), kComponent);
            m_panelRow->relayout();
            return;
        }
    }
    m_panelKey = key;
    if (shown == SidePanel::none) {
        m_panelRow->setPanel(nullptr);
        return;
    }
    const auto t = AppLocalizations::of();
    QString title;
    switch (shown) {
    case SidePanel::sftp: title = QStringLiteral("SFTP"); break;
    case SidePanel::tunnels: title = t->menuTunnels(); break;
    case SidePanel::notes: title = t->menuNotes(); break;
    case SidePanel::tools: {
        const auto &tool = m_panelState.tool();
        title = tool ? selectionToolName(*t, *tool) : t->menuTools();
        break;
    }
    case SidePanel::snippets: title = t->menuSnippets(); break;
    case SidePanel::macros: title = t->menuMacros(); break;
    case SidePanel::monitor: title = t->monitorPanelTitle(sessionLabel(*active)); break;
    default: break;
    }
    QWidget *child = nullptr;
    if (shown == SidePanel::tools) {
        const auto &tool = m_panelState.tool();
        child = tool ? selectionToolScreen(*tool, m_panelState.toolInput()) : new ToolsScreen(m_app, /*embedded=*/true);
    } else {
        child = m_options.sidePanelScreen(shown, active);
    }
    if (!child) child = new QWidget;
    auto *host = new SidePanelHost(title, child);
    QPointer<TerminalScreen> guard(this);
    connect(host, &SidePanelHost::closeRequested, this, [guard] {
        if (!guard) return;
        guardedRun(kComponent, "panel close", [&] {
            guard->whenPanelMayGo("panel close", [guard] {
                if (!guard) return;
                guard->m_panelState.close();
                guard->updatePanel();
                guard->updateToolbar();
            });
        });
    });
    connect(host, &SidePanelHost::editorChanged, this, [guard](bool opened) {
        if (!guard) return;
        guardedRun(kComponent, "panel editor", [&] {
            guard->m_panelState.editorChanged(opened);
            guard->m_panelRow->relayout();
        });
    });
    m_panelRow->setPanel(host);
}

void TerminalScreen::whenPanelMayGo(const char *what, std::function<void()> then) {
    SidePanelHost *host = m_panelRow->panel();
    if (!host || !host->hasUnsavedEdits()) {
        then();
        return;
    }
    launchGuarded(
        [](QPointer<TerminalScreen> guard, QPointer<SidePanelHost> host,
           std::function<void()> then) -> QCoro::Task<void> {
            auto asking = host->confirmClose();
            const bool mayGo = co_await std::move(asking);
            if (guard && mayGo) then();
        }(this, host, std::move(then)),
        kComponent + QLatin1Char(' ') + QLatin1String(what));
}

QCoro::Task<void> TerminalScreen::confirmPanelChange(QString owner) {
    QPointer<TerminalScreen> guard(this);
    QPointer<SidePanelHost> host = m_panelRow->panel();
    if (!host) co_return;
    m_panelQuestionOpen = true;
    auto asking = host->confirmClose();
    const bool mayGo = co_await std::move(asking);
    if (!guard) co_return;
    m_panelQuestionOpen = false;
    if (!mayGo && host && host->hasUnsavedEdits()) {
        // Keep editing: back to the tab whose panel holds the edits.
        const auto active = m_app.activeSession();
        const int index = indexOf(owner);
        if (index >= 0 && (!active || active->id != owner)) m_app.setActiveTab(index);
        co_return;
    }
    updatePanel();
    updateToolbar();
}

void TerminalScreen::updateCommandBarVisibility() {
    m_commandBar->setVisible(m_showCommandBar && !m_app.showMultitail() && !m_app.showSqlite());
}

TerminalView *TerminalScreen::viewFor(const std::shared_ptr<SSHSession> &session) {
    if (auto it = m_views.find(session->id); it != m_views.end() && it.value()) return it.value();
    auto *view = new TerminalView(m_park);
    view->setObjectName(QStringLiteral("terminal-view"));
    view->setAccessibleName(sessionLabel(*session));
    view->setColours(m_theme.toXterm());
    view->setTextStyle(terminalStyleFor(m_app.settings().fontFamily, m_app.settings().fontSize));
    view->setTerminal(session->terminal);
    std::weak_ptr<SSHSession> weak = session;
    view->setContextMenuExtension([this, weak, view](QMenu *menu) {
        addSelectionEntries(menu, view);
        if (const auto s = weak.lock()) m_actions->appendTo(menu, s);
        addSelectionTools(menu, view);
    });
    view->setReservedKeys([](const QKeyEvent &event) {
        return KeyboardShortcutsHost::terminalShortcutFor(event.key(), event.modifiers()).has_value();
    });
    view->hide();
    m_views.insert(session->id, view);
    return view;
}

void TerminalScreen::addSelectionEntries(QMenu *menu, TerminalView *view) {
    // The text as it is when the menu opens; the choice acts on that.
    const QString text = view->selectedText();
    if (text.isEmpty()) return;
    menu->addSeparator();
    QAction *note = menu->addAction(kit::icon(u"note_add"), AppLocalizations::of()->selectionAddToNote());
    note->setData(QStringLiteral("addToNote"));
    const QPointer<TerminalView> selectionOwner(view);
    connect(note, &QAction::triggered, this, [this, selectionOwner, text] {
        guardedRun(kComponent, "add to note", [&] {
            if (selectionOwner) selectionOwner->clearSelection();
            const auto active = m_app.activeSession();
            const std::optional<QString> connectionId =
                active ? std::optional<QString>(active->connection.id) : std::nullopt;
            launchGuarded(showAddToNoteSheet(this, m_app, connectionId, text), kComponent);
        });
    });
    if (!m_options.newSnippetWithBody) return;
    QAction *snippet = menu->addAction(kit::icon(u"bolt"), AppLocalizations::of()->terminalNewSnippet());
    snippet->setData(QStringLiteral("newSnippet"));
    connect(snippet, &QAction::triggered, this, [this, selectionOwner, text] {
        guardedRun(kComponent, "new snippet", [&] {
            if (selectionOwner) selectionOwner->clearSelection();
            // Several lines are sent one after another, exactly as written: say so first.
            if (text.contains(QLatin1Char('\n')))
                kit::Toast::show(this, AppLocalizations::of()->snippetMultilineWarning());
            QString body = text;
            while (!body.isEmpty() && body.back().isSpace()) body.chop(1);
            m_options.newSnippetWithBody(this, body);
        });
    });
}

void TerminalScreen::addSelectionTools(QMenu *menu, TerminalView *view) {
    // Tools only where the panels are part of the program (the tool opens in the tools panel).
    if (!m_options.sidePanelScreen) return;
    const QString text = view->selectedText();
    if (text.isEmpty() || selectionMenuTargets(text).isEmpty()) return;
    menu->addSeparator();
    const QPointer<TerminalScreen> guard(this);
    for (QAction *action : selectionToolMenuItems(menu, themeColor(m_theme.foreground), text)) {
        const std::optional<ToolId> tool = selectionToolOf(action);
        if (!tool) continue;
        connect(action, &QAction::triggered, this, [guard, tool, text] {
            if (!guard) return;
            guardedRun(kComponent, "selection tool", [&] { guard->openSelectionToolFor(*tool, text); });
        });
    }
}

void TerminalScreen::openSelectionToolFor(ToolId tool, const QString &text) {
    OpenInPanel inPanel;
    if (m_app.activeSession()) {
        inPanel = [this](ToolId id, const QString &input) {
            whenPanelMayGo("selection tool", [this, id, input] {
                m_panelState.openTool(id, input);
                updatePanel();
                updateToolbar();
            });
        };
    }
    openSelectionTool(this, m_app, tool, text, inPanel);
}

void TerminalScreen::updateContent() {
    const auto active = m_app.activeSession();
    auto second = sessionB();
    // A split whose second session closed or became the active tab shows one terminal now and ends
    // after this pass, unless things changed back meanwhile.
    const bool stale = m_splitSessionId && (!second || (active && active->id == *m_splitSessionId));
    if (stale && !m_staleSplitScheduled) {
        m_staleSplitScheduled = true;
        QPointer<TerminalScreen> guard(this);
        QTimer::singleShot(0, this, [guard] {
            if (!guard) return;
            guard->m_staleSplitScheduled = false;
            if (!guard->m_splitSessionId) return;
            const auto now = guard->m_app.activeSession();
            if (!guard->sessionB() || (now && now->id == *guard->m_splitSessionId)) {
                guardedRun(kComponent, "stale split", [&] { guard->closeSplit(); });
            }
        });
    }
    const bool mosaic = multiexecMosaic();
    m_modeBar->setVisible(mosaic);
    if (mosaic) {
        showMultiexecGrid();
        return;
    }
    m_grid->clear();
    m_grid->hide();
    if (!active) {
        m_split->hide();
        m_noSession->show();
        m_split->firstPane()->setView(nullptr, m_park);
        m_split->secondPane()->setView(nullptr, m_park);
        m_split->firstPane()->setSearchBar(nullptr, m_park);
        m_split->secondPane()->setSearchBar(nullptr, m_park);
        return;
    }
    m_noSession->hide();
    m_split->show();
    // A tab switch hides the view that has the keyboard: the new one takes it over.
    QWidget *focus = QApplication::focusWidget();
    const bool terminalHadFocus = qobject_cast<TerminalView *>(focus) && m_split->isAncestorOf(focus);
    const bool split = !stale && second;
    // A view shows in one pane only: take the second pane's first when it is moving.
    TerminalView *firstView = viewFor(active);
    TerminalView *secondView = split ? viewFor(second) : nullptr;
    if (m_split->secondPane()->view() != secondView) m_split->secondPane()->setView(nullptr, m_park);
    // The panes get their sizes before the views enter them.
    m_split->setSplit(split);
    m_split->setFraction(m_splitFraction);
    m_split->firstPane()->setView(firstView, m_park);
    m_split->secondPane()->setView(secondView, m_park);
    const bool secondFocused = split && m_splitSecondFocused;
    if (split) {
        const QColor focusedColour = kit::uiColors().primary;
        const QColor faint = kit::withAlpha(themeColor(m_theme.foreground), 0.15);
        m_split->firstPane()->setBorder(secondFocused ? faint : focusedColour);
        m_split->secondPane()->setBorder(secondFocused ? focusedColour : faint);
    } else {
        m_split->firstPane()->setBorder(std::nullopt);
        m_split->secondPane()->setBorder(std::nullopt);
    }
    // Only the focused pane carries the search bar.
    const bool searchOpen = m_searchBar->isOpen();
    TerminalPane *searchPane = secondFocused ? m_split->secondPane() : m_split->firstPane();
    TerminalPane *otherPane = secondFocused ? m_split->firstPane() : m_split->secondPane();
    otherPane->setSearchBar(nullptr, m_park);
    searchPane->setSearchBar(searchOpen ? m_searchBar : nullptr, m_park);
    if (terminalHadFocus) {
        TerminalView *target = searchPane->view();
        if (target && QApplication::focusWidget() != target) target->setFocus(Qt::OtherFocusReason);
    }
}

// --- split

QCoro::Task<void> TerminalScreen::onSplitPressed() {
    if (isSplit()) {
        closeSplit();
        co_return;
    }
    const auto active = m_app.activeSession();
    if (!active) co_return;
    QList<std::shared_ptr<SSHSession>> candidates;
    for (const auto &s : m_app.sessions()) {
        if (s->id != active->id) candidates.append(s);
    }
    if (candidates.isEmpty()) co_return;
    if (candidates.size() == 1) {
        openSplitWith(candidates.first()->id);
        co_return;
    }
    auto picking = showSplitPicker(std::move(candidates));
    co_await std::move(picking);
}

QCoro::Task<void> TerminalScreen::showSplitPicker(QList<std::shared_ptr<SSHSession>> candidates) {
    QPointer<TerminalScreen> guard(this);
    const ShellTheme theme = m_theme;
    auto chosen = std::make_shared<std::optional<QString>>();
    kit::AdaptiveSheetOptions options;
    options.backgroundColor = themeColor(theme.background);
    options.isDesktop = true;
    // Named, not a temporary inside co_await: g++ 12 mishandles those.
    std::function<QWidget *(kit::ModalDialog *)> build = [candidates, theme, chosen](kit::ModalDialog *dialog) {
            const QColor foreground = themeColor(theme.foreground);
            auto *content = new QWidget;
            content->setObjectName(QStringLiteral("split-picker"));
            content->setMinimumWidth(kPickerWidth);
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(16, 16, 16, 16);
            auto *title = kit::plainLabel(AppLocalizations::of()->splitPickTitle());
            QFont bold = title->font();
            bold.setBold(true);
            bold.setPointSizeF(bold.pointSizeF() * 1.1);
            title->setFont(bold);
            title->setWordWrap(true);
            column->addWidget(title);
            for (const auto &s : candidates) {
                const QString id = s->id;
                auto *row = new ClickRow([dialog, chosen, id] {
                    *chosen = id;
                    dialog->accept();
                });
                row->setObjectName(QStringLiteral("split-picker-row"));
                row->setAccessibleName(s->connection.name);
                auto *line = new QHBoxLayout(row);
                line->setContentsMargins(8, 6, 8, 6);
                const bool connected = s->state == SessionState::connected;
                auto *mark = kit::plainLabel();
                mark->setObjectName(connected ? QStringLiteral("split-picker-connected")
                                              : QStringLiteral("split-picker-error"));
                mark->setPixmap(kit::icon(connected ? u"circle" : u"error",
                                          connected ? themeColor(theme.green) : themeColor(theme.red))
                                    .pixmap(connected ? 12 : 18, connected ? 12 : 18));
                line->addWidget(mark);
                auto *texts = new QVBoxLayout;
                texts->setSpacing(0);
                auto *name = kit::plainLabel(s->connection.name);
                QPalette pal = name->palette();
                pal.setColor(QPalette::WindowText, foreground);
                name->setPalette(pal);
                texts->addWidget(name);
                auto *sub = kit::plainLabel(s->connection.username + QLatin1Char('@') + s->connection.host);
                sub->setFont(monospaceFont());
                pal.setColor(QPalette::WindowText, kit::withAlpha(foreground, 0.6));
                sub->setPalette(pal);
                texts->addWidget(sub);
                line->addLayout(texts, 1);
                column->addWidget(row);
            }
            column->addStretch(1);
            return content;
    };
    auto showing = kit::showAdaptiveSheetOrDialog(this, std::move(build), options);
    co_await std::move(showing);
    if (!guard || !*chosen) co_return;
    openSplitWith(**chosen);
}

void TerminalScreen::openSplitWith(const QString &sessionId) {
    const auto active = m_app.activeSession();
    if (active && active->id == sessionId) return;
    m_splitSessionId = sessionId;
    m_splitSecondFocused = false;
    m_splitFraction = 0.5;
    updateContent();
    updateToolbar();
}

void TerminalScreen::closeSplit() {
    m_splitSessionId.reset();
    m_splitSecondFocused = false;
    updateContent();
    updateToolbar();
}

void TerminalScreen::dragSplit(double delta, double mainLength) {
    const double next = draggedSplitFraction(m_splitFraction, delta, mainLength);
    if (next == m_splitFraction) return;
    m_splitFraction = next;
    m_split->setFraction(m_splitFraction);
}

void TerminalScreen::focusSplitPane(bool second) {
    if (!isSplit() || m_splitSecondFocused == second) return;
    m_splitSecondFocused = second;
    // After the press that asked: moving the search bar now would pull the widget from under it.
    QPointer<TerminalScreen> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard) guardedRun(kComponent, "pane focus", [&] { guard->updateContent(); });
    });
}

// --- command bar

void TerminalScreen::toggleCommandBar() {
    m_showCommandBar = !m_showCommandBar;
    updateCommandBarVisibility();
    updateToolbar();
    AppSettings settings = m_app.settings();
    settings.desktopCommandBar = m_showCommandBar;
    launchSave(m_app.updateSettings(settings), kComponent, this);
}

void TerminalScreen::sendCommand() {
    const auto session = focusedSession();
    if (!session || session->state != SessionState::connected) return;
    submitCommand(*session->terminal, m_commandBar->field()->text());
    m_commandBar->field()->clear();
}

// --- tabs

QCoro::Task<void> TerminalScreen::closeTab(QString sessionId, QPointer<kit::ModalDialog> sheet) {
    QPointer<TerminalScreen> guard(this);
    const auto session = sessionById(sessionId);
    if (!session) co_return;
    if (session->state == SessionState::connected) {
        const auto t = AppLocalizations::of();
        QWidget *context = sheet ? static_cast<QWidget *>(sheet.data()) : this;
        kit::ConfirmOptions question{
            .title = t->closeTabConfirmTitle(), .text = t->closeTabConfirmBody(), .primary = t->actionClose()};
        auto asking = kit::confirmAction(context, std::move(question));
        const bool confirmed = co_await std::move(asking);
        if (!guard || !confirmed) co_return;
    }
    // The panel beside the active tab goes with it: an editor there with edits asks too.
    if (const auto active = m_app.activeSession();
        active && active->id == sessionId && m_panelRow->panel() && m_panelRow->panel()->hasUnsavedEdits()) {
        QPointer<SidePanelHost> host = m_panelRow->panel();
        auto asking = host->confirmClose();
        const bool mayGo = co_await std::move(asking);
        if (!guard || !mayGo) co_return;
    }
    // The list may have changed while the question was open.
    const int index = indexOf(sessionId);
    if (index < 0) co_return;
    m_app.closeSession(index);
    if (!m_app.sessions().isEmpty()) co_return;
    if (sheet) sheet->reject();
    // After the click that asked has been handled.
    QTimer::singleShot(0, this, [guard] {
        if (guard) closePage(guard);
    });
}

void TerminalScreen::showTabMenu(const QString &sessionId, QPoint globalPos) {
    const auto session = sessionById(sessionId);
    if (!session) return;
    if (m_tabMenu) m_tabMenu->deleteLater();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tab-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *duplicate = menu->addAction(kit::icon(u"add_to_queue"), AppLocalizations::of()->terminalDuplicateTab());
    duplicate->setData(QStringLiteral("duplicate"));
    const SSHConnection connection = session->connection;
    QPointer<TerminalScreen> guard(this);
    connect(duplicate, &QAction::triggered, this, [this, guard, connection] {
        if (!guard) return;
        launchGuarded(
            [](AppState &app, SSHConnection c) -> QCoro::Task<void> {
                auto opening = app.openSession(std::move(c));
                co_await std::move(opening);
            }(
                m_app, connection),
            kComponent);
    });
    m_tabMenu = menu;
    menu->popup(globalPos);
}

void TerminalScreen::openSessionsSheet() { launchGuarded(showSessionsSheet(), kComponent); }

QCoro::Task<void> TerminalScreen::showSessionsSheet() {
    // The rows show working folders: ask connected shells to report theirs.
    for (const auto &s : m_app.sessions()) {
        if (s->state == SessionState::connected && s->client) {
            launchGuarded(m_app.sshService().injectCwdReporter(s), kComponent);
        }
    }
    TabActions actions;
    QPointer<TerminalScreen> guard(this);
    actions.close = [guard](const QString &id, QPointer<kit::ModalDialog> sheet) {
        if (guard) launchGuarded(guard->closeTab(id, sheet), kComponent);
    };
    kit::AdaptiveSheetOptions options;
    options.backgroundColor = themeColor(m_theme.background);
    options.isDesktop = true;
    AppState &app = m_app;
    Clock &clock = m_clock;
    const ShellTheme theme = m_theme;
    std::function<QWidget *(kit::ModalDialog *)> build = [&app, &clock, theme, actions](kit::ModalDialog *dialog) {
        return new SessionsSheet(app, clock, theme, actions, dialog);
    };
    auto showing = kit::showAdaptiveSheetOrDialog(this, std::move(build), options);
    co_await std::move(showing);
}

void TerminalScreen::onBell(const QString &sessionId) {
    const auto active = m_app.activeSession();
    if (active && active->id == sessionId) return;
    if (m_bellSessions.contains(sessionId)) return;
    m_bellSessions.insert(sessionId);
    m_tabs->rebuild(m_theme, m_bellSessions, isWideLayout(QSizeF(size())));
}

// --- search and addresses

void TerminalScreen::toggleSearch() { m_searchBar->toggle(); }

void TerminalScreen::showUrls() {
    // The active tab's addresses, whichever pane of a split has the focus.
    const auto session = m_app.activeSession();
    if (!session) return;
    auto *dialog = new UrlListDialog(extractUrls(*session->terminal), m_theme, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &UrlListDialog::message, this, [this](const QString &text, int ms) {
        kit::Toast::show(this, text, {}, std::chrono::milliseconds(ms));
    });
    dialog->open();
}

// --- recording

bool TerminalScreen::isRecording(const QString &sessionId) const {
    const auto it = m_recorders.find(sessionId);
    return it != m_recorders.end() && it->second.recorder && it->second.recorder->isRunning();
}

QCoro::Task<void> TerminalScreen::toggleRecording() {
    const auto session = m_app.activeSession();
    if (!session) co_return;
    QPointer<TerminalScreen> guard(this);
    std::optional<QString> file;
    try {
        auto toggling = qo::toggleRecording(
            m_app.journal(),
            [guard] {
                if (guard) guard->refreshRecordCounter();
            },
            m_recorders, session, m_clock,
            [guard](const QString &why) {
                // The recording stopped by itself: its file takes no more bytes (a full disk).
                if (!guard) return;
                kit::Toast::show(guard, AppLocalizations::of()->recordingStoppedWriteFailed(why), {},
                                 kRecordingFailedToast);
                guard->updateToolbar();
            });
        // The counter shows "0 B" at once, before the file is even open.
        updateToolbar();
        file = co_await std::move(toggling);
    } catch (const std::exception &error) {
        if (guard) {
            debugLog(kComponent, QStringLiteral("grabación: %1").arg(QString::fromUtf8(error.what())));
            kit::Toast::show(guard, QString::fromUtf8(error.what()));
        }
    }
    if (!guard) co_return;
    updateToolbar();
    if (file) afterStopRecording();
}

void TerminalScreen::afterStopRecording() {
    kit::ToastAction view;
    if (m_options.recordingsPage) {
        QPointer<TerminalScreen> guard(this);
        view = {QStringLiteral("View"), [guard, this] {
                    if (!guard || !m_options.recordingsPage) return;
                    if (QWidget *page = m_options.recordingsPage()) pushPage(this, page);
                }};
    }
    kit::Toast::show(this, AppLocalizations::of()->terminalRecordingSaved(), view, kRecordingSavedToast);
}

// --- life

void TerminalScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_firstShown) return;
    m_firstShown = true;
    QPointer<TerminalScreen> guard(this);
    // Leaving the page takes the side panel with it: an editor there with edits asks first.
    if (kit::PageStack *stack = pageStackOf(this)) {
        stack->setCanPop(this, [guard] {
            if (!guard || guard->m_leavingPage) return true;
            SidePanelHost *host = guard->m_panelRow->panel();
            if (!host || !host->hasUnsavedEdits()) return true;
            guard->whenPanelMayGo("leave", [guard] {
                if (!guard) return;
                guard->m_leavingPage = true;
                closePage(guard);
            });
            return false;
        });
    }
    QTimer::singleShot(0, this, [guard] {
        if (!guard) return;
        guardedRun(kComponent, "first frame", [&] {
            if (const auto s = guard->m_app.activeSession()) {
                if (TerminalView *view = guard->m_views.value(s->id)) view->openTextInput();
            }
            if (guard->m_openMultiexecOnStart && guard->m_options.openMultiexec) guard->m_options.openMultiexec(guard);
        });
    });
}

void TerminalScreen::keyPressEvent(QKeyEvent *event) {
    const std::optional<ShortcutBinding> binding =
        KeyboardShortcutsHost::terminalShortcutFor(event->key(), event->modifiers());
    if (!binding) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    guardedRun(kComponent, "shortcut", [&] { runShortcut(*binding); });
}

void TerminalScreen::runShortcut(const ShortcutBinding &binding) {
    if (ServiceRegistry *registry = ServiceRegistry::of(this); registry && isAppLocked(registry->find<LockController>())) {
        return;
    }
    const int n = static_cast<int>(m_app.sessions().size());
    const int active = m_app.activeIndex();
    switch (binding.intent) {
    case ShortcutIntent::newConnection:
        if (m_options.newConnection) m_options.newConnection();
        break;
    case ShortcutIntent::closeTab:
        if (const auto s = m_app.activeSession()) launchGuarded(closeTab(s->id), kComponent);
        break;
    case ShortcutIntent::openSettings:
        if (m_options.settingsPage) {
            if (QWidget *page = m_options.settingsPage()) pushPage(this, page);
        }
        break;
    case ShortcutIntent::nextTab:
        if (n > 0) m_app.setActiveTab((active + 1) % n);
        break;
    case ShortcutIntent::prevTab:
        if (n > 0) m_app.setActiveTab((active + n - 1) % n);
        break;
    case ShortcutIntent::switchTab:
        if (binding.tabIndex >= 0 && binding.tabIndex < n) m_app.setActiveTab(binding.tabIndex);
        break;
    case ShortcutIntent::openCommandSearch:
    case ShortcutIntent::openSnippets:
        break;
    }
}

void TerminalScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The multiexec chip and grid depend on the window being wide; multiexec itself stays on.
    const bool wide = isWideLayout(QSizeF(size()));
    if (wide != isWideLayout(QSizeF(event->oldSize()))) {
        guardedRun(kComponent, "resize", [&] {
            m_tabs->rebuild(m_theme, m_bellSessions, wide);
            updateContent();
        });
    }
}

// --- multiexec

bool TerminalScreen::multiexecMosaic() const {
    return m_app.showMultiexec() && isWideLayout(QSizeF(size())) && m_app.multiexecController().isActive();
}

std::shared_ptr<SSHSession> TerminalScreen::multiexecFocusedSession() const {
    if (!multiexecMosaic()) return nullptr;
    const QList<std::shared_ptr<SSHSession>> group = m_app.multiexecController().sessions();
    if (group.isEmpty()) return nullptr;
    if (const auto active = m_app.activeSession()) {
        for (const auto &s : group) {
            if (s->id == active->id) return s;
        }
    }
    return group.first();
}

void TerminalScreen::showMultiexecGrid() {
    const QList<std::shared_ptr<SSHSession>> group = m_app.multiexecController().sessions();
    m_modeBar->setCount(int(group.size()), m_theme);
    QWidget *focus = QApplication::focusWidget();
    const bool terminalHadFocus = qobject_cast<TerminalView *>(focus) && isAncestorOf(focus);
    m_split->hide();
    m_noSession->hide();
    m_split->firstPane()->setSearchBar(nullptr, m_park);
    m_split->secondPane()->setSearchBar(nullptr, m_park);
    m_split->firstPane()->setView(nullptr, m_park);
    m_split->secondPane()->setView(nullptr, m_park);
    const auto focused = multiexecFocusedSession();
    m_grid->show();
    // Every tile shows the session's own view: one view per terminal, so two views never size one
    // terminal differently; only the focused tile's view takes keys (a press elsewhere moves the focus).
    m_grid->setSessions(
        group, focused ? std::optional<QString>(focused->id) : std::nullopt, m_theme,
        [this](const std::shared_ptr<SSHSession> &s, bool) -> QWidget * { return viewFor(s); },
        [this](const std::shared_ptr<SSHSession> &s) { m_app.multiexecController().remove(*s); },
        [this](const std::shared_ptr<SSHSession> &s) {
            const int index = indexOf(s->id);
            if (index >= 0) m_app.focusMultiexecTile(index);
        });
    if (terminalHadFocus && focused) {
        if (TerminalView *view = m_views.value(focused->id); view && QApplication::focusWidget() != view) {
            view->setFocus(Qt::OtherFocusReason);
        }
    }
}

QCoro::Task<void> TerminalScreen::openMultiexecSelector() {
    QPointer<TerminalScreen> guard(this);
    const QList<std::shared_ptr<SSHSession>> sessions = m_app.sessions();
    QSet<QString> preselected;
    for (const auto &s : m_app.multiexecController().sessions()) preselected.insert(s->id);
    const ShellTheme theme = resolveTerminalTheme(m_app);
    if (isWideLayout(QSizeF(size()))) {
        auto choosing = showMultiexecSelector(this, preselected, sessions, theme);
        const std::optional<QList<std::shared_ptr<SSHSession>>> chosen = co_await std::move(choosing);
        if (guard && chosen) guard->m_app.openMultiexecTab(*chosen);
        co_return;
    }
    AppState *app = &m_app;
    MultiexecSend send = [app, guard](QList<std::shared_ptr<SSHSession>> targets,
                                      QString command) -> QCoro::Task<bool> {
        if (!guard) co_return false;
        auto sending = broadcastMultiexecCommand(*app, std::move(targets), std::move(command), guard);
        co_return co_await std::move(sending);
    };
    auto launching = showMultiexecSelector(this, preselected, sessions, theme, std::move(send));
    co_await std::move(launching);
}

void TerminalScreen::onMultiexecEvicted(const std::shared_ptr<SSHSession> &session) {
    if (!isVisible()) return;
    kit::Toast::show(this, AppLocalizations::of()->multiexecSessionEvicted(session->connection.name), {},
                     kit::kToastDefaultDuration, &m_clock);
}

}  // namespace qo
