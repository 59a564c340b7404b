#pragma once

// Where the main window's screens come from: the one place that turns the service registry into
// the DesktopHomeScreen's options (the sections whose screens are part of the program, with their
// toolbar actions, the pages opened from the sidebar, the local-terminal launcher and the tool
// catalogue) and builds the pages the window opens on its own (quick connect from Ctrl+T or from
// an ssh:// link).
//
//   DesktopHomeOptions options = buildDesktopHomeOptions(registry);
//   stack->push(new DesktopHomeScreen(registry.get<AppState>(), std::move(options)));
//
// A section whose screen is not part of the program is left out, so the sidebar does not show it.
// The registry and the AppState in it must outlive the screens built from these options.

#include "screens/home/desktop_home_screen.h"
#include "screens/home/quick_connect_screen.h"
#include "services/links/ssh_link.h"

namespace qo {

class AppState;
class ServiceRegistry;

DesktopHomeOptions buildDesktopHomeOptions(ServiceRegistry &registry);

// The tools of the catalogue whose screens are part of the program, in the catalogue's order.
QList<ToolCatalogueEntry> toolCatalogueEntries(AppState &app);

// Quick connect as a full page of its own, its fields filled from `inputs` (an ssh:// link); after
// a connect the page closes and `openTerminal` shows the session.
QWidget *buildQuickConnectPage(AppState &app, QuickConnectInputs inputs, std::function<void()> openTerminal);

// The settings screen as a page of its own (Ctrl+comma), titled, with a way back.
QWidget *buildSettingsPage(ServiceRegistry &registry);

// The quick-connect fields an ssh:// link fills: host, and port and user where the link names them.
QuickConnectInputs quickConnectInputsFor(const SshLinkTarget &target);

}  // namespace qo
