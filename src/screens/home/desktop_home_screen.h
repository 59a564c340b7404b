#pragma once

// DesktopHomeScreen is the main window's content and the home view that start-up opens: the sidebar
// of sections on the left, and the work area (DesktopPanelController) with the toolbar and the
// effective section's screen on the right. It keeps only its navigation state (selected section,
// connection being edited, detail view); everything it shows comes from AppState and redraws on
// AppState::changed().
//
// It is the root page of the window's kit::PageStack and pushes the pages that open above it (the
// terminal screen, the VNC viewer, the glossary) onto that stack:
//
//   DesktopHomeOptions options;
//   options.terminalPage = [&](bool multiexec) { return new TerminalScreen(appState, multiexec); };
//   options.quickConnect = [&](auto onConnected) { return new QuickConnectScreen(appState, true, onConnected); };
//   options.connectionEditor = [&](auto editing, auto onSaved) { return new ConnectionEditorScreen(...); };
//   options.localTerminal = registry.localTerminalLauncher();
//   stack->push(new KeyboardShortcutsHost(new DesktopHomeScreen(appState, options), actions, lock));
//
// The sidebar lists only the sections that have a screen: the saved connections, active sessions
// and fleet panels are the window's own; every other section shows when its builder is given.
// While the window exists it takes over Ctrl+T (KeyboardShortcutsHost::newConnectionOverride):
// the pages above it close and its quick-connect section shows.

#include "models/records/ssh_connection.h"
#include "screens/home/home_screen.h"
#include "widgets/desktop_panel.h"
#include "widgets/desktop_sidebar.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace qo {

class FleetService;
class MetricsAlerts;

class AppState;
class LocalTerminalLauncher;

namespace kit {
class PageStack;
}

// A section screen that another part of the program supplies.
struct DesktopSectionScreen {
    // The screen in its embedded form (no page frame of its own).
    std::function<QWidget *()> build;
    // The toolbar's actions for the section, asked again after every change of AppState (an
    // action may depend on the data, such as "Clear all" on stored known hosts). `context` is the
    // section's screen, inside the work area, so DesktopPanelController::of finds the controller.
    std::function<QList<DesktopToolbar::Action>(QWidget *context)> actions;
};

struct DesktopHomeOptions {
    // The tabbed terminal screen, opened as a page; with `multiexec` it starts with the multiexec
    // selector. Without it nothing opens above the window after a connect.
    std::function<QWidget *(bool multiexec)> terminalPage;
    // The quick-connect screen, embedded; it calls onConnected once a session is open.
    std::function<QWidget *(std::function<void()> onConnected)> quickConnect;
    // The connection editor, embedded, on `editing` (none for a new connection); it calls onSaved
    // after saving.
    std::function<QWidget *(std::optional<SSHConnection> editing, std::function<void()> onSaved)> connectionEditor;
    // The other sections' screens: tunnels, snippets, macros, ssh_config import, keys, known hosts,
    // WireGuard, tools, settings.
    QHash<DesktopSection, DesktopSectionScreen> sections;
    // Pages of their own, opened from the sidebar.
    std::function<QWidget *()> vncViewer;
    std::function<QWidget *()> glossary;
    // The local terminal's launcher; its entry shows when it is set and available.
    LocalTerminalLauncher *localTerminal = nullptr;
    // The tool catalogue for the recently used tools.
    ToolCatalogue toolCatalogue;
    // The fleet (its panel's cards and the connection rows' metrics) and the alerts the cards show.
    FleetService *fleet = nullptr;
    MetricsAlerts *alerts = nullptr;
};

class DesktopHomeScreen : public QWidget {
    Q_OBJECT
public:
    // appState must outlive the window.
    DesktopHomeScreen(AppState &appState, DesktopHomeOptions options, QWidget *parent = nullptr);
    ~DesktopHomeScreen() override;

    // The nearest window above `widget`, or none.
    static DesktopHomeScreen *of(const QWidget *widget);

    // Selects a section: the connection being edited and the detail view are cleared.
    void go(DesktopSection section);
    // Opens the connection editor on the connection (the detail view stays as it is). Does nothing
    // when there is no editor.
    void openEditor(const SSHConnection &connection);
    // Pushes a page above the window (owned by the page stack).
    void pushPage(QWidget *page);
    // Pushes the terminal screen.
    void openTerminalPage(bool multiexec = false);
    // Closes every page above the window, then shows quick connect (the Ctrl+T action).
    void showQuickConnect();
    // Opens the local shell and, when it yields a session, the terminal page.
    void openLocalTerminal();
    // Records the VNC tool as used, then opens the viewer.
    void openVncViewer();
    // Selects the next (delta 1) or previous (-1) section the sidebar shows (Alt+Down, Alt+Up).
    void stepSection(int delta);
    // Builds the sidebar and the shown screen again with the catalogue's current texts (after a
    // change of language; a typed search starts afresh).
    void retranslate();

    AppState &appState() const { return m_app; }
    DesktopSection selectedSection() const { return m_selected; }
    DesktopSection shownSection() const { return m_shown; }
    const std::optional<SSHConnection> &editing() const { return m_editing; }
    bool hasSection(DesktopSection section) const;

    DesktopSidebar *sidebar() const { return m_sidebar; }
    DesktopToolbar *toolbar() const { return m_toolbar; }
    DesktopPanelController *panel() const { return m_panel; }
    // The screen of the shown section.
    QWidget *sectionScreen() const { return m_screen; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildSidebar();
    void refresh();
    QWidget *buildScreen(DesktopSection section);
    QList<DesktopToolbar::Action> actionsFor(DesktopSection section);
    kit::PageStack *pageStack() const;

    AppState &m_app;
    DesktopHomeOptions m_options;
    DesktopSection m_selected = DesktopSection::connections;
    DesktopSection m_shown = DesktopSection::connections;
    std::optional<SSHConnection> m_editing;
    // What the shown screen was built for; a change of either builds it afresh.
    std::optional<QString> m_screenEditingId;
    bool m_built = false;
    bool m_retranslatePending = false;
    QStringList m_actionsSignature;

    DesktopSidebar *m_sidebar = nullptr;
    DesktopSidebar::Options m_sidebarOptions;
    DesktopPanelController *m_panel;
    DesktopToolbar *m_toolbar;
    QWidget *m_screenHolder;
    QPointer<QWidget> m_screen;
};

}  // namespace qo
