// The tools screen as a user meets it: built and painted with the whole catalogue as cards
// (build_and_paint), and one press of the view toggle until the other layout has painted
// (view_toggle: the saved setting, the rebuild and the frame).
#include "core/paths.h"
#include "l10n/locale_controller.h"
#include "platform/secrets/memory_secrets_store.h"
#include "screens/tools/tools_screen.h"
#include "services/app/app_state.h"
#include "services/app/ssh_dir_keys_service.h"
#include "services/files/recent_dirs_store.h"
#include "services/storage/storage_service.h"

#include "support/bench_app.h"
#include "support/run_task.h"
#include "support/widget_bench_main.h"

#include <QApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using qo::test::runTask;
using qo::test::waitUntil;

struct Workspace {
    qo::LocaleController locale;
    std::unique_ptr<qo::bench::BenchApp> bench;
    qo::AppState *app = nullptr;

    Workspace() {
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
        bench = std::make_unique<qo::bench::BenchApp>();
        app = bench->app.get();
    }
};

std::unique_ptr<Workspace> g_workspace;

Workspace &workspace() {
    if (!g_workspace) g_workspace = std::make_unique<Workspace>();
    return *g_workspace;
}

void build_and_paint(benchmark::State &state) {
    Workspace &w = workspace();
    for (auto _ : state) {
        qo::ToolsScreen screen(*w.app, true);
        screen.resize(900, 1100);
        screen.show();
        benchmark::DoNotOptimize(screen.grab());
        state.counters["cards"] = static_cast<double>(screen.shownTools().size());
    }
}
BENCHMARK(build_and_paint)->Unit(benchmark::kMillisecond);

void view_toggle(benchmark::State &state) {
    Workspace &w = workspace();
    qo::ToolsScreen screen(*w.app, true);
    screen.resize(900, 1100);
    screen.show();
    screen.grab();
    for (auto _ : state) {
        const bool wasList = screen.listMode();
        screen.viewToggle()->click();
        waitUntil([&] { return screen.listMode() != wasList; });
        benchmark::DoNotOptimize(screen.grab());
    }
}
BENCHMARK(view_toggle)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // The workspace goes while the application still exists.
    return qo::bench::runWidgetBenchmarks(argc, argv, {}, [] { g_workspace.reset(); });
}
