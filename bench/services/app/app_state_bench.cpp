// AppState's hot paths with a realistic load: 1,000 saved connections and 50 live tabs.
//  - notify: one change notification (every screen listener plus the keep-alive reconciliation);
//  - typed_command: a command line an engine completed, through to the history write, the re-read
//    of the history and the notification that follows it;
//  - open_to_first_output: openSession of a saved connection against the local sshd until the first
//    output of its shell arrives, and the tab closed again.
#include "core/paths.h"
#include "platform/secrets/memory_secrets_store.h"
#include "services/app/app_state.h"
#include "services/app/ssh_dir_keys_service.h"
#include "services/files/recent_dirs_store.h"
#include "services/storage/storage_service.h"

#include "support/run_task.h"
#include "support/sshd_fixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using qo::test::runTask;
using qo::test::waitUntil;

constexpr int kConnections = 1000;
constexpr int kSessions = 50;

// A storage service on a fresh Documents folder, filled with saved connections, and an AppState on it.
struct Loaded {
    QTemporaryDir dir;
    std::unique_ptr<qo::StorageService> storage;
    qo::RecentDirsStore recentDirs;
    qo::SshDirKeysService sshDirKeys;
    std::unique_ptr<qo::AppState> app;
    int notified = 0;

    explicit Loaded(int connections) {
        qo::setDocumentsDirOverride(dir.path());
        storage = std::make_unique<qo::StorageService>(std::make_shared<qo::MemorySecretsStore>());
        runTask(storage->init());
        for (int i = 0; i < connections; ++i) {
            qo::SSHConnection c;
            c.id = QStringLiteral("conn-%1").arg(i);
            c.name = QStringLiteral("server %1").arg(i);
            c.host = QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250);
            c.username = QStringLiteral("ops");
            c.group = QStringLiteral("group %1").arg(i % 12);
            runTask(storage->saveConnection(c));
        }
        qo::AppStateCollaborators collab;
        collab.hostKeyPrompt = [](qo::HostKeyEvaluation) -> QCoro::Task<bool> { co_return true; };
        app = std::make_unique<qo::AppState>(recentDirs, sshDirKeys, *storage, collab);
        // A screen's listener: it looks at what it shows.
        QObject::connect(app.get(), &qo::AppState::changed, [this] {
            ++notified;
            benchmark::DoNotOptimize(app->connections().size() + app->sessions().size() + app->commandHistory().size());
        });
    }
    ~Loaded() {
        app.reset();
        storage.reset();
        qo::setDocumentsDirOverride(QString());
    }

    // Live tabs without a network: local-machine tabs marked connected, with a writer that drops text.
    void addTabs(int count) {
        for (int i = 0; i < count; ++i) {
            qo::SSHConnection c;
            c.id = QStringLiteral("tab-%1").arg(i);
            c.name = c.id;
            c.protocol = qo::ConnectionProtocol::local;
            auto s = runTask(app->openSession(c));
            s->state = qo::SessionState::connected;
            s->stdinWriter = [](const QString &) {};
        }
    }
};

// One data set for the whole run (the box store keeps its boxes open for the process); it is left
// to the end of the process.
Loaded &shared() {
    static Loaded *loaded = [] {
        auto *l = new Loaded(kConnections);
        l->addTabs(kSessions);
        return l;
    }();
    return *loaded;
}

void BM_Notify(benchmark::State &state) {
    Loaded &loaded = shared();
    for (auto _ : state) loaded.app->notifyListeners();
    state.counters["connections"] = kConnections;
    state.counters["sessions"] = kSessions;
}
BENCHMARK(BM_Notify)->Unit(benchmark::kMicrosecond);

void BM_TypedCommand(benchmark::State &state) {
    Loaded &loaded = shared();
    auto session = loaded.app->sessions().at(kSessions / 2);
    int n = 0;
    for (auto _ : state) {
        const int before = loaded.notified;
        loaded.app->onSessionCommand(*session, QStringLiteral("tail -n 200 /var/log/syslog # %1").arg(++n));
        waitUntil([&] { return loaded.notified > before; });
    }
    state.counters["history"] = double(loaded.app->commandHistory().size());
}
BENCHMARK(BM_TypedCommand)->Unit(benchmark::kMicrosecond);

void BM_OpenToFirstOutput(benchmark::State &state) {
    qo::test::SshdFixture sshd;
    if (!sshd.isRunning()) {
        state.SkipWithError(sshd.error().toStdString().c_str());
        return;
    }
    Loaded &loaded = shared();
    qo::SSHKeyPair key;
    key.id = QStringLiteral("client-key");
    key.name = QStringLiteral("client key");
    key.type = QStringLiteral("ed25519");
    key.privateKey = QString::fromUtf8(sshd.clientPrivateKey());
    runTask(loaded.app->saveKey(key));
    qo::SSHConnection c;
    c.id = QStringLiteral("bench-sshd");
    c.name = QStringLiteral("local sshd");
    c.host = sshd.host();
    c.port = sshd.port();
    c.username = sshd.user();
    c.useKey = true;
    c.privateKeyId = key.id;
    runTask(loaded.app->saveConnection(c));
    for (auto _ : state) {
        bool output = false;
        bool opened = false;
        qo::Subscription listening;
        // A named closure: the coroutine refers to its captures until it ends.
        const auto open = [&]() -> QCoro::Task<void> {
            auto s = co_await loaded.app->openSession(c);
            if (s->state == qo::SessionState::connected) {
                // Output may already have arrived during the connect; the terminal shows it then.
                if (!s->terminal->bufferText().trimmed().endsWith(QStringLiteral("Connected!"))) output = true;
                listening = s->output().listen([&output](const QString &) { output = true; });
            }
            opened = true;
        };
        auto opening = open();
        if (!waitUntil([&] { return output; }, std::chrono::seconds(20))) {
            state.SkipWithError("no output from the shell");
            break;
        }
        state.PauseTiming();
        waitUntil([&] { return opened; });
        listening.cancel();
        loaded.app->closeSession(int(loaded.app->sessions().size()) - 1);
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstOutput)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
