#include "app/tool_screens.h"

#include "screens/keys/ssh_keygen_screen.h"
#include "screens/notes/notes_screen.h"
#include "screens/terminal/recordings_page.h"
#include "screens/text_tools/encoders_screen.h"
#include "screens/text_tools/format_converter_screen.h"
#include "screens/text_tools/hash_tool_screen.h"
#include "screens/text_tools/jwt_decoder_screen.h"
#include "screens/text_tools/timestamp_converter_screen.h"
#include "screens/tools/chmod_calculator_screen.h"
#include "screens/tools/crontab_screen.h"
#include "screens/tools/id_generator_screen.h"
#include "screens/tools/password_generator_screen.h"
#include "screens/vnc/vnc_viewer_screen.h"
#include "services/app/app_state.h"
#include "services/app/service_registry.h"

namespace qo {

std::shared_ptr<ToolScreens> buildToolScreens(ServiceRegistry &registry) {
    AppState &app = registry.get<AppState>();
    auto screens = std::make_shared<ToolScreens>();
    using T = ToolId;
    using Args = ToolScreenArgs;
    screens->add(T::chmod, [](const Args &) { return new ChmodCalculatorScreen(); });
    screens->add(T::crontab, [](const Args &) { return new CrontabScreen(); });
    screens->add(T::passwordGen, [](const Args &) { return new PasswordGeneratorScreen(); });
    screens->add(T::idGen, [](const Args &) { return new IdGeneratorScreen(); });
    screens->add(T::hashes, [&app](const Args &a) { return new HashToolScreen(app, a.initialText); });
    screens->add(T::encoders, [](const Args &a) { return new EncodersScreen(a.initialText); });
    screens->add(T::timestampConv, [](const Args &a) { return new TimestampConverterScreen(a.initialText); });
    screens->add(T::jwt, [](const Args &a) { return new JwtDecoderScreen(a.initialText); });
    screens->add(T::formatConv, [](const Args &) { return new FormatConverterScreen(); });
    screens->add(T::sshKeygen, [&app](const Args &) { return new SshKeygenScreen(app); });
    screens->add(T::recordings, [](const Args &) { return new RecordingsPage(); });
    screens->add(T::notes, [&app](const Args &) { return new NotesScreen(app); });
    screens->add(T::vnc, [&app](const Args &) { return new VncViewerScreen(&app.journal()); });
    // The network tools join here as their screens land, each with one line
    // that hands its screen the start text and the auto-start flag, e.g.
    //   screens->add(T::ping, [](const Args &a) { return new PingScreen(a.initialText, a.autoStart); });
    // multitail and sqlite never get a factory: they open as tabs of the active session.
    return screens;
}

}  // namespace qo
