#include "app/app_startup.h"

#include "app/detached_task.h"
#include "app/lifecycle_hooks.h"
#include "app/main_window.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "platform/os/network_info.h"
#include "platform/os/os_authentication.h"
#include "platform/pty/unix_pty_backend.h"
#include "platform/secrets/keychain_secrets_store.h"
#include "platform/secrets/secrets_store.h"
#include "services/app/app_state.h"
#include "services/app/service_registry.h"
#include "services/app/ssh_dir_keys_service.h"
#include "services/cloud_sync/cloud_sync_service.h"
#include "services/commands/macro_service.h"
#include "services/files/recent_dirs_store.h"
#include "services/host_notices/host_notice_store.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "services/local_terminal/local_terminal_prefs.h"
#include "services/local_terminal/local_terminal_service.h"
#include "services/lock/lock_controller.h"
#include "services/monitor/app_fleet_service.h"
#include "services/monitor/metrics_alerts.h"
#include "services/monitor/metrics_history_store.h"
#include "services/network_tools/wake_device_service.h"
#include "services/storage/notes_store.h"
#include "services/storage/storage_service.h"
#include "services/tunnels/tunnel_service.h"
#include "widgets/kit/app_palette.h"
#include "widgets/prompts/session_prompts.h"

#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLocale>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("AppStartup");

// How long a Wi-Fi trigger's offer stays at the bottom of the window.
constexpr std::chrono::milliseconds kWifiOfferDuration{8000};
constexpr std::chrono::milliseconds kSetAsideMessageDuration{30000};

// Runs its work, in order, once the first paint of any widget has been flushed to the screen.
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QObject *parent, std::vector<std::function<void()>> work) : QObject(parent), m_work(std::move(work)) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            qApp->removeEventFilter(this);
            // The paint event is delivered inside the frame; the frame is on the screen once the
            // event loop comes back.
            QTimer::singleShot(0, this, [this] {
                for (const auto &work : m_work) {
                    try {
                        work();
                    } catch (const std::exception &e) {
                        debugLog(kComponent, QStringLiteral("after the first frame: ") + QString::fromUtf8(e.what()));
                    }
                }
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<std::function<void()>> m_work;
    bool m_seen = false;
};

}  // namespace

