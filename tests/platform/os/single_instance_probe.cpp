// A small program that claims the single instance like the real one does, for tests that need two
// real processes: "single_instance_probe SOCKET [LINK...]". The first start prints "primary" and then
// "link <text>" for each link it gets (its own first) and "activated" for each later start; it ends
// on the link "ssh://quit". A later start prints "forwarded" and ends with code 3.

#include "platform/os/single_instance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) return 2;
    qo::SingleInstance instance(args.takeFirst());
    if (!instance.claim(qo::sshLinksIn(args))) {
        std::printf("forwarded\n");
        return 3;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    QObject::connect(&instance, &qo::SingleInstance::activationRequested, [] {
        std::printf("activated\n");
        std::fflush(stdout);
    });
    const qo::Subscription links = instance.listen([](const QString &link) {
        std::printf("link %s\n", link.toUtf8().constData());
        std::fflush(stdout);
        if (link == QStringLiteral("ssh://quit")) QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
