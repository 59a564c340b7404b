#pragma once

// TerminalScreen is the tabbed terminal workspace, one page pushed on the window's page stack above
// the home view: a toolbar with the session tabs and the screen's actions, an optional strip above
// the terminal (the host banners, supplied from outside), the terminal of the active tab (alone, or
// beside a second session in a split), and the command bar.
//
// Everything it shows comes live from AppState and is rebuilt on AppState::changed(); tabs change only
// through AppState operations. The screen keeps only what is its own: the split (second session,
// focused pane, share), the search bar, the command bar's visibility, the recordings started here,
// the bell marks and a terminal view per session (made on first use, so a tab switch only swaps
// views). Closing the page (its back arrow, or closing the last tab) stops the recordings started here.
//
//   TerminalScreenOptions options;
//   options.bannerStrip = [&](const QString &id, QWidget *parent) { return new HostBanners(app, id, parent); };
//   options.recordingsPage = [&] { return new RecordingsScreen(app); };
//   stack->push(new TerminalScreen(app, options));
//
// The window's tab shortcuts come up to the screen from its terminals in the forms a shell leaves
// free (KeyboardShortcutsHost::terminalShortcutFor): Ctrl+Shift+T, W, ] and [, Ctrl+1 … 9 and
// Ctrl+comma. Escape closes the search bar, a sheet or a side panel's page, never the page from there.
//
// Toolbar buttons whose hook is not set are not shown. Every slot and coroutine catches at its top.

#include "core/clock.h"
#include "core/observable.h"
#include "models/records/shell_theme.h"
#include "screens/terminal/side_panel.h"
#include "screens/terminal/terminal_command_bar.h"
#include "services/recording/recording_toggle.h"

#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace qo {

class AppState;
class RemoteOsCache;
class SSHSession;
class TerminalActions;
class TunnelService;
class SessionsSheet;
class SplitArea;
class TabStrip;
class TerminalSearchBar;
class TerminalView;
struct BannerDismissals;
struct ShortcutBinding;

namespace kit {
class ModalDialog;
}

struct TerminalScreenOptions {
    // Widget shown above the terminal of one session (the banners); null/none: nothing.
    std::function<QWidget *(const QString &sessionId, QWidget *parent)> bannerStrip;
    // Toolbar "tmux sessions" action (shown while the active session's connection attaches tmux and
    // the probe found it): opens the sheet for the session.
    std::function<void(const QString &sessionId, QWidget *parent)> openTmuxSheet;
    // Toolbar "kelpo agents" action (shown while the active session's probe found the agent tool):
    // opens the agent panel of the session.
    std::function<void(const std::shared_ptr<SSHSession> &session, QWidget *parent)> openKelpoPanel;
    // The recordings page (pushed on the window's page stack), offered after a recording stops.
    std::function<QWidget *()> recordingsPage;
    // The SFTP and Monitor panels of a session; their buttons show for SSH tabs (and without a tab).
    std::function<void(const std::optional<QString> &sessionId, QWidget *parent)> openSftp;
    std::function<void(const std::optional<QString> &sessionId, QWidget *parent)> openMonitor;
    // The multiexec selector: the toolbar's multiexec button, and once after the first frame when the
    // screen is opened for multiexec.
    std::function<void(QWidget *parent)> openMultiexec;
    // Pickers of the command bar: a snippet's text (inserted) and a found command (replaces the text).
    CommandBar::Picker pickSnippet;
    CommandBar::Picker searchCommand;
    // The tool tabs' screens, embedded while their controller exists.
    std::function<QWidget *()> multitailScreen;
    std::function<QWidget *()> sqliteScreen;
    // Time for the uptime labels and the recordings; the system clock when null.
    Clock *clock = nullptr;
    // The screen embedded in a side panel for a session (files, tunnels, notes); null hides the panel
    // buttons (the SFTP button then falls back to openSftp).
    std::function<QWidget *(SidePanel panel, const std::shared_ptr<SSHSession> &session)> sidePanelScreen;
    // The tunnels behind the context menu's browser preview; none: the preview reports a failure.
    TunnelService *tunnels = nullptr;
    // What the window's keyboard shortcuts open from the terminal page: a new connection (Ctrl+Shift+T)
    // and the settings page (Ctrl+comma), pushed above the terminal page; null: the key does nothing.
    std::function<void()> newConnection;
    std::function<QWidget *()> settingsPage;
    // Stand-ins of the context menu's actions for tests (file picker, browser, clock); empty: the real ones.
    std::function<QString(QWidget *parent)> pickImage;
    std::function<bool(const QUrl &url)> openUrl;
};

