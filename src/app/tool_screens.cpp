#include "app/tool_screens.h"

#include "screens/keys/ssh_keygen_screen.h"
#include "screens/notes/notes_screen.h"
#include "screens/terminal/recordings_page.h"
#include "screens/vnc/vnc_viewer_screen.h"
#include "services/app/app_state.h"
#include "services/app/service_registry.h"

namespace qo {

std::shared_ptr<ToolScreens> buildToolScreens(ServiceRegistry &registry) {
    AppState &app = registry.get<AppState>();
    auto screens = std::make_shared<ToolScreens>();
    using T = ToolId;
    using Args = ToolScreenArgs;
    screens->add(T::sshKeygen, [&app](const Args &) { return new SshKeygenScreen(app); });
    screens->add(T::recordings, [](const Args &) { return new RecordingsPage(); });
    screens->add(T::notes, [&app](const Args &) { return new NotesScreen(app); });
    screens->add(T::vnc, [&app](const Args &) { return new VncViewerScreen(&app.journal()); });
    return screens;
}

}  // namespace qo
