// The program as a user runs it (its whole start-up, its main window on the X display), with one
// local terminal tab whose shell is the benchmark's script (QO_BENCH_SHELL). Once the tab's view
// shows the asked size (QO_BENCH_COLUMNS x QO_BENCH_ROWS cells), it prints the view's place in the
// window on stdout: "view X Y WIDTH HEIGHT". The window benchmark drives it from outside through X.
#include "app/app_startup.h"
#include "app/main_window.h"
#include "platform/pty/unix_pty_backend.h"
#include "platform/secrets/memory_secrets_store.h"
#include "platform/terminal/terminal_emulator.h"
#include "screens/home/desktop_home_screen.h"
#include "services/app/app_state.h"
#include "services/local_terminal/local_terminal_service.h"
#include "widgets/terminal/terminal_view.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillorbit"));
    QApplication::setOrganizationName(QStringLiteral("Quillorbit"));
    const QString script = qEnvironmentVariable("QO_BENCH_SHELL");
    const int columns = qEnvironmentVariableIntValue("QO_BENCH_COLUMNS");
    const int rows = qEnvironmentVariableIntValue("QO_BENCH_ROWS");
    if (script.isEmpty() || columns <= 0 || rows <= 0) {
        std::fputs("terminal_window_host: set QO_BENCH_SHELL, QO_BENCH_COLUMNS and QO_BENCH_ROWS\n", stderr);
        return 2;
    }

    qo::AppStartup startup(qo::AppStartupOptions{std::make_shared<qo::MemorySecretsStore>(), nullptr});
    if (!qo::startApplication(startup)) return 1;
    startup.appState().setLocalTerminalService(std::make_shared<qo::LocalTerminalService>(
        [script] {
            return qo::ResolvedShell{script, {}, qo::LocalShellChoice::sh};
        },
        &qo::UnixPtyBackend::spawn));
    qo::MainWindow *window = startup.window();
    auto *home = window->findChild<qo::DesktopHomeScreen *>();
    if (!home) return 1;
    home->openLocalTerminal();

    // Grows or shrinks the window until the tab's terminal has the asked size.
    QTimer fit;
    bool reported = false;
    QObject::connect(&fit, &QTimer::timeout, [&] {
        qo::TerminalView *view = nullptr;
        for (qo::TerminalView *v : window->findChildren<qo::TerminalView *>()) {
            if (v->isVisible() && v->terminal()) view = v;
        }
        if (!view) return;
        qo::TerminalEmulator *terminal = view->terminal();
        if (terminal->columns() == columns && terminal->rows() == rows) {
            if (!reported) {
                reported = true;
                const QPoint at = view->viewport()->mapTo(window, QPoint(0, 0));
                std::printf("view %d %d %d %d\n", at.x(), at.y(), view->viewport()->width(),
                            view->viewport()->height());
                std::fflush(stdout);
                fit.stop();
            }
            return;
        }
        const QSize area = view->viewport()->size();
        const int wantWidth = static_cast<int>(columns * view->cellWidth()) + 2 * qo::TerminalView::kMargin + 1;
        const int wantHeight = rows * view->cellHeight() + 2 * qo::TerminalView::kMargin;
        window->resize(window->size() + QSize(wantWidth - area.width(), wantHeight - area.height()));
    });
    fit.start(50);
    return QApplication::exec();
}