class TerminalScreen : public QWidget {
    Q_OBJECT
public:
    // appState must outlive the screen.
    TerminalScreen(AppState &appState, TerminalScreenOptions options, bool multiexec = false,
                   QWidget *parent = nullptr);
    ~TerminalScreen() override;

    // The session the screen's actions address: the second pane's when it has the focus in a split,
    // else the active tab's; none without a session.
    std::shared_ptr<SSHSession> focusedSession() const;

    // --- split
    bool isSplit() const;
    const std::optional<QString> &splitSessionId() const { return m_splitSessionId; }
    bool splitSecondFocused() const { return m_splitSecondFocused; }
    double splitFraction() const { return m_splitFraction; }
    // The split button's action: closes a split; opens it with the only other session, or asks.
    QCoro::Task<void> onSplitPressed();
    void openSplitWith(const QString &sessionId);
    void closeSplit();
    // A drag of the divider by `delta` along a split of main length `mainLength`.
    void dragSplit(double delta, double mainLength);
    void focusSplitPane(bool second);

    // --- command bar
    bool showCommandBar() const { return m_showCommandBar; }
    void toggleCommandBar();
    // Sends the bar's text with a carriage return to the focused session when it is connected (the
    // bar is then emptied); otherwise keeps the text.
    void sendCommand();

    // --- tabs
    // Closes the session's tab, asking first when it is connected; `sheet` is closed before the page
    // when no tab is left.
    QCoro::Task<void> closeTab(QString sessionId, QPointer<kit::ModalDialog> sheet = {});
    void showTabMenu(const QString &sessionId, QPoint globalPos);
    void openSessionsSheet();
    const QSet<QString> &bellSessions() const { return m_bellSessions; }

    // --- side panel
    // A panel button: opens or switches to the panel, or closes it when it is the one shown.
    void togglePanel(SidePanel panel);
    // A tool picked on a selection: in the tools panel while a session is open, else as a page.
    void openSelectionToolFor(ToolId tool, const QString &text);
    SidePanelState &sidePanelState() { return m_panelState; }
    SidePanelRow *sidePanelRow() const { return m_panelRow; }
    // The toolbar button of a panel (SFTP, tunnels, notes, tools).
    QToolButton *panelButton(SidePanel panel) const;
    TerminalActions *terminalActions() const { return m_actions; }
    RemoteOsCache *remoteOs() const { return m_remoteOs; }

    // --- recording
    bool isRecording(const QString &sessionId) const;
    QCoro::Task<void> toggleRecording();

