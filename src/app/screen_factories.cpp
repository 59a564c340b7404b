#include "app/screen_factories.h"

#include "app/detached_task.h"
#include "app/tool_screens.h"
#include "l10n/app_localizations.h"
#include "screens/agents/kelpo_hooks.h"
#include "screens/commands/command_search_screen.h"
#include "screens/commands/glossary_screen.h"
#include "screens/commands/macros_screen.h"
#include "screens/commands/picker_page.h"
#include "screens/commands/snippet_actions.h"
#include "screens/commands/snippets_screen.h"
#include "screens/connections/connection_editor_screen.h"
#include "screens/connections/ssh_config_import_screen.h"
#include "screens/files/sftp_browser_screen.h"
#include "screens/database/sqlite_browser_screen.h"
#include "screens/keys/key_manager_screen.h"
#include "screens/keys/known_hosts_screen.h"
#include "screens/keys/ssh_keygen_screen.h"
#include "screens/monitor/monitor_pages.h"
#include "screens/multiexec/multitail_screen.h"
#include "screens/notes/notes_screen.h"
#include "screens/screen_parts.h"
#include "screens/settings/backup_flows.h"
#include "screens/settings/cloud_sync_tile.h"
#include "screens/settings/settings_screen.h"
#include "screens/terminal/recordings_page.h"
#include "screens/terminal/terminal_banners.h"
#include "screens/terminal/terminal_screen.h"
#include "screens/terminal/tmux_sessions_sheet.h"
#include "screens/tools/tool_shelf.h"
#include "screens/tools/tools_screen.h"
#include "screens/tunnels/tunnels_screen.h"
#include "screens/tunnels/wireguard_profiles_screen.h"
#include "screens/vnc/vnc_viewer_screen.h"
#include "services/app/app_state.h"
#include "services/app/service_registry.h"
#include "services/cloud_sync/backup_service.h"
#include "services/cloud_sync/cloud_sync_service.h"
#include "services/commands/macro_service.h"
#include "services/host_notices/host_notice_store.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "services/monitor/fleet_service.h"
#include "services/monitor/metrics_alerts.h"
#include "services/monitor/metrics_history_store.h"
#include "services/session/ssh_session.h"
#include "services/tunnels/tunnel_service.h"
#include "widgets/shortcuts/keyboard_shortcuts_host.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("screens");

// Shows the terminal of a session opened from a screen inside the window (none yet when the
// window has no terminal page).
void openTerminalFrom(const QPointer<QWidget> &screen) {
    if (!screen) return;
    if (DesktopHomeScreen *home = DesktopHomeScreen::of(screen)) home->openTerminalPage(false);
}

// A section whose toolbar always has one "add" action; `add` gets the section's screen.
DesktopSectionScreen sectionWithAdd(std::function<QWidget *()> build, std::function<QString()> tooltip,
                                    std::function<void(QWidget *)> add) {
    DesktopSectionScreen section;
    section.build = std::move(build);
    section.actions = [tooltip = std::move(tooltip), add = std::move(add)](QWidget *context) {
        const QPointer<QWidget> where(context);
        return QList<DesktopToolbar::Action>{
            {QStringLiteral("add"), tooltip(), [add, where] {
                 if (where) add(where);
             }},
        };
    };
    return section;
}

DesktopSectionScreen keysSection(AppState &app) {
    return sectionWithAdd([&app] { return new KeyManagerScreen(app, /*embedded=*/true); },
                          [] { return AppLocalizations::of()->actionNew(); },
                          [&app](QWidget *where) {
                              runDetached(KeyManagerScreen::showAddKeyDialog(where, app), kComponent, QStringLiteral("add key"));
                          });
}

DesktopSectionScreen knownHostsSection(AppState &app) {
    DesktopSectionScreen section;
    section.build = [&app] { return new KnownHostsScreen(app, /*embedded=*/true); };
    section.actions = [&app](QWidget *context) {
        // "Clear all" only while there is something to clear.
        if (app.knownHosts().isEmpty()) return QList<DesktopToolbar::Action>{};
        const QPointer<QWidget> where(context);
        return QList<DesktopToolbar::Action>{
            {QStringLiteral("delete_sweep"), AppLocalizations::of()->knownHostsClearAll(), [&app, where] {
                 if (where) {
                     runDetached(KnownHostsScreen::confirmClearAll(where, app), kComponent, QStringLiteral("clear known hosts"));
                 }
             }},
        };
    };
    return section;
}

