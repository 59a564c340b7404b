#pragma once

// What the start-up and main-window tests share: a program started through AppStartup on a
// temporary Documents folder, with a fake OS user check and a fake network.

#include "app/app_startup.h"
#include "app/main_window.h"
#include "boxstore/ledra_impl.h"
#include "core/paths.h"
#include "l10n/catalogue.h"
#include "l10n/locale_controller.h"
#include "platform/os/os_authentication.h"
#include "platform/secrets/memory_secrets_store.h"
#include "screens/home/desktop_home_screen.h"
#include "services/app/app_state.h"
#include "services/app/service_registry.h"
#include "services/cloud_sync/cloud_sync_service.h"
#include "services/files/recent_dirs_store.h"
#include "services/host_notices/host_notice_store.h"
#include "services/local_terminal/local_terminal_launcher.h"
#include "services/lock/lock_controller.h"
#include "services/storage/storage_service.h"
#include "services/tunnels/tunnel_service.h"
#include "services/wifi/geo_trigger_service.h"
#include "widgets/kit/page_stack.h"
#include "widgets/lock/lock_overlay.h"

#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/net_util.h"
#include "support/qt_print.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace qo::test {

// The OS user check: "open sesame" is the user's password.
class FakeOsAuthentication : public OsAuthentication {
public:
    QCoro::Task<CredentialStatus> credentialStatus() override { co_return status; }
    // What the system answers about its credentials; none offers switching the lock off.
    CredentialStatus status = CredentialStatus::available;
    QCoro::Task<bool> authenticate(QString, QString secret) override { co_return secret == QStringLiteral("open sesame"); }
};

class AppStartupTest : public ::testing::Test {
protected:
    void SetUp() override { QApplication::setQuitOnLastWindowClosed(false); }
    void TearDown() override {
        if (startup && startup->window()) {
            for (const auto &session : startup->appState().sessions()) {
                if (!session->closedByUser()) startup->appState().sshService().disconnect(*session);
            }
            // The journal opens after the first frame; its opening finishes before the storage goes.
            waitUntil([&] { return startup->storage().isJournalOpen(); });
        }
        startup.reset();
    }

    AppStartup &start() {
        startup.reset();
        AppStartupOptions options{secrets, &clock};
        options.osAuthentication = osAuthentication;
        options.network = network.sources();
        startup = std::make_unique<AppStartup>(std::move(options));
        runTask(startup->openServices());
        // The recent-directories box opens without anyone waiting; let it finish so that no test
        // ends in the middle of it.
        EXPECT_TRUE(waitUntil([] {
            return Ledra().isBoxOpen(RecentDirsStore::kBoxName) && Ledra().isBoxOpen(HostNoticeStore::kBoxName);
        }));
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        return *startup;
    }
    // Settings as a previous run left them.
    void saveSettings(const std::function<void(AppSettings &)> &change) {
        StorageService storage(secrets, &clock);
        runTask(storage.init());
        AppSettings settings = storage.getSettings();
        change(settings);
        runTask(storage.saveSettings(settings));
    }

    TempHome home;
    FakeClock clock;
    // On Wi-Fi "office" when the program starts.
    FakeNetwork network{QStringLiteral("office")};
    std::shared_ptr<MemorySecretsStore> secrets = std::make_shared<MemorySecretsStore>();
    std::shared_ptr<FakeOsAuthentication> osAuthentication = std::make_shared<FakeOsAuthentication>();
    std::unique_ptr<AppStartup> startup;
};

// A tab whose connect failed at once (nothing listens on the port); the test then puts it in the
// state it needs.
inline std::shared_ptr<SSHSession> tabIn(AppState &state, SessionState wanted) {
    SSHConnection c;
    c.id = QStringLiteral("tab-%1").arg(state.sessions().size());
    c.name = c.id;
    c.host = QStringLiteral("127.0.0.1");
    c.port = freeTcpPort();
    c.username = QStringLiteral("u");
    c.protocol = ConnectionProtocol::telnet;
    auto session = runTask(state.openSession(c));
    session->state = wanted;
    return session;
}


}  // namespace qo::test