    // Widgets, for the window and for tests.
    TabStrip *tabStrip() const { return m_tabs; }
    CommandBar *commandBar() const { return m_commandBar; }
    SplitArea *splitArea() const { return m_split; }
    TerminalSearchBar *searchBar() const { return m_searchBar; }
    QWidget *toolbar() const { return m_toolbar; }
    QToolButton *kelpoButton() const { return m_kelpoButton; }
    QMenu *tabMenu() const { return m_tabMenu; }
    QLabel *recordCounter() const { return m_recordCounter; }
    // The view of a session, made on first use.
    TerminalView *viewFor(const std::shared_ptr<SSHSession> &session);
    const ShellTheme &theme() const { return m_theme; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The tab shortcuts, as they come up from a focused terminal (or any other part of the page).
    void keyPressEvent(QKeyEvent *event) override;

private:
    void runShortcut(const ShortcutBinding &binding);
    void addSelectionEntries(QMenu *menu, TerminalView *view);
    // The "Open in …" entries of the tools that fit the selection.
    void addSelectionTools(QMenu *menu, TerminalView *view);
    QToolButton *toolButton(const QString &objectName, const QString &icon, const QString &tip);
    void rebuild();
    void updateToolbar();
    void updateContent();
    void updateBanner();
    void updateToolScreens();
    void updateCommandBarVisibility();
    void updatePanel();
    void applyPanelToggle(SidePanel panel);
    // Runs `then` at once while no remote editor in the side panel holds edits, else after the
    // editor's discard question answered Discard.
    void whenPanelMayGo(const char *what, std::function<void()> then);
    // The active tab changed under a panel with unsaved edits: asks, then replaces the panel or
    // goes back to the tab of `owner`.
    QCoro::Task<void> confirmPanelChange(QString owner);
    void applyTheme();
    void onBell(const QString &sessionId);
    void afterStopRecording();
    void showUrls();
    void toggleSearch();
    std::shared_ptr<SSHSession> sessionById(const QString &id) const;
    std::shared_ptr<SSHSession> sessionB() const;
    int indexOf(const QString &sessionId) const;
    QCoro::Task<void> showSplitPicker(QList<std::shared_ptr<SSHSession>> candidates);
    QCoro::Task<void> showSessionsSheet();
    void refreshRecordCounter();

    AppState &m_app;
    TerminalScreenOptions m_options;
    Clock &m_clock;
    bool m_openMultiexecOnStart;
    bool m_firstShown = false;
    ShellTheme m_theme;
    QString m_themeKey;

    std::optional<QString> m_splitSessionId;
    bool m_splitSecondFocused = false;
    double m_splitFraction = 0.5;
    bool m_showCommandBar = true;
    QSet<QString> m_bellSessions;
    QSet<QString> m_bellHooked;
    SessionRecorders m_recorders;
    bool m_staleSplitScheduled = false;

    QWidget *m_toolbar = nullptr;
    TabStrip *m_tabs = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_sessionsButton = nullptr;
    QLabel *m_sessionsBadge = nullptr;
    QToolButton *m_tmuxButton = nullptr;
    QToolButton *m_kelpoButton = nullptr;
    QToolButton *m_multiexecButton = nullptr;
    QToolButton *m_searchButton = nullptr;
    QToolButton *m_urlsButton = nullptr;
    QToolButton *m_recordButton = nullptr;
    QLabel *m_recordCounter = nullptr;
    QToolButton *m_splitButton = nullptr;
    QToolButton *m_sftpButton = nullptr;
    QToolButton *m_monitorButton = nullptr;
    QToolButton *m_tunnelsButton = nullptr;
    QToolButton *m_notesButton = nullptr;
    QToolButton *m_toolsButton = nullptr;
    QLabel *m_notesDot = nullptr;
    SidePanelState m_panelState;
    SidePanelRow *m_panelRow = nullptr;
    QString m_panelKey;
    RemoteOsCache *m_remoteOs = nullptr;
    TerminalActions *m_actions = nullptr;
    QToolButton *m_keyboardButton = nullptr;
    QWidget *m_bannerHolder = nullptr;
    QPointer<QWidget> m_banner;
    // The banners closed per session, for the life of the screen (every strip built shares them).
    std::shared_ptr<BannerDismissals> m_bannerDismissals;
    std::optional<QString> m_bannerSessionId;
    QStackedWidget *m_content = nullptr;
    QWidget *m_sessionContent = nullptr;
    SplitArea *m_split = nullptr;
    QLabel *m_noSession = nullptr;
    QPointer<QWidget> m_multitailScreen;
    QPointer<QWidget> m_sqliteScreen;
    CommandBar *m_commandBar = nullptr;
    TerminalSearchBar *m_searchBar = nullptr;
    QWidget *m_park = nullptr;
    QPointer<QMenu> m_tabMenu;
    QHash<QString, TerminalView *> m_views;
    Subscription m_tmuxProbeSubscription;
    std::optional<QString> m_tmuxWatched;
    Subscription m_kelpoProbeSubscription;
    std::optional<QString> m_kelpoWatched;
    bool m_panelQuestionOpen = false;
    bool m_leavingPage = false;
};

}  // namespace qo
