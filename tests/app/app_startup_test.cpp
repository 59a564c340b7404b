#include "app/app_startup_fixture.h"

#include "app/lifecycle_hooks.h"
#include "app/main_window.h"
#include "boxstore/frame_bytes.h"
#include "boxstore/ledra_impl.h"
#include "core/paths.h"
#include "l10n/catalogue.h"
#include "l10n/locale_controller.h"
#include "platform/secrets/memory_secrets_store.h"
#include "services/app/app_state.h"
#include "services/app/service_registry.h"
#include "services/commands/macro_service.h"
#include "services/files/recent_dirs_store.h"
#include "services/host_notices/host_notice_store.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "services/storage/storage_service.h"
#include "widgets/kit/toast.h"

#include "support/failing_secrets_store.h"
#include "support/fake_clock.h"
#include "support/net_util.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "services/network_tools/wake_device_service.h"
#include "widgets/kit/confirm_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include "services/monitor/fleet_service.h"

#include <QDir>
#include <QLabel>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qo::test {
namespace {

TEST_F(AppStartupTest, AHiddenOrMinimisedWindowSendsTheFleetToTheBackground) {
    AppStartup &s = start();
    MainWindow &window = s.showWindow();
    FleetService *fleet = s.registry().find<FleetService>();
    ASSERT_NE(fleet, nullptr);
    EXPECT_TRUE(fleet->isForeground());
    window.showMinimized();
    EXPECT_TRUE(waitUntil([&] { return !fleet->isForeground(); }));
    window.showNormal();
    EXPECT_TRUE(waitUntil([&] { return fleet->isForeground(); }));
    window.hide();
    EXPECT_TRUE(waitUntil([&] { return !fleet->isForeground(); }));
    window.show();
    EXPECT_TRUE(waitUntil([&] { return fleet->isForeground(); }));
}

TEST_F(AppStartupTest, OpensTheSavedDataThenBuildsTheRegistryInItsOrderWithAppStateBeforeAnyWindow) {
    AppStartup &s = start();
    EXPECT_EQ(s.steps(), (QStringList{"storage", "geoTrigger", "wakeDevices", "macros", "sshDirKeys", "metricsHistory",
                                      "recentDirs", "hostNotices", "metricsAlerts", "biometric", "lock", "cloudSync",
                                      "registry"}));
    // Every core box of the Documents folder is open but the journal, which waits for the first
    // frame, and the recent-directories box joins them.
    const QStringList files = QDir(home.path()).entryList({QStringLiteral("*.ledra")}, QDir::Files);
    for (const QString &box : StorageService::kBoxNames) {
        if (box == QStringLiteral("journal")) continue;
        EXPECT_TRUE(files.contains(box + QStringLiteral(".ledra"))) << box.toStdString();
    }
    EXPECT_FALSE(s.storage().isJournalOpen());
    EXPECT_TRUE(waitUntil([&] { return QDir(home.path()).exists(QStringLiteral("recent_dirs.ledra")); }));
    // The Wake-on-LAN devices were awaited: their box is open and the list read.
    EXPECT_TRUE(files.contains(QStringLiteral("wake_devices.ledra")));
    EXPECT_TRUE(s.wakeDevices().devices().isEmpty());

    EXPECT_EQ(s.registry().order(),
              (QStringList{"RecentDirsStore", "HostNoticeStore", "AppState", "LocalTerminalLauncher", "MetricsHistoryStore",
                           "MetricsAlerts", "FleetService", "LockController", "TunnelService", "WakeDeviceService",
                           "MacroService", "GeoTriggerService", "CloudSyncService", "BiometricService"}));
    EXPECT_EQ(s.registry().creationLog(),
              (QStringList{"RecentDirsStore", "HostNoticeStore", "MetricsHistoryStore", "MetricsAlerts", "LockController",
                           "WakeDeviceService", "MacroService", "GeoTriggerService", "CloudSyncService", "BiometricService",
                           "AppState", "FleetService"}))
        << "the fleet is created at once and brings AppState with it; the launcher and the tunnels wait";
    EXPECT_NE(s.registry().observableOf<FleetService>(), nullptr);
    EXPECT_TRUE(s.registry().find<FleetService>()->hosts().isEmpty()) << "no connection is in the fleet";
    EXPECT_EQ(s.window(), nullptr);
    EXPECT_NE(s.registry().observableOf<AppState>(), nullptr);
    EXPECT_EQ(s.registry().observableOf<RecentDirsStore>(), nullptr);
    EXPECT_EQ(s.registry().observableOf<HostNoticeStore>(), nullptr);
    EXPECT_TRUE(s.registry().get<HostNoticeStore>().isPersistent());
    for (QObject *observable : {s.registry().observableOf<LockController>(), s.registry().observableOf<WakeDeviceService>(),
                                s.registry().observableOf<GeoTriggerService>(),
                                s.registry().observableOf<CloudSyncService>()}) {
        EXPECT_NE(observable, nullptr);
    }
    EXPECT_EQ(s.registry().find<BiometricService>(), &s.registry().get<BiometricService>());
    // Without a cloud provider, sync stays idle: configured by nobody, nothing to run.
    EXPECT_EQ(s.cloudSync().status(), SyncStatus::notConfigured);
    EXPECT_FALSE(s.lock().locked());
    // The Wi-Fi triggers were started with AppState: the first reading of the network is in.
    EXPECT_TRUE(waitUntil([&] { return s.geoTrigger().currentSsid() == QStringLiteral("office"); }));
    // AppState gets its local-terminal service and the launcher opens through AppState.
    EXPECT_NE(s.appState().localTerminalService(), nullptr);
    EXPECT_EQ(&s.appState().recentDirs(), &s.registry().get<RecentDirsStore>());
    EXPECT_TRUE(s.registry().get<LocalTerminalLauncher>().isAvailable());
    // The tunnels come into being at their first lookup, after the entries before them.
    EXPECT_NE(s.registry().find<TunnelService>(), nullptr);
    EXPECT_EQ(s.registry().creationLog().last(), QStringLiteral("TunnelService"));

    MainWindow &window = s.showWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(ServiceRegistry::of(&window), &s.registry());
    // The user lands in the home screen, the root page, under the lock overlay.
    ASSERT_NE(window.home(), nullptr);
    EXPECT_EQ(window.pages()->depth(), 1);
    EXPECT_TRUE(window.pages()->top()->isAncestorOf(window.home()));
    EXPECT_EQ(window.centralWidget(), window.lockOverlay());
    EXPECT_EQ(window.currentScreen(), window.pages()->top());
    EXPECT_EQ(s.steps().last(), QStringLiteral("window"));
    // Once the first frame is painted, the journal opens.
    EXPECT_TRUE(waitUntil([&] { return s.storage().isJournalOpen(); }));
    EXPECT_TRUE(QDir(home.path()).exists(QStringLiteral("journal.ledra")));
}

TEST_F(AppStartupTest, AFailingStorageStopsTheStart) {
    // A Documents folder that is a file cannot hold the boxes.
    QFile blocker(home.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    setDocumentsDirOverride(blocker.fileName());
    startup = std::make_unique<AppStartup>(AppStartupOptions{secrets, &clock});
    EXPECT_FALSE(startApplication(*startup));
    EXPECT_EQ(startup->window(), nullptr);
    setDocumentsDirOverride(home.path());
}

TEST_F(AppStartupTest, ABoxThatDoesNotReadIsSetAsideAndNamedOnScreen) {
    // A frame whose checksum is right, with a value of type id 20, which no adapter reads.
    const QByteArray damaged = rawFrame(QByteArray::fromHex("0101621400"));
    QFile file(home.filePath(QStringLiteral("tunnels.ledra")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    AppStartupOptions options{secrets, &clock};
    options.osAuthentication = std::make_shared<FakeOsAuthentication>();
    options.network = network.sources();
    startup = std::make_unique<AppStartup>(std::move(options));
    ASSERT_TRUE(startApplication(*startup));
    EXPECT_TRUE(waitUntil([] { return Ledra().isBoxOpen(RecentDirsStore::kBoxName); }));
    ASSERT_NE(startup->window(), nullptr);

    const QStringList kept = QDir(home.path()).entryList({QStringLiteral("tunnels.ledra.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(home.filePath(kept[0]));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), damaged);
    EXPECT_TRUE(startup->appState().tunnels().isEmpty());
    // The message names the kept file.
    kit::Toast *toast = kit::Toast::current(startup->window());
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->text().contains(home.filePath(kept[0]))) << toast->text().toStdString();
}

TEST_F(AppStartupTest, AMacrosBoxThatCannotBeOpenedLeavesNoMacrosAndTheProgramStarts) {
    // A folder where the box file belongs cannot be opened as a box.
    ASSERT_TRUE(QDir(home.path()).mkpath(MacroService::kBoxName + QStringLiteral(".ledra")));
    AppStartup &s = start();
    EXPECT_TRUE(s.steps().contains(QStringLiteral("registry")));
    MacroService &macros = s.registry().get<MacroService>();
    EXPECT_TRUE(macros.openError());
    EXPECT_TRUE(macros.macros().isEmpty());
}

TEST_F(AppStartupTest, AnUnreachableSecretStoreLeavesCloudSyncOffAndTheProgramStarts) {
    auto failing = std::make_shared<FailingSecretsStore>();
    failing->onCall = [](const char *, const QString &key) {
        if (key.startsWith(QStringLiteral("cloud_sync:"))) throw SecretStoreError(QStringLiteral("no session bus"));
    };
    AppStartupOptions options{failing, &clock};
    options.osAuthentication = std::make_shared<FakeOsAuthentication>();
    options.network = network.sources();
    startup = std::make_unique<AppStartup>(std::move(options));
    ASSERT_TRUE(startApplication(*startup));
    EXPECT_TRUE(waitUntil([] { return Ledra().isBoxOpen(RecentDirsStore::kBoxName); }));
    EXPECT_NE(startup->window(), nullptr);
    EXPECT_FALSE(startup->cloudSync().isConfigured());
    EXPECT_NE(startup->cloudSync().status(), SyncStatus::syncing);
}

TEST_F(AppStartupTest, TheSavedLanguageIsUsedFromTheFirstFrameAndAChangedOneAtOnce) {
    saveSettings([](AppSettings &s) { s.localeCode = QStringLiteral("de"); });
    AppStartup &s = start();
    s.showWindow();
    const auto german = lookupAppLocalizations(QStringLiteral("de"));
    EXPECT_EQ(s.locale().language(), QStringLiteral("de"));
    EXPECT_EQ(AppLocalizations::of()->actionExit(), german->actionExit());
    // The status lines the engines write into terminals are German too.
    EXPECT_EQ(s.appState().sshService().messages.connectionClosed, german->terminalStatusConnectionClosed());

    AppSettings settings = s.appState().settings();
    settings.localeCode = QStringLiteral("fr");
    runTask(s.appState().updateSettings(settings));
    const auto french = lookupAppLocalizations(QStringLiteral("fr"));
    EXPECT_EQ(s.locale().language(), QStringLiteral("fr"));
    EXPECT_EQ(s.appState().sshService().messages.connectionClosed, french->terminalStatusConnectionClosed());
}

TEST_F(AppStartupTest, WithoutASavedLanguageTheSystemsDecides) {
    AppStartup &s = start();
    s.showWindow();
    LocaleController reference;
    EXPECT_EQ(s.locale().language(), reference.language());
}

TEST_F(AppStartupTest, ClosingTheWindowQuitsAtOnceUnlessASessionIsConnected) {
    struct Case {
        const char *name;
        QList<SessionState> sessions;
        bool asks;
    };
    const Case cases[] = {
        {"no sessions", {}, false},
        {"connecting and failed ones", {SessionState::connecting, SessionState::error, SessionState::disconnected}, false},
        {"one connected among failed ones", {SessionState::error, SessionState::connected}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppStartup &s = start();
        MainWindow &window = s.showWindow();
        for (SessionState state : c.sessions) tabIn(s.appState(), state);
        QSignalSpy answered(s.hooks(), &LifecycleHooks::exitAnswered);
        window.close();
        if (!c.asks) {
            EXPECT_FALSE(window.isVisible());
            EXPECT_EQ(s.hooks()->exitQuestion(), nullptr);
            ASSERT_EQ(answered.size(), 1);
            EXPECT_TRUE(answered[0][0].toBool());
        } else {
            EXPECT_TRUE(window.isVisible());
            EXPECT_TRUE(waitUntil([&] { return s.hooks()->exitQuestion() && s.hooks()->exitQuestion()->isVisible(); }));
            EXPECT_TRUE(answered.isEmpty());
        }
    }
}

TEST_F(AppStartupTest, TheExitQuestionKeepsEverythingOnCancelAndEscapeAndQuitsOnQuit) {
    AppStartup &s = start();
    MainWindow &window = s.showWindow();
    auto live = tabIn(s.appState(), SessionState::connected);
    const auto texts = AppLocalizations::of();
    QSignalSpy answered(s.hooks(), &LifecycleHooks::exitAnswered);

    const auto ask = [&]() -> QDialog * {
        window.close();
        if (!waitUntil([&] { return s.hooks()->exitQuestion() && s.hooks()->exitQuestion()->isVisible(); })) {
            return nullptr;
        }
        return s.hooks()->exitQuestion();
    };
    const auto button = [](QDialog *box, const QString &text) -> QAbstractButton * {
        for (QAbstractButton *b : box->findChildren<QAbstractButton *>()) {
            if (b->text() == text) return b;
        }
        return nullptr;
    };

    QDialog *box = ask();
    ASSERT_NE(box, nullptr);
    // The kit's confirmation, framed and coloured like every other question of the program.
    auto *confirm = qobject_cast<kit::ConfirmDialog *>(box);
    ASSERT_NE(confirm, nullptr) << "the exit question is the kit's confirm dialog, not a stock message box";
    EXPECT_EQ(box->windowTitle(), texts->exitConfirmTitle());
    EXPECT_EQ(confirm->textLabel()->text(), texts->exitConfirmBody());
    ASSERT_NE(button(box, texts->actionCancel()), nullptr);
    ASSERT_NE(button(box, texts->actionExit()), nullptr);
    EXPECT_EQ(confirm->primaryButton(), button(box, texts->actionExit())) << "Quit is the primary answer";
    EXPECT_TRUE(confirm->primaryButton()->isDefault());
    EXPECT_EQ(box->focusWidget(), confirm->primaryButton()) << "Quit holds the first focus";
    // A second close while the question is up asks nothing more.
    window.close();
    EXPECT_EQ(s.hooks()->exitQuestion(), box);

    button(box, texts->actionCancel())->click();
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 1; }));
    EXPECT_FALSE(answered[0][0].toBool());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(live->state, SessionState::connected);
    EXPECT_EQ(s.appState().sessions().size(), 1);

    box = ask();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 2; }));
    EXPECT_FALSE(answered[1][0].toBool());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(live->state, SessionState::connected);

    box = ask();
    ASSERT_NE(box, nullptr);
    button(box, texts->actionExit())->click();
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 3; }));
    EXPECT_TRUE(answered[2][0].toBool());
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }));
}

