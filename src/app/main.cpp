#include "app/app_startup.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalFds[2] = {-1, -1};

void onTerminateSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signalFds[0], &byte, 1);
}

// SIGTERM and SIGINT close the windows the same way the user would, so the program ends through its
// normal shutdown path instead of being cut off.
void closeWindowsOnTerminate(QApplication &app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0) return;
    auto *notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] auto n = ::read(g_signalFds[1], &byte, 1);
        QApplication::closeAllWindows();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillorbit"));
    QApplication::setOrganizationName(QStringLiteral("Quillorbit"));
    closeWindowsOnTerminate(app);

    qo::AppStartup startup;
    if (!qo::startApplication(startup)) return 1;
    return QApplication::exec();
}