AppStartup::AppStartup(AppStartupOptions options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

AppStartup::~AppStartup() {
    m_wifiOffers.cancel();
    m_hooks.reset();
    m_window.reset();
    m_locale.reset();
    m_registry.reset();
}

void AppStartup::step(const QString &name) {
    m_steps.append(name);
    debugLog(kComponent, name);
}

AppState &AppStartup::appState() const { return m_registry->get<AppState>(); }

QCoro::Task<void> AppStartup::openServices() {
    // The saved data first: everything after it reads the settings or the boxes.
    m_storage = std::make_unique<StorageService>(m_options.secrets, m_options.clock);
    // Cloud sync's configuration lives in the secret store, not in the boxes: its two reads go out
    // now, so the desktop keyring answers while the boxes open; the result is taken at its place in
    // the order below. No cloud provider is part of this program, so the service stays idle.
    std::shared_ptr<SecretsStore> cloudSecrets = m_options.secrets;
    if (!cloudSecrets) cloudSecrets = std::make_shared<KeychainSecretsStore>();
    m_cloudSync = std::make_unique<CloudSyncService>(CloudSyncService::Providers{}, std::move(cloudSecrets), *m_storage,
                                                     m_options.clock ? *m_options.clock : Clock::system());
    QCoro::Task<void> cloudSyncInit = m_cloudSync->init();
    step(QStringLiteral("storage"));
    // The journal is the largest box and no first screen shows it: it opens after the first frame.
    m_storage->setOpenJournalLater(true);
    co_await m_storage->init();

    // The Wi-Fi triggers are only constructed here; AppState's creation starts them.
    NetworkSources network;
    if (m_options.network) {
        network = *m_options.network;
    } else {
        m_networkInfo = std::make_unique<NetworkManagerInfo>();
        network = networkManagerSources(*m_networkInfo);
    }
    m_geoTrigger = std::make_unique<GeoTriggerService>(std::move(network));
    step(QStringLiteral("geoTrigger"));
    // Here, in this order, join the wake devices and the macros (each awaiting its init). A macros
    // box that cannot be opened leaves the macros empty; the program starts all the same.
    m_wakeDevices = std::make_unique<WakeDeviceService>();
    step(QStringLiteral("wakeDevices"));
    co_await m_wakeDevices->init();
    m_macros = std::make_unique<MacroService>();
    step(QStringLiteral("macros"));
    co_await m_macros->init();
    m_sshDirKeys = std::make_unique<SshDirKeysService>();
    step(QStringLiteral("sshDirKeys"));
    // The metrics history opens here without being awaited; until its box is open it records nothing.
    m_metricsHistory = std::make_unique<MetricsHistoryStore>(m_options.clock ? *m_options.clock : Clock::system());
    step(QStringLiteral("metricsHistory"));
    runDetached(openMetricsHistory(*m_metricsHistory), kComponent, QStringLiteral("metrics history"));
    m_recentDirs = std::make_unique<RecentDirsStore>();
    step(QStringLiteral("recentDirs"));
    // Until its box is open the store works in memory, so nobody waits for it.
    runDetached(m_recentDirs->init(), kComponent, QStringLiteral("recent directories"));
    m_hostNotices = std::make_unique<HostNoticeStore>();
    step(QStringLiteral("hostNotices"));
    // Banners ask it only once a session is open; until its box is open it answers from memory.
    runDetached(m_hostNotices->init(), kComponent, QStringLiteral("host notices"));
    // Then the metric alerts from the settings, the biometric service, the lock controller and cloud
    // sync (awaited, its first sync scheduled after start-up).
    m_metricsAlerts = std::make_unique<MetricsAlerts>(m_storage->getSettings().metricAlerts,
                                                      m_options.clock ? *m_options.clock : Clock::system());
    step(QStringLiteral("metricsAlerts"));

    std::shared_ptr<OsAuthentication> os = m_options.osAuthentication;
    if (!os) os = std::make_shared<PamAuthentication>();
    m_biometric = std::make_unique<LocalAuthBiometricService>(std::move(os));
    step(QStringLiteral("biometric"));
    // The lock state is not saved: a start is locked exactly when the setting is on.
    m_lock = std::make_unique<LockController>(m_storage->getSettings().appLockEnabled);
    step(QStringLiteral("lock"));

    step(QStringLiteral("cloudSync"));
    try {
        co_await std::move(cloudSyncInit);
    } catch (const std::exception &e) {
        // Without a reachable secret store (no session bus, no Secret Service) there is no sync
        // configuration to read; sync stays off and the program starts all the same.
        debugLog(kComponent, QStringLiteral("cloud sync stays off: ") + QString::fromUtf8(e.what()));
    }
    // Its first run comes once start-up has finished; nobody waits for it.
    QTimer::singleShot(0, m_cloudSync.get(), [sync = m_cloudSync.get()] {
        runDetached(sync->syncNow(), kComponent, QStringLiteral("cloud sync"));
    });

    step(QStringLiteral("registry"));
    buildRegistry();
}

void AppStartup::buildRegistry() {
    m_registry = std::make_unique<ServiceRegistry>();
    ServiceRegistry &r = *m_registry;
    r.addHandedOver(QStringLiteral("RecentDirsStore"), *m_recentDirs);
    r.addHandedOver(QStringLiteral("HostNoticeStore"), *m_hostNotices);
    r.addCreated<AppState>(
        QStringLiteral("AppState"), ServiceRegistry::Kind::firstLookup,
        [this](ServiceRegistry &) { return createAppState(); }, /*observable=*/true,
        [](AppState &state) { state.dispose(); });
    r.addCreated<LocalTerminalLauncher>(
        QStringLiteral("LocalTerminalLauncher"), ServiceRegistry::Kind::firstLookup, [this](ServiceRegistry &reg) {
            AppState *state = &reg.get<AppState>();
            return std::make_unique<LocalTerminalLauncher>(
                LocalTerminalPrefs::of(*m_storage),
                [state](QObject *, SSHConnection connection) { return state->openSession(std::move(connection)); });
        });
    r.addHandedOver(QStringLiteral("MetricsHistoryStore"), *m_metricsHistory);
    r.addHandedOver(QStringLiteral("MetricsAlerts"), *m_metricsAlerts);
    // Created at once: watching starts with the program, and it brings AppState into being before
    // the first frame.
    r.addCreated<FleetService>(
        QStringLiteral("FleetService"), ServiceRegistry::Kind::atOnce,
        [](ServiceRegistry &reg) -> std::unique_ptr<FleetService> {
            return std::make_unique<AppFleetService>(reg.find<MetricsAlerts>(), reg.get<AppState>(),
                                                     reg.find<MetricsHistoryStore>());
        },
        /*observable=*/true, [](FleetService &fleet) { fleet.dispose(); });
    r.addHandedOver(QStringLiteral("LockController"), *m_lock, /*observable=*/true);
    r.addCreated<TunnelService>(
        QStringLiteral("TunnelService"), ServiceRegistry::Kind::firstLookup,
        [this](ServiceRegistry &) {
            return std::make_unique<TunnelService>(m_options.clock ? *m_options.clock : Clock::system());
        },
        /*observable=*/true);
    r.addHandedOver(QStringLiteral("WakeDeviceService"), *m_wakeDevices, /*observable=*/true);
    r.addHandedOver(QStringLiteral("MacroService"), *m_macros, /*observable=*/true);
    r.addHandedOver(QStringLiteral("GeoTriggerService"), *m_geoTrigger, /*observable=*/true);
    r.addHandedOver(QStringLiteral("CloudSyncService"), *m_cloudSync, /*observable=*/true);
    r.addHandedOver(QStringLiteral("BiometricService"), static_cast<BiometricService &>(*m_biometric));
    r.build();
}

std::unique_ptr<AppState> AppStartup::createAppState() {
    AppStateCollaborators collab;
    collab.clock = m_options.clock;
    collab.setClipboardText = [](const QString &text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    };
    collab.systemLanguage = [] { return QLocale::system().name(); };
    // The prompts of a connecting session open over whatever screen the window shows; before the
    // window exists (and after it closed) a new host key is refused and no passphrase is asked.
    const auto promptHost = [this] {
        return PromptHost{[this] { return currentScreen(); }, QPointer<LockController>(m_lock.get())};
    };
    collab.hostKeyPrompt = [promptHost](HostKeyEvaluation evaluation) {
        return showHostKeyDialog(promptHost(), std::move(evaluation));
    };
    collab.passphrasePrompt = [promptHost](QString keyName) {
        return showPassphraseDialog(promptHost(), std::move(keyName));
    };
    collab.passwordPrompt = [promptHost](QString account) {
        return showPasswordDialog(promptHost(), std::move(account));
    };
    auto state = std::make_unique<AppState>(*m_recentDirs, *m_sshDirKeys, *m_storage, std::move(collab));
    AppState *s = state.get();

    // From now on every change of the data schedules a cloud upload (nothing while not configured),
    // and a snapshot applied from elsewhere is read back in.
    m_cloudSync->setReloadFromStorage([s]() -> QCoro::Task<void> {
        s->reloadFromStorage();
        co_return;
    });
    connect(s, &AppState::changed, m_cloudSync.get(), [sync = m_cloudSync.get()] {
        try {
            sync->scheduleUpload();
        } catch (const std::exception &e) {
            debugLog(kComponent, QStringLiteral("cloud upload: ") + QString::fromUtf8(e.what()));
        }
    });

    // The Wi-Fi triggers read the connections anew on each change of the network; the offers are
    // listened to before the first network name can have been read.
    m_geoTrigger->connectionsGetter = [s] { return s->connections(); };
    m_wifiOffers = offerWifiTriggerMatches(
        *m_geoTrigger, [] { return AppLocalizations::of(); },
        [this](const QString &text, const QString &actionText, std::function<void()> onAction) {
            return m_window && m_window->showMessage(text, actionText, std::move(onAction), kWifiOfferDuration);
        },
        [this, s](const SSHConnection &connection) {
            if (!currentScreen()) return;
            runDetached(s->openSession(connection), kComponent, QStringLiteral("Wi-Fi trigger"));
        });
    runDetached(m_geoTrigger->start(), kComponent, QStringLiteral("Wi-Fi triggers"));

    // The ssh-folder keys are looked for once start-up has finished.
    QTimer::singleShot(0, s, [s] { runDetached(s->discoverSshDirKeys(), kComponent, QStringLiteral("ssh folder keys")); });

    state->setLocalTerminalService(std::make_shared<LocalTerminalService>(
        LocalTerminalService::storedChoiceResolver(LocalTerminalPrefs::of(*m_storage)), &UnixPtyBackend::spawn,
        LocalTerminalService::defaultWorkingDirectory, m_options.clock ? *m_options.clock : Clock::system()));
    return state;
}

MainWindow &AppStartup::showWindow() {
    AppState &state = appState();
    // The language comes from the settings before anything is drawn, so the first frame has it.
    m_locale = std::make_unique<LocaleController>();
    m_locale->setSettingsCode(state.settings().localeCode.value_or(QString()));
    m_locale->install();
    applyTheme();
    // A changed language or theme setting applies at once.
    connect(&state, &AppState::changed, m_locale.get(), [this, s = &state] {
        try {
            m_locale->setSettingsCode(s->settings().localeCode.value_or(QString()));
            if (s->settings().themeId != m_themeId) applyTheme();
        } catch (const std::exception &e) {
            debugLog(kComponent, QStringLiteral("settings: ") + QString::fromUtf8(e.what()));
        }
    });

    m_window = std::make_unique<MainWindow>(*m_registry);
    m_hooks = std::make_unique<LifecycleHooks>(*m_window, *m_registry, *m_locale);
    step(QStringLiteral("window"));
    std::vector<std::function<void()>> work;
    if (qEnvironmentVariableIsSet("QO_REPORT_FIRST_FRAME")) {
        // Start-up measurements watch stderr for this line.
        work.emplace_back([] {
            std::fputs("quillorbit: first frame\n", stderr);
            std::fflush(stderr);
        });
    }
    // The journal box and its index are not needed for the first screens; they are opened and built
    // once those are shown, so neither the first frame nor the first connection waits for them.
    work.emplace_back([storage = m_storage.get()] {
        runDetached(storage->openJournal(), kComponent, QStringLiteral("journal"));
    });
    for (auto &w : m_afterFirstFrame) work.push_back(std::move(w));
    m_afterFirstFrame.clear();
    qApp->installEventFilter(new AfterFirstFrame(m_window.get(), std::move(work)));
    m_window->show();
    // Saved data that could not be read was set aside to let the program start: the user is told
    // where it is kept (after the unlock, when the lock is on).
    if (const auto t = AppLocalizations::of()) {
        for (const QString &file : m_storage->setAsideFiles()) {
            m_window->showMessage(t->storageBoxSetAside(QDir::toNativeSeparators(file)), {}, {}, kSetAsideMessageDuration);
        }
    }
    return *m_window;
}

QWidget *AppStartup::currentScreen() const { return m_window ? m_window->currentScreen() : nullptr; }

void AppStartup::applyTheme() {
    // The window's colours come from the terminal theme of the settings; an unknown id falls back
    // to the default dark theme.
    const AppState &state = appState();
    m_themeId = state.settings().themeId;
    std::optional<ShellTheme> theme = state.themeById(m_themeId);
    if (!theme) theme = builtInTheme(QStringLiteral("clean_dark"));
    kit::applyAppTheme(theme.value_or(ShellTheme{}));
}

bool startApplication(AppStartup &startup) {
    // QCoro::waitFor would spin forever when the task throws, so the failure is caught here and
    // ends the nested loop like a success does.
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    auto opening = [&]() -> QCoro::Task<void> {
        try {
            co_await startup.openServices();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = opening();
    if (!done) loop.exec();
    try {
        if (error) std::rethrow_exception(error);
        startup.showWindow();
        return true;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quillorbit: start-up failed: %s\n", e.what());
        return false;
    }
}

}  // namespace qo