TEST_F(AppStartupTest, AFailingQuestionKeepsTheProgramRunning) {
    AppStartup &s = start();
    MainWindow &window = s.showWindow();
    tabIn(s.appState(), SessionState::connected);
    s.hooks()->setExitConfirmation([]() -> QCoro::Task<bool> {
        throw std::runtime_error("no dialog");
        co_return true;
    });
    QSignalSpy answered(s.hooks(), &LifecycleHooks::exitAnswered);
    window.close();
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 1; }));
    EXPECT_FALSE(answered[0][0].toBool());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(AppStartupTest, BackInTheForegroundResyncsTrackedUploadsAtMostOnceEveryTenSeconds) {
    AppStartup &s = start();
    s.showWindow();
    int runs = 0;
    QObject::connect(&s.appState(), &AppState::syncRunFinished, [&] { ++runs; });
    LifecycleHooks &hooks = *s.hooks();

    struct Step {
        qint64 advanceMs;
        Qt::ApplicationState state;
        int runsAfter;
    };
    const Step steps[] = {
        {0, Qt::ApplicationActive, 1},     {0, Qt::ApplicationInactive, 1}, {4000, Qt::ApplicationActive, 1},
        {5000, Qt::ApplicationHidden, 1},  {500, Qt::ApplicationActive, 1}, {600, Qt::ApplicationActive, 2},
        {9000, Qt::ApplicationActive, 2},  {1000, Qt::ApplicationActive, 3},
    };
    for (const Step &step : steps) {
        clock.advance(step.advanceMs);
        hooks.onApplicationStateChanged(step.state);
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(runs, step.runsAfter) << "after " << clock.monotonicMs() << " ms";
    }
}

}  // namespace
}  // namespace qo::test
