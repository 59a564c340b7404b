#include "app/tool_screens.h"

#include "screens/keys/ssh_keygen_screen.h"
#include "screens/network/bandwidth_tester_screen.h"
#include "screens/network/dns_lookup_screen.h"
#include "screens/network/http_tester_screen.h"
#include "screens/network/iperf3_screen.h"
#include "screens/network/mac_vendor_screen.h"
#include "screens/network/ping_screen.h"
#include "screens/network/port_scanner_screen.h"
#include "screens/network/subnet_calculator_screen.h"
#include "screens/network/subnet_scanner_screen.h"
#include "screens/network/tls_inspector_screen.h"
#include "screens/network/wake_on_lan_screen.h"
#include "screens/network/whois_screen.h"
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
#include "services/network_tools/wake_device_service.h"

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
    const auto text = [](const Args &a) { return a.initialText.value_or(QString()); };
    screens->add(T::ping, [&app, text](const Args &a) { return new PingScreen(app, nullptr, text(a), a.autoStart); });
    screens->add(T::dnsLookup,
                 [&app, text](const Args &a) { return new DnsLookupScreen(app, nullptr, text(a), a.autoStart); });
    screens->add(T::whois, [&app, text](const Args &a) { return new WhoisScreen(app, nullptr, text(a), a.autoStart); });
    screens->add(T::portScanner, [&app, text](const Args &a) { return new PortScannerScreen(app, nullptr, text(a)); });
    screens->add(T::iperf3, [&app](const Args &) { return new Iperf3Screen(app); });
    screens->add(T::subnetCalc, [text](const Args &a) { return new SubnetCalculatorScreen(text(a)); });
    screens->add(T::subnetScanner, [](const Args &) { return new SubnetScannerScreen(); });
    screens->add(T::macVendor, [text](const Args &a) { return new MacVendorScreen(text(a)); });
    screens->add(T::tlsInspector, [text](const Args &a) { return new TlsInspectorScreen(text(a), a.autoStart); });
    screens->add(T::httpTester, [](const Args &) { return new HttpTesterScreen(); });
    screens->add(T::bandwidth, [](const Args &) { return new BandwidthTesterScreen(); });
    if (WakeDeviceService *devices = registry.find<WakeDeviceService>()) {
        screens->add(T::wakeOnLan, [devices, &app](const Args &) { return new WakeOnLanScreen(*devices, &app.journal()); });
    }
    // multitail and sqlite never get a factory: they open as tabs of the active session.
    return screens;
}

}  // namespace qo
