#pragma once

// Brings the program up in its fixed order and owns what start-up creates.
//
//   openServices()  opens the saved data in the Documents folder (StorageService::init: the core
//                   boxes in their order, the notes store, the one-shot migrations), creates the
//                   long-lived services (the Wi-Fi triggers, the Wake-on-LAN devices awaiting
//                   their init, the OS user check and the app lock
//                   from the saved setting, cloud sync awaiting its init) and builds the service
//                   registry; AppState comes into being while the registry is built, before any
//                   window exists. Creating it hands it the host-key and passphrase prompts (shown
//                   over the window's current screen, refused or unasked while there is none), ties
//                   cloud sync to its changes and starts the Wi-Fi triggers, whose matches become
//                   messages with an Open action in the window.
//   showWindow()    selects the language and the colours saved in the settings (else the
//                   system's language), creates the main window with the lifecycle hooks and the
//                   registry attached, and shows it, so the first frame is already right.
//
// A failure of an awaited step is thrown from openServices(); the program then does not start.
// The object lives for the whole run; its destructor takes the window down first, then the
// registry (which disposes AppState), then the services, then storage.

#include "core/clock.h"
#include "core/observable.h"
#include "services/wifi/geo_trigger_service.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class AppState;
class HostNoticeStore;
class BiometricService;
class CloudSyncService;
class LifecycleHooks;
class LockController;
class MacroService;
class NetworkManagerInfo;
class OsAuthentication;
class LocaleController;
class MainWindow;
class MetricsAlerts;
class MetricsHistoryStore;
class RecentDirsStore;
class SecretsStore;
class ServiceRegistry;
class SshDirKeysService;
class WakeDeviceService;
class StorageService;

struct AppStartupOptions {
    // The secret store; none: the system's keychain.
    std::shared_ptr<SecretsStore> secrets;
    // The clock of storage, AppState and the lifecycle hooks; none: the system clock.
    Clock *clock = nullptr;
    // The OS user check behind the app lock; none: PAM for the user running the program.
    std::shared_ptr<OsAuthentication> osAuthentication;
    // Where the Wi-Fi triggers learn about the network; none: NetworkManager on the system bus.
    std::optional<NetworkSources> network;
};

class AppStartup : public QObject {
    Q_OBJECT
public:
    explicit AppStartup(AppStartupOptions options = {}, QObject *parent = nullptr);
    ~AppStartup() override;

    QCoro::Task<void> openServices();
    MainWindow &showWindow();
    // Work that waits until the first frame is on the screen (the OS integration, warm-ups); give
    // it before showWindow().
    void runAfterFirstFrame(std::function<void()> work) { m_afterFirstFrame.push_back(std::move(work)); }

    StorageService &storage() const { return *m_storage; }
    ServiceRegistry &registry() const { return *m_registry; }
    LocaleController &locale() const { return *m_locale; }
    AppState &appState() const;
    LockController &lock() const { return *m_lock; }
    GeoTriggerService &geoTrigger() const { return *m_geoTrigger; }
    CloudSyncService &cloudSync() const { return *m_cloudSync; }
    WakeDeviceService &wakeDevices() const { return *m_wakeDevices; }
    MainWindow *window() const { return m_window.get(); }
    LifecycleHooks *hooks() const { return m_hooks.get(); }

    // The steps that have run, in order (for the start-up log and its test).
    const QStringList &steps() const { return m_steps; }

private:
    void buildRegistry();
    std::unique_ptr<AppState> createAppState();
    void step(const QString &name);
    // Where app-wide prompts open: the window's current screen, none while there is no window.
    QWidget *currentScreen() const;
    void applyTheme();

    AppStartupOptions m_options;
    QStringList m_steps;
    std::vector<std::function<void()>> m_afterFirstFrame;
    // Declared in the order they are made; destroyed the other way round.
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<NetworkManagerInfo> m_networkInfo;
    std::unique_ptr<GeoTriggerService> m_geoTrigger;
    std::unique_ptr<WakeDeviceService> m_wakeDevices;
    std::unique_ptr<MacroService> m_macros;
    std::unique_ptr<SshDirKeysService> m_sshDirKeys;
    std::unique_ptr<RecentDirsStore> m_recentDirs;
    std::unique_ptr<HostNoticeStore> m_hostNotices;
    std::unique_ptr<MetricsHistoryStore> m_metricsHistory;
    std::unique_ptr<MetricsAlerts> m_metricsAlerts;
    std::unique_ptr<BiometricService> m_biometric;
    std::unique_ptr<LockController> m_lock;
    std::unique_ptr<CloudSyncService> m_cloudSync;
    Subscription m_wifiOffers;
    QString m_themeId;
    std::unique_ptr<ServiceRegistry> m_registry;
    std::unique_ptr<LocaleController> m_locale;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<LifecycleHooks> m_hooks;
};

// Opens the services (waiting for them) and shows the window: what main() does before the event
// loop. A failure is written to stderr and answered false; the program then ends.
bool startApplication(AppStartup &startup);

}  // namespace qo
