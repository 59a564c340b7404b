#include "app/screen_factories.h"

#include "app/detached_task.h"
#include "l10n/app_localizations.h"
#include "screens/connection_editor_screen.h"
#include "screens/key_manager_screen.h"
#include "screens/known_hosts_screen.h"
#include "screens/screen_parts.h"
#include "screens/ssh_config_import_screen.h"
#include "screens/ssh_keygen_screen.h"
#include "services/app/app_state.h"
#include "services/app/service_registry.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "vncview/vnc_viewer_screen.h"

#include <QPointer>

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

DesktopSectionScreen keysSection(AppState &app) {
    DesktopSectionScreen section;
    section.build = [&app] { return new KeyManagerScreen(app, /*embedded=*/true); };
    section.actions = [&app](QWidget *context) {
        const QPointer<QWidget> where(context);
        return QList<DesktopToolbar::Action>{
            {QStringLiteral("add"), AppLocalizations::of()->actionNew(), [&app, where] {
                 if (where) runDetached(KeyManagerScreen::showAddKeyDialog(where, app), kComponent, QStringLiteral("add key"));
             }},
        };
    };
    return section;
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

}  // namespace

QList<ToolCatalogueEntry> toolCatalogueEntries(AppState &app) {
    const auto texts = AppLocalizations::of();
    return {
        {ToolId::sshKeygen, texts->toolSshKeygenTitle(), QStringLiteral("vpn_key"),
         [&app](QWidget *context) {
             if (context) pushPage(context, new SshKeygenScreen(app));
         }},
        {ToolId::vnc, texts->toolVncTitle(), QStringLiteral("cast_connected"),
         [](QWidget *context) {
             if (DesktopHomeScreen *home = context ? DesktopHomeScreen::of(context) : nullptr) home->openVncViewer();
         }},
    };
}

DesktopHomeOptions buildDesktopHomeOptions(ServiceRegistry &registry) {
    AppState &app = registry.get<AppState>();
    DesktopHomeOptions options;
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
    options.sections.insert(DesktopSection::sshConfigImport,
                            {[&app] { return new SshConfigImportScreen(app, /*embedded=*/true); }, {}});
    options.sections.insert(DesktopSection::keys, keysSection(app));
    options.sections.insert(DesktopSection::knownHosts, knownHostsSection(app));
    options.vncViewer = [&app] { return new VncViewerScreen(&app.journal()); };
    options.localTerminal = registry.find<LocalTerminalLauncher>();
    options.toolCatalogue = [&app] { return toolCatalogueEntries(app); };
    return options;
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