DesktopSectionScreen tunnelsSection(AppState &app, TunnelService &tunnels) {
    return sectionWithAdd([&app, &tunnels] { return new TunnelsScreen(app, tunnels, /*embedded=*/true); },
                          [] { return AppLocalizations::of()->tunnelNew(); },
                          [&app](QWidget *where) { TunnelsScreen::newTunnel(where, app); });
}

DesktopSectionScreen wireguardSection(AppState &app) {
    return sectionWithAdd([&app] { return new WireGuardManagerScreen(app, /*embedded=*/true); },
                          [] { return AppLocalizations::of()->vpnAddTooltip(); },
                          [&app](QWidget *where) { WireGuardManagerScreen::showAddProfileDialog(where, app); });
}

SettingsScreen *settingsScreen(AppState &app, CloudSyncService *sync, bool embedded, MetricsAlerts *alerts,
                               MetricsHistoryStore *history) {
    SettingsScreenOptions options;
    options.metricsAlerts = alerts;
    options.metricsHistory = history;
    options.embedded = embedded;
    const auto backup = std::make_shared<BackupService>();
    options.exportBackup = [&app, backup](QWidget *parent) { exportBackupFlow(app, *backup, parent); };
    options.importBackup = [&app, backup](QWidget *parent) { importBackupFlow(app, *backup, parent); };
    options.exportQr = [&app](QWidget *parent) { exportQrFlow(app, parent); };
    options.importQr = [&app](QWidget *parent) { importQrFlow(app, parent); };
    options.cloudSyncTile = [sync](QWidget *parent) { return makeCloudSyncTile(sync, parent); };
    options.cloudSyncNotifier = sync;
    return new SettingsScreen(app, std::move(options));
}

DesktopSectionScreen settingsSection(AppState &app, ServiceRegistry &registry) {
    DesktopSectionScreen section;
    CloudSyncService *sync = registry.find<CloudSyncService>();
    MetricsAlerts *alerts = registry.find<MetricsAlerts>();
    MetricsHistoryStore *history = registry.find<MetricsHistoryStore>();
    section.build = [&app, sync, alerts, history] {
        return settingsScreen(app, sync, /*embedded=*/true, alerts, history);
    };
    return section;
}

DesktopSectionScreen snippetsSection(AppState &app) {
    return sectionWithAdd([&app] { return new SnippetsScreen(app, {.embedded = true}); },
                          [] { return AppLocalizations::of()->actionNew(); },
                          [&app](QWidget *where) { SnippetsScreen::newSnippet(where, app); });
}

DesktopSectionScreen macrosSection(AppState &app, MacroService &macros) {
    return sectionWithAdd([&app, &macros] { return new MacrosScreen(app, macros); },
                          [] { return AppLocalizations::of()->macrosAdd(); },
                          [&macros](QWidget *where) { MacrosScreen::newMacro(where, macros); });
}

// The snippet actions of one terminal screen: its command bar and its focused session, asked at
// the moment of use (the screen may be gone by then).
SnippetActions terminalSnippetActions(AppState &app, const std::shared_ptr<QPointer<TerminalScreen>> &screen) {
    return snippetActionsFor(
        [screen]() -> CommandBar * { return *screen ? (*screen)->commandBar() : nullptr; }, app.journal(),
        [screen]() -> std::shared_ptr<SSHSession> { return *screen ? (*screen)->focusedSession() : nullptr; });
}

