// The program's fleet against the local sshd: 50 watched hosts (all on one server) at the 30 s rate.
//  - all_live: from the start of watching until every host has a live sample; the counters give the
//    most handshakes that ran at once (the fleet holds them to 4) and the connections made;
//  - steady: the fleet left running (QO_FLEET_BENCH_SECONDS, 60 s by default; 600 for the ten
//    minutes of the target), reporting the UI thread's CPU time as a share of one core and the hosts
//    still live (each one holds its connection).

#include "core/paths.h"
#include "platform/secrets/memory_secrets_store.h"
#include "services/app/app_state.h"
#include "services/app/ssh_dir_keys_service.h"
#include "services/files/recent_dirs_store.h"
#include "services/monitor/app_fleet_service.h"
#include "services/monitor/metrics_alerts.h"
#include "services/storage/storage_service.h"
#include "support/process_usage.h"
#include "support/run_task.h"
#include "support/sshd_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

using qo::bench::threadCpuMs;

using qo::test::runTask;
using qo::test::waitUntil;

constexpr int kHosts = 50;

struct Fleet {
    QTemporaryDir dir;
    qo::test::SshdFixture sshd{[] {
        qo::test::SshdFixture::Options o;
        o.extraConfig = QStringLiteral("MaxStartups 100:30:200\n");
        return o;
    }()};
    std::unique_ptr<qo::StorageService> storage;
    qo::RecentDirsStore recentDirs;
    qo::SshDirKeysService sshDirKeys;
    std::unique_ptr<qo::AppState> app;
    qo::MetricsAlerts alerts{qo::MetricAlertThresholds{}};
    std::unique_ptr<qo::AppFleetService> fleet;

    Fleet() {
        qo::setDocumentsDirOverride(dir.path());
        storage = std::make_unique<qo::StorageService>(std::make_shared<qo::MemorySecretsStore>());
        runTask(storage->init());
        app = std::make_unique<qo::AppState>(recentDirs, sshDirKeys, *storage, qo::AppStateCollaborators{});
        runTask(
            app->hostKeyVerifier().trust(sshd.hostKeyMd5(), sshd.host(), QStringLiteral("ssh-ed25519"), sshd.port()));
        for (int i = 0; i < kHosts; ++i) {
            qo::SSHConnection c;
            c.id = QStringLiteral("host-%1").arg(i);
            c.name = c.id;
            c.host = sshd.host();
            c.port = sshd.port();
            c.username = sshd.user();
            c.password = sshd.password();
            c.keepAliveInterval = 0;
            c.inFleet = true;
            runTask(app->saveConnection(c));
        }
    }
    ~Fleet() {
        if (fleet) fleet->disposeFleet();
        waitUntil([] { return false; }, std::chrono::milliseconds(500));
        fleet.reset();
        app.reset();
        storage.reset();
        qo::setDocumentsDirOverride(QString());
    }
    int live() const {
        int n = 0;
        for (const auto &h : fleet->hosts()) n += h->state() == qo::MonitorState::live ? 1 : 0;
        return n;
    }
};

void FleetOfFiftyOnOneServer(benchmark::State &state) {
    const int seconds = qEnvironmentVariableIntValue("QO_FLEET_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("QO_FLEET_BENCH_SECONDS")
                            : 60;
    for (auto _ : state) {
        Fleet f;
        if (!f.sshd.isRunning()) {
            state.SkipWithError("sshd did not start");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        f.fleet = std::make_unique<qo::AppFleetService>(&f.alerts, *f.app, nullptr);
        const bool allLive = waitUntil([&] { return f.live() == kHosts; }, std::chrono::seconds(120));
        state.counters["all_live_s"] = clock.elapsed() / 1000.0;
        state.counters["all_live"] = allLive ? 1 : 0;
        state.counters["peak_handshakes"] = f.fleet->ghostPool()->limiter.peak();
        state.counters["connections_made"] = f.fleet->ghostPool()->ghostsConnected;

        const double cpuBefore = threadCpuMs() / 1e3;
        QElapsedTimer steady;
        steady.start();
        // A real event loop that sleeps while nothing happens, as the program's does.
        QEventLoop idle;
        QTimer::singleShot(std::chrono::seconds(seconds), &idle, &QEventLoop::quit);
        idle.exec();
        const double wall = steady.elapsed() / 1000.0;
        state.counters["ui_core_percent"] = (threadCpuMs() / 1e3 - cpuBefore) / wall * 100.0;
        state.counters["live_after_s"] = f.live();
        state.counters["steady_s"] = wall;
    }
}
BENCHMARK(FleetOfFiftyOnOneServer)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
