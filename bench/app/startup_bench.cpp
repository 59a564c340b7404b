// Start-up figures of the program:
//  - first_frame_*: the whole quillorbit process under Xvfb, from its start to the line it writes
//    once its first frame is on the screen (QO_REPORT_FIRST_FRAME); median_ms over the rounds.
//    Target: at most 300 ms with 500 connections, 100 keys and 100,000 journal entries.
//  - idle_ssh_tab_rss: resident memory of a process that went through the same start-up (storage,
//    registry, AppState, main window) and holds one connected, idle SSH tab to the local sshd.
//    Target: at most 60 MB.
#include "app/app_startup.h"
#include "app/main_window.h"
#include "boxstore/ledra_impl.h"
#include "core/paths.h"
#include "platform/secrets/memory_secrets_store.h"
#include "services/app/app_state.h"

#include "support/documents_data.h"
#include "support/keyring_fixture.h"
#include "support/process_usage.h"
#include "support/run_task.h"
#include "support/sshd_fixture.h"
#include "support/stats.h"
#include "support/xvfb_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <vector>

namespace {

using qo::bench::residentKib;

using qo::bench::median;

using qo::test::runTask;
using qo::test::waitUntil;

void BM_IdleSshTabRss(benchmark::State &state) {
    qo::test::SshdFixture sshd;
    if (!sshd.isRunning()) {
        state.SkipWithError(sshd.error().toStdString().c_str());
        return;
    }
    QTemporaryDir documents;
    qo::setDocumentsDirOverride(documents.path());
    for (auto _ : state) {
        qo::AppStartup startup(qo::AppStartupOptions{std::make_shared<qo::MemorySecretsStore>(), nullptr});
        if (!qo::startApplication(startup)) {
            state.SkipWithError("start-up failed");
            return;
        }
        qo::AppState &app = startup.appState();
        app.setHostKeyPrompt([](qo::HostKeyEvaluation) -> QCoro::Task<bool> { co_return true; });
        qo::SSHKeyPair key;
        key.id = QStringLiteral("client-key");
        key.name = QStringLiteral("client key");
        key.type = QStringLiteral("ed25519");
        key.privateKey = QString::fromUtf8(sshd.clientPrivateKey());
        runTask(app.saveKey(key));
        qo::SSHConnection c;
        c.id = QStringLiteral("bench-sshd");
        c.name = QStringLiteral("local sshd");
        c.host = sshd.host();
        c.port = sshd.port();
        c.username = sshd.user();
        c.useKey = true;
        c.privateKeyId = key.id;
        runTask(app.saveConnection(c));
        auto session = runTask(app.openSession(c));
        if (session->state != qo::SessionState::connected) {
            state.SkipWithError("the SSH tab did not connect");
            return;
        }
        // Idle: the shell's prompt has arrived and nothing else happens.
        waitUntil([] { return false; }, std::chrono::seconds(2));
        state.counters["rss_mb"] = static_cast<double>(residentKib()) / 1024.0;
        app.closeSession(0);
        waitUntil([] { return false; }, std::chrono::milliseconds(200));
    }
    qo::setDocumentsDirOverride(QString());
}
BENCHMARK(BM_IdleSshTabRss)->Unit(benchmark::kMillisecond)->Iterations(1);

// Opening the journal box of the large data set alone (the largest step before the first frame).
void BM_OpenJournalBoxLarge(benchmark::State &state) {
    QTemporaryDir documents;
    qo::bench::seedLargeDocuments(documents.path());
    std::vector<double> samples;
    for (auto _ : state) {
        qo::LedraImpl engine;
        engine.init(documents.path());
        QElapsedTimer timer;
        timer.start();
        qo::BoxPtr journal = runTask(engine.openBox(QStringLiteral("journal")));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(journal->length());
        runTask(journal->close());
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["median_ms"] = median(samples);
}
BENCHMARK(BM_OpenJournalBoxLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

// The program starts in a desktop session: a session bus with a Secret Service on it. (Without a
// session bus, D-Bus clients fork dbus-launch to start one, which no start in a desktop pays.) One
// for the whole run, made before anything in this process touches D-Bus.
qo::test::KeyringFixture &desktopSession() {
    static qo::test::KeyringFixture session;
    return session;
}

// Milliseconds from starting the program to its first-frame line; negative when it never came.
double timeToFirstFrame(const QString &display, const QString &documents) {
    QProcess app;
    // A runtime folder of its own, so no other running instance takes the start over.
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QO_DOCUMENTS_DIR"), documents);
    env.insert(QStringLiteral("QO_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    app.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    app.start(QStringLiteral(QO_BIN_DIR "/quillorbit"), {});
    QByteArray err;
    double ms = -1;
    while (timer.elapsed() < 20000 && app.state() != QProcess::NotRunning) {
        app.waitForReadyRead(5);
        err += app.readAllStandardError();
        if (err.contains("quillorbit: first frame")) {
            ms = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    if (!app.waitForFinished(10000)) app.kill();
    app.waitForFinished(3000);
    return ms;
}

void runFirstFrame(benchmark::State &state, bool large) {
    qo::test::XvfbFixture x;
    if (!x.isRunning()) {
        state.SkipWithError(x.error().toStdString().c_str());
        return;
    }
    if (!desktopSession().isReady()) {
        state.SkipWithError(desktopSession().error().toStdString().c_str());
        return;
    }
    QTemporaryDir documents;
    if (large) qo::bench::seedLargeDocuments(documents.path());
    // QO_BENCH_KEEP_DOCUMENTS=1 keeps the seeded folder for profiling the program by hand.
    if (qEnvironmentVariableIsSet("QO_BENCH_KEEP_DOCUMENTS")) {
        documents.setAutoRemove(false);
        fprintf(stderr, "documents kept in %s\n", qPrintable(documents.path()));
    }
    // One round to warm the page cache and create the boxes of an empty folder.
    timeToFirstFrame(x.display(), documents.path());
    std::vector<double> samples;
    for (auto _ : state) {
        const double ms = timeToFirstFrame(x.display(), documents.path());
        if (ms < 0) {
            state.SkipWithError("no first frame");
            return;
        }
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["median_ms"] = median(samples);
}

void BM_FirstFrameLargeDocuments(benchmark::State &state) { runFirstFrame(state, true); }
BENCHMARK(BM_FirstFrameLargeDocuments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_FirstFrameEmptyDocuments(benchmark::State &state) { runFirstFrame(state, false); }
BENCHMARK(BM_FirstFrameEmptyDocuments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);


}  // namespace

int main(int argc, char **argv) {
    // The in-process start-up draws nowhere; the program measured for its first frame gets Xvfb.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    desktopSession();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