// The screen embedded in a side panel beside the terminal.
QWidget *sidePanelScreen(AppState &app, TunnelService &tunnels, MacroService *macros,
                         const std::shared_ptr<QPointer<TerminalScreen>> &screen, MonitorServices monitorServices,
                         SidePanel panel,
                         const std::shared_ptr<SSHSession> &session) {
    switch (panel) {
    case SidePanel::sftp: {
        SftpBrowserOptions options;
        options.embedded = true;
        options.followTerminal = true;
        return new SftpBrowserScreen(app, session->id, std::move(options));
    }
    case SidePanel::tunnels: return new TunnelsScreen(app, tunnels, /*embedded=*/true);
    case SidePanel::notes: return new NotesPanel(app, session->connection.id, session->connection.name);
    case SidePanel::snippets:
        return new SnippetsScreen(app, {.embedded = true, .actions = terminalSnippetActions(app, screen)});
    case SidePanel::macros:
        return macros ? new MacrosScreen(app, *macros) : nullptr;
    case SidePanel::monitor: return new MonitorPanel(session, app.sshService(), monitorServices);
    default: return nullptr;
    }
}

// The SQL tab's browser; its pick button lists the active session's files in pick mode.
QWidget *sqliteBrowser(AppState &app) {
    SqliteBrowserOptions options;
    options.embedded = true;
    options.sftpPicker = [&app](std::function<void(const QString &path)> onPick) -> QWidget * {
        const std::shared_ptr<SSHSession> session = app.activeSession();
        if (!session) return nullptr;
        SftpBrowserOptions sftp;
        sftp.followTerminal = false;
        sftp.onPick = std::move(onPick);
        return new SftpBrowserScreen(app, session->id, std::move(sftp));
    };
    return new SqliteBrowserScreen(app, std::move(options));
}

QWidget *terminalPage(AppState &app, ServiceRegistry &registry, bool multiexec) {
    TerminalScreenOptions options;
    HostNoticeStore *notices = registry.find<HostNoticeStore>();
    TunnelService &tunnels = registry.get<TunnelService>();
    options.bannerStrip = [&app, notices](const QString &sessionId, QWidget *parent) -> QWidget * {
        return new TerminalBannerStrip(app, notices, sessionId, parent);
    };
    options.openTmuxSheet = [&app](const QString &sessionId, QWidget *parent) { openTmuxSessionsSheet(app, sessionId, parent); };
    options.openKelpoPanel = [&app](const std::shared_ptr<SSHSession> &session, QWidget *parent) {
        openKelpoPanel(app, session, parent);
    };
    options.recordingsPage = [] { return new RecordingsPage(); };
    MacroService *macros = registry.find<MacroService>();
    // The screen is made below; the panels and pickers reach it through this pointer.
    auto screen = std::make_shared<QPointer<TerminalScreen>>();
    const MonitorServices monitorServices{registry.find<MetricsHistoryStore>(), registry.find<MetricsAlerts>()};
    options.sidePanelScreen = [&app, &tunnels, macros, screen, monitorServices](
                                  SidePanel panel, const std::shared_ptr<SSHSession> &session) {
        return sidePanelScreen(app, tunnels, macros, screen, monitorServices, panel, session);
    };
    options.commandPanels = true;
    options.pickSnippet = [&app, screen](QWidget *context) -> QCoro::Task<std::optional<QString>> {
        auto *page = new SnippetsScreen(app, {.pickerMode = true, .actions = terminalSnippetActions(app, screen)});
        PickerResult result = page->result();
        return pushPicker(context, page, std::move(result));
    };
    options.searchCommand = [&app](QWidget *context) -> QCoro::Task<std::optional<QString>> {
        auto *page = new CommandSearchScreen(app, {.pickerMode = true});
        PickerResult result = page->result();
        return pushPicker(context, page, std::move(result));
    };
    options.newSnippetWithBody = [&app](QWidget *context, const QString &body) {
        SnippetsScreen::newSnippetWithBody(context, app, body);
    };
    options.sqliteScreen = [&app] { return sqliteBrowser(app); };
    options.tunnels = &tunnels;
    options.multitailScreen = [&app] { return new MultitailScreen(app, /*embedded=*/true); };
    options.openMultiexec = [](QWidget *parent) {
        if (auto *screen = qobject_cast<TerminalScreen *>(parent)) {
            launchGuarded(screen->openMultiexecSelector(), QStringLiteral("multiexec"));
        }
    };
    // Ctrl+Shift+T from a terminal does what Ctrl+T does on the home view.
    options.newConnection = [] {
        if (KeyboardShortcutsHost::newConnectionOverride) KeyboardShortcutsHost::newConnectionOverride();
    };
    options.settingsPage = [&registry] { return buildSettingsPage(registry); };
    auto *terminal = new TerminalScreen(app, std::move(options), multiexec);
    *screen = terminal;
    return terminal;
}

}  // namespace

