// What one keystroke in the connection list's search costs with 2,000 saved connections: filter,
// group, rebuild the rows, lay the view out and paint what is visible. The budget is one frame
// (16 ms), so typing never stalls.
#include "l10n/locale_controller.h"
#include "support/widget_bench_main.h"
#include "widgets/connection_list.h"
#include "widgets/kit/app_palette.h"

#include <QApplication>
#include <QListView>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

using namespace qo;

QList<SSHConnection> connections(int count) {
    QList<SSHConnection> out;
    out.reserve(count);
    const QStringList groups = {QStringLiteral("Production"), QStringLiteral("Staging"), QStringLiteral("Lab"),
                                QStringLiteral("customers"),  QStringLiteral("eu-west"), QStringLiteral("us-east"),
                                QStringLiteral("Databases"),  QStringLiteral("edge")};
    for (int i = 0; i < count; ++i) {
        SSHConnection c;
        c.id = QStringLiteral("id-%1").arg(i);
        c.name = QStringLiteral("%1-%2").arg(i % 3 == 0 ? QStringLiteral("web") : i % 3 == 1 ? QStringLiteral("db")
                                                                                              : QStringLiteral("cache"))
                     .arg(i, 4, 10, QLatin1Char('0'));
        c.host = QStringLiteral("host%1.region%2.example.com").arg(i).arg(i % 17);
        c.username = i % 5 == 0 ? QStringLiteral("root") : QStringLiteral("deploy");
        c.port = 22 + i % 3;
        if (i % 9 != 0) c.group = groups.at(i % groups.size());
        if (i % 4 == 0) c.colorValue = 0xFF43A047;
        c.useKey = i % 2 == 0;
        out << c;
    }
    return out;
}

std::unique_ptr<ConnectionListView> install(LocaleController &locale) {
    locale.setSettingsCode(QStringLiteral("en"));
    locale.install();
    return std::make_unique<ConnectionListView>();
}

struct List {
    LocaleController locale;
    std::unique_ptr<ConnectionListView> list;
    ConnectionListView &view;
    List(int count) : list(install(locale)), view(*list) {
        view.resize(900, 800);
        view.setConnections(connections(count));
        view.setCollapsedGroups({QStringLiteral("Lab"), QStringLiteral("")});
        view.show();
    }
    void keystroke(const QString &query) {
        view.setQuery(query);
        view.listView()->doItemsLayout();
        // Paint the visible rows, as the next frame would.
        benchmark::DoNotOptimize(view.listView()->viewport()->grab());
    }
};

void BM_TypeQuery(benchmark::State &state) {
    List list(static_cast<int>(state.range(0)));
    // The keystrokes of typing "web-01" and deleting it again, one per iteration.
    const QStringList queries = {QStringLiteral("w"),     QStringLiteral("we"),    QStringLiteral("web"),
                                 QStringLiteral("web-"),  QStringLiteral("web-0"), QStringLiteral("web-01"),
                                 QStringLiteral("web-0"), QStringLiteral("web-"),  QStringLiteral("web"),
                                 QStringLiteral("we"),    QStringLiteral("w"),     QString()};
    qsizetype i = 0;
    for (auto _ : state) list.keystroke(queries.at(i++ % queries.size()));
    state.counters["connections"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_TypeQuery)->Arg(2000)->Arg(200)->Unit(benchmark::kMillisecond);

// The slowest keystrokes: the first letter and clearing the field, both of which rebuild nearly
// every row.
void BM_ClearQuery(benchmark::State &state) {
    List list(static_cast<int>(state.range(0)));
    bool typed = false;
    for (auto _ : state) {
        list.keystroke(typed ? QString() : QStringLiteral("e"));
        typed = !typed;
    }
}
BENCHMARK(BM_ClearQuery)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return qo::bench::runWidgetBenchmarks(argc, argv,
                                          [] { kit::applyAppTheme(*builtInTheme(QStringLiteral("clean_dark"))); });
}
