// The terminal screen with many live SSH tabs against the local sshd (20 tabs, each shown once so
// that its view exists, as after a user looked at every tab):
//  - rss_per_idle_tab: resident memory added by each idle SSH tab beyond the first (session,
//    terminal with its scroll-back, SSH client thread, terminal view and tab chip), in KiB;
//  - switch_tab: selecting the next tab through AppState until the window has painted the new tab
//    (the screen's rebuild on the change notification and a full synchronous repaint).
// Built in a sanitizer tree the memory figures include ASan's shadow and quarantine; compare runs of
// the same build only.
#include "core/paths.h"
#include "l10n/locale_controller.h"
#include "platform/secrets/memory_secrets_store.h"
#include "screens/terminal/terminal_screen.h"
#include "services/app/app_state.h"
#include "services/app/ssh_dir_keys_service.h"
#include "services/files/recent_dirs_store.h"
#include "services/storage/storage_service.h"
#include "widgets/kit/page_stack.h"

#include "support/bench_app.h"
#include "support/process_usage.h"
#include "support/run_task.h"
#include "support/sshd_fixture.h"
#include "support/widget_bench_main.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

namespace {

using qo::bench::residentKib;

using qo::test::runTask;
using qo::test::waitUntil;

constexpr int kTabs = 20;

void settle(int ms = 300) {
    waitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

struct Workspace {
    qo::LocaleController locale;
    qo::test::SshdFixture sshd;
    std::unique_ptr<qo::bench::BenchApp> bench;
    qo::AppState *app = nullptr;
    std::unique_ptr<qo::kit::PageStack> stack;
    qo::TerminalScreen *screen = nullptr;
    qint64 rssOneTab = 0;
    qint64 rssAllTabs = 0;

    Workspace() {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
        qo::AppStateCollaborators collab;
        collab.hostKeyPrompt = [](qo::HostKeyEvaluation) -> QCoro::Task<bool> { co_return true; };
        bench = std::make_unique<qo::bench::BenchApp>(collab);
        app = bench->app.get();
        stack = std::make_unique<qo::kit::PageStack>();
        stack->push(new QWidget);
        screen = new qo::TerminalScreen(*app, {});
        stack->push(screen);
        stack->resize(1200, 760);
        stack->show();
        for (int i = 0; i < kTabs; ++i) {
            openTab(i);
            if (i == 0) {
                settle(1000);
                malloc_trim(0);
                rssOneTab = residentKib();
            }
        }
        settle(1000);
        malloc_trim(0);
        rssAllTabs = residentKib();
    }

    void openTab(int i) {
        qo::SSHConnection c;
        c.id = QStringLiteral("c%1").arg(i);
        c.name = QStringLiteral("server %1").arg(i);
        c.host = sshd.host();
        c.port = sshd.port();
        c.username = sshd.user();
        c.password = sshd.password();
        c.keepAliveInterval = 0;
        auto s = runTask(app->openSession(c));
        if (s->state != qo::SessionState::connected) throw std::runtime_error("connect failed");
        // The shell's prompt arrives; the new tab is shown (its view made and painted).
        waitUntil([&] { return s->terminal->bufferText().contains(QLatin1Char('$')); }, std::chrono::seconds(10));
        stack->repaint();
    }
};

std::unique_ptr<Workspace> g_workspace;

Workspace &workspace() {
    if (!g_workspace) g_workspace = std::make_unique<Workspace>();
    return *g_workspace;
}

void rss_per_idle_tab(benchmark::State &state) {
    Workspace &w = workspace();
    for (auto _ : state) benchmark::DoNotOptimize(w.rssAllTabs);
    state.counters["tabs"] = kTabs;
    state.counters["rss_1_tab_KiB"] = static_cast<double>(w.rssOneTab);
    state.counters["rss_20_tabs_KiB"] = static_cast<double>(w.rssAllTabs);
    state.counters["per_extra_tab_KiB"] = static_cast<double>(w.rssAllTabs - w.rssOneTab) / (kTabs - 1);
}
BENCHMARK(rss_per_idle_tab)->Iterations(1);

void switch_tab(benchmark::State &state) {
    Workspace &w = workspace();
    QElapsedTimer timer;
    qint64 rebuildNs = 0;
    qint64 paintNs = 0;
    for (auto _ : state) {
        const int next = (w.app->activeIndex() + 1) % kTabs;
        timer.start();
        w.app->setActiveTab(next);
        QCoreApplication::processEvents();
        rebuildNs += timer.nsecsElapsed();
        timer.start();
        // The whole window rendered, as the next frame would (offscreen windows are not painted
        // on their own).
        benchmark::DoNotOptimize(w.stack->grab());
        paintNs += timer.nsecsElapsed();
    }
    state.counters["tabs"] = kTabs;
    // Split of the frame: the screen's update on the change, and painting the window.
    state.counters["update_ms"] = benchmark::Counter(rebuildNs / 1e6, benchmark::Counter::kAvgIterations);
    state.counters["paint_ms"] = benchmark::Counter(paintNs / 1e6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(switch_tab)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char **argv) {
    // The workspace goes while the application still exists.
    return qo::bench::runWidgetBenchmarks(argc, argv, {}, [] { g_workspace.reset(); });
}