QList<ToolCatalogueEntry> toolCatalogueEntries(AppState &app) {
    QList<ToolCatalogueEntry> out;
    for (const ToolEntry &entry : allToolEntries(*AppLocalizations::of())) {
        // The recent-tools strip records the use itself.
        out.append({entry.id, entry.title, entry.icon, [&app, entry](QWidget *context) {
                        if (context) handleToolTap(context, app, entry, /*record=*/false);
                    }});
    }
    return out;
}

DesktopHomeOptions buildDesktopHomeOptions(ServiceRegistry &registry) {
    AppState &app = registry.get<AppState>();
    DesktopHomeOptions options;
    options.fleet = registry.find<FleetService>();
    options.alerts = registry.find<MetricsAlerts>();
    options.quickConnect = [&app](std::function<void()> onConnected) {
        auto screen = std::make_shared<QPointer<QWidget>>();
        auto *quick = new QuickConnectScreen(
            app, {}, /*embedded=*/true, [screen](std::shared_ptr<SSHSession>) { openTerminalFrom(*screen); },
            std::move(onConnected));
        *screen = quick;
        return quick;
    };
    options.connectionEditor = [&app](std::optional<SSHConnection> editing, std::function<void()> onSaved) {
        return new ConnectionEditorScreen(app, std::move(editing), /*embedded=*/true, std::move(onSaved));
    };
    options.terminalPage = [&app, &registry](bool multiexec) { return terminalPage(app, registry, multiexec); };
    options.sections.insert(DesktopSection::tunnels, tunnelsSection(app, registry.get<TunnelService>()));
    options.sections.insert(DesktopSection::wireguard, wireguardSection(app));
    options.sections.insert(DesktopSection::settings, settingsSection(app, registry));
    options.sections.insert(DesktopSection::sshConfigImport,
                            {[&app] { return new SshConfigImportScreen(app, /*embedded=*/true); }, {}});
    options.sections.insert(DesktopSection::snippets, snippetsSection(app));
    if (MacroService *macros = registry.find<MacroService>()) {
        options.sections.insert(DesktopSection::macros, macrosSection(app, *macros));
    }
    options.glossary = [] { return new GlossaryScreen; };
    options.sections.insert(DesktopSection::keys, keysSection(app));
    options.sections.insert(DesktopSection::knownHosts, knownHostsSection(app));
    options.vncViewer = [&app] { return new VncViewerScreen(&app.journal()); };
    options.localTerminal = registry.find<LocalTerminalLauncher>();
    ToolScreens::install(buildToolScreens(registry));
    options.sections.insert(DesktopSection::tools, {[&app] { return new ToolsScreen(app, /*embedded=*/true); }, {}});
    options.toolCatalogue = [&app] { return toolCatalogueEntries(app); };
    return options;
}

QWidget *buildSettingsPage(ServiceRegistry &registry) {
    return settingsScreen(registry.get<AppState>(), registry.find<CloudSyncService>(), /*embedded=*/false,
                          registry.find<MetricsAlerts>(), registry.find<MetricsHistoryStore>());
}

QWidget *buildQuickConnectPage(AppState &app, QuickConnectInputs inputs, std::function<void()> openTerminal) {
    return new QuickConnectScreen(
        app, std::move(inputs), /*embedded=*/false,
        [openTerminal = std::move(openTerminal)](std::shared_ptr<SSHSession>) {
            if (openTerminal) openTerminal();
        });
}

QuickConnectInputs quickConnectInputsFor(const SshLinkTarget &target) {
    QuickConnectInputs inputs;
    inputs.host = target.host;
    if (target.port) inputs.port = *target.port;
    inputs.username = target.user.value_or(QString());
    return inputs;
}

}  // namespace qo
