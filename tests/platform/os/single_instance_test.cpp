#include "platform/os/single_instance.h"

#include "support/process_util.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace qo {
namespace {

QString probePath() { return QStringLiteral(QO_PROBE_PATH); }

// Reads the probe's output until `line` shows up (or the time runs out).
bool waitForLine(QProcess &process, QByteArray &seen, const QByteArray &line, int timeoutMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!seen.split('\n').contains(line)) {
        if (timer.elapsed() > timeoutMs) return false;
        process.waitForReadyRead(100);
        seen += process.readAllStandardOutput();
    }
    return true;
}

struct Probe {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray out;
    Probe(const QString &socket, const QStringList &links) {
        process->start(probePath(), QStringList{socket} + links);
    }
    ~Probe() {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    bool saw(const char *line) { return waitForLine(*process, out, QByteArray(line)); }
};

// A later start that hands its links over: it must end with code 3 and say so.
void forward(const QString &socket, const QStringList &links) {
    const test::CommandResult r = test::runCommand(probePath(), QStringList{socket} + links, {}, 20000);
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    EXPECT_EQ(r.out, "forwarded\n");
}

TEST(SingleInstanceTest, ALaterStartHandsItsLinkToTheRunningOneAndEnds) {
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("links"));
    Probe first(socket, {QStringLiteral("--verbose"), QStringLiteral("ssh://first@host")});
    ASSERT_TRUE(first.saw("primary")) << first.out.toStdString();
    // Its own start link is delivered once something listens.
    ASSERT_TRUE(first.saw("link ssh://first@host")) << first.out.toStdString();

    forward(socket, {QStringLiteral("ssh://alice@build.example.org:2222")});
    EXPECT_TRUE(first.saw("link ssh://alice@build.example.org:2222")) << first.out.toStdString();
    EXPECT_TRUE(first.saw("activated"));

    // A start without a link only brings the running one forward.
    forward(socket, {});
    forward(socket, {QStringLiteral("ssh://quit")});
    ASSERT_TRUE(first.process->waitForFinished(15000));
    EXPECT_EQ(first.process->exitCode(), 0);
    first.out += first.process->readAllStandardOutput();
    EXPECT_EQ(first.out.count("link "), 3) << first.out.toStdString();
}

TEST(SingleInstanceTest, ASocketLeftByAProgramThatDiedIsTakenOver) {
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("links"));
    {
        Probe crashed(socket, {});
        ASSERT_TRUE(crashed.saw("primary"));
        ::kill(static_cast<pid_t>(crashed.process->processId()), SIGKILL);
        crashed.process->waitForFinished(5000);
    }
    ASSERT_TRUE(QFileInfo::exists(socket));
    Probe next(socket, {QStringLiteral("ssh://again@host")});
    EXPECT_TRUE(next.saw("primary")) << next.out.toStdString();
    EXPECT_TRUE(next.saw("link ssh://again@host"));
}

TEST(SingleInstanceTest, OverlongLinesAreDroppedAndAPeerThatNeverEndsALineIsCutOff) {
    QTemporaryDir dir;
    SingleInstance instance(dir.filePath(QStringLiteral("links")));
    ASSERT_TRUE(instance.claim({}));
    QStringList received;
    const Subscription sub = instance.listen([&](const QString &link) { received << link; });

    QLocalSocket peer;
    peer.connectToServer(instance.socketPath());
    ASSERT_TRUE(peer.waitForConnected(2000));
    peer.write(QByteArray(SingleInstance::kMaxLinkBytes + 10, 'a') + "\nssh://after@host\n");
    peer.flush();
    test::waitUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QStringList{QStringLiteral("ssh://after@host")});

    QLocalSocket flood;
    flood.connectToServer(instance.socketPath());
    ASSERT_TRUE(flood.waitForConnected(2000));
    flood.write(QByteArray(3 * SingleInstance::kMaxLinkBytes, 'b'));
    flood.flush();
    test::waitUntil([&] {
        flood.waitForDisconnected(10);
        return flood.state() == QLocalSocket::UnconnectedState;
    });
    EXPECT_EQ(flood.state(), QLocalSocket::UnconnectedState);
    EXPECT_EQ(received.size(), 1);
}

TEST(SingleInstanceTest, OnlySshLinksAmongTheArgumentsAreTaken) {
    EXPECT_EQ(sshLinksIn({QStringLiteral("--verbose"), QStringLiteral("SSH://a@h"), QStringLiteral("notes.txt"),
                          QStringLiteral("ssh://b@h:22")}),
              (QStringList{QStringLiteral("SSH://a@h"), QStringLiteral("ssh://b@h:22")}));
}

}  // namespace
}  // namespace qo
