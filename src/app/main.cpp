#include "app/app_startup.h"
#include "app/main_window.h"
#include "app/screen_factories.h"
#include "core/clock.h"
#include "core/log.h"
#include "platform/os/single_instance.h"
#include "services/links/ssh_link.h"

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

    // One instance per user: a later start (the desktop opening an ssh:// link) hands its links to
    // this one and ends, before it opens any saved data.
    qo::SingleInstance instance;
    if (!instance.claim(qo::sshLinksIn(QApplication::arguments().mid(1)))) return 0;

    qo::AppStartup startup;
    const auto bringForward = [&startup] {
        qo::MainWindow *window = startup.window();
        if (!window) return;
        window->showNormal();
        window->raise();
        window->activateWindow();
    };
    QObject::connect(&instance, &qo::SingleInstance::activationRequested, &startup, bringForward);
    qo::OsIntegration links(
        [&instance](std::function<void(const QString &)> onLink) { return instance.listen(std::move(onLink)); },
        [&startup, &bringForward](const qo::SshLinkTarget &target) {
            qo::MainWindow *window = startup.window();
            if (!window) return false;
            bringForward();
            qo::debugLog(QStringLiteral("links"), QStringLiteral("quick connect for %1").arg(target.toString()));
            // The form is only filled in: connecting stays the user's choice.
            return window->openQuickConnect(qo::quickConnectInputsFor(target));
        },
        qo::Clock::system());
    // Links are acted on after the first frame.
    startup.runAfterFirstFrame([&links] { links.start(); });
    if (!qo::startApplication(startup)) return 1;
    const int code = QApplication::exec();
    links.dispose();
    return code;
}
