#include "app/app_startup.h"

#include "app/detached_task.h"
#include "app/lifecycle_hooks.h"
#include "app/main_window.h"
#include "l10n/locale_controller.h"
#include "platform/pty/unix_pty_backend.h"
#include "platform/secrets/secrets_store.h"
#include "services/app/app_state.h"
#include "services/app/service_registry.h"
#include "services/app/ssh_dir_keys_service.h"
#include "services/files/recent_dirs_store.h"
#include "services/host_notices/host_notice_store.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "services/local_terminal/local_terminal_prefs.h"
#include "services/local_terminal/local_terminal_service.h"
#include "services/storage/notes_store.h"
#include "services/storage/storage_service.h"

#include <QClipboard>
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
    step(QStringLiteral("storage"));
    co_await m_storage->init();

    // Here, in this order, join the Wi-Fi trigger service (constructed only), the wake devices and
    // the macros (each awaiting its init).
    m_sshDirKeys = std::make_unique<SshDirKeysService>();
    step(QStringLiteral("sshDirKeys"));
    // The metrics history opens here without being awaited.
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
    // Then MetricsHistoryStore and MetricsAlerts (handed over), the fleet service (created at once
    // from AppState and the two metrics entries), LockController (handed over), TunnelService
    // (first lookup), WakeDeviceService, MacroService, GeoTriggerService, CloudSyncService and
    // the BiometricService (all handed over).
    r.build();
    // The fleet entry, created at once, is what brings AppState into being before the first frame;
    // until it is part of the program this lookup stands in for it.
    r.get<AppState>();
}

std::unique_ptr<AppState> AppStartup::createAppState() {
    AppStateCollaborators collab;
    collab.clock = m_options.clock;
    collab.setClipboardText = [](const QString &text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    };
    collab.systemLanguage = [] { return QLocale::system().name(); };
    auto state = std::make_unique<AppState>(*m_recentDirs, *m_sshDirKeys, *m_storage, std::move(collab));
    // Cloud sync takes AppState here, and the Wi-Fi trigger service gets the connection list and
    // starts listening.

    // The ssh-folder keys are looked for once start-up has finished.
    QTimer::singleShot(0, state.get(), [s = state.get()] {
        runDetached(s->discoverSshDirKeys(), kComponent, QStringLiteral("ssh folder keys"));
    });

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
    // A changed language setting applies at once.
    connect(&state, &AppState::changed, m_locale.get(), [this, s = &state] {
        m_locale->setSettingsCode(s->settings().localeCode.value_or(QString()));
    });

    m_window = std::make_unique<MainWindow>();
    m_registry->attachTo(m_window.get());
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
    // The journal index is not needed for the first screens; it is built once they are shown, so
    // the first connection does not wait for it.
    work.emplace_back([storage = m_storage.get()] { storage->notes().prepareJournalIndex(); });
    for (auto &w : m_afterFirstFrame) work.push_back(std::move(w));
    m_afterFirstFrame.clear();
    qApp->installEventFilter(new AfterFirstFrame(m_window.get(), std::move(work)));
    m_window->show();
    return *m_window;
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
