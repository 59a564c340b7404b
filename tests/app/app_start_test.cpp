#include "support/process_util.h"
#include "support/xvfb_fixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace qo::test {
namespace {

QString programPath() { return qEnvironmentVariable("QO_BIN_DIR") + QStringLiteral("/quillorbit"); }

// The program runs once per user and finds the running one in the user's runtime folder: each test
// gets a runtime folder of its own, so that tests running side by side do not meet.
QProcessEnvironment privateEnvironment(const QTemporaryDir &runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    return env;
}

// Starts the real program, lets it run, then asks it to close its window the way a desktop session
// does at log-out; it must end cleanly with nothing written to stderr (sanitizer reports go there).
void startAndClose(QProcessEnvironment env, const std::function<void(QProcess &)> &whileRunning) {
    // The program opens its saved data in the Documents folder: a fresh one, never the user's.
    QTemporaryDir documents;
    env.insert(QStringLiteral("QO_DOCUMENTS_DIR"), documents.path());
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(programPath(), {});
    ASSERT_TRUE(app.waitForStarted(10000)) << programPath().toStdString();
    whileRunning(app);
    ASSERT_EQ(app.state(), QProcess::Running) << app.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    const QString err = QString::fromUtf8(app.readAllStandardError());
    EXPECT_FALSE(err.contains(QStringLiteral("Sanitizer"))) << err.toStdString();
}

TEST(AppStartTest, StartsOffscreenAndClosesCleanly) {
    QTemporaryDir runtime;
    QProcessEnvironment env = privateEnvironment(runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    startAndClose(env, [](QProcess &app) { app.waitForFinished(1500); });
}

TEST(AppStartTest, ShowsTheMainWindowOnARealDisplay) {
    XvfbFixture x;
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    QTemporaryDir runtime;
    QProcessEnvironment env = privateEnvironment(runtime);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    startAndClose(env, [&](QProcess &) {
        QProcess search;
        search.setProcessEnvironment(env);
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), QStringLiteral("^Quillorbit$")});
        ASSERT_TRUE(search.waitForFinished(20000));
        EXPECT_EQ(search.exitCode(), 0);
        EXPECT_FALSE(search.readAllStandardOutput().trimmed().isEmpty());
    });
}

TEST(AppStartTest, ALaterStartHandsItsLinkToTheRunningProgramAndEnds) {
    QTemporaryDir runtime;
    QProcessEnvironment env = privateEnvironment(runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QO_DEBUG_LOG"), QStringLiteral("1"));
    startAndClose(env, [&](QProcess &first) {
        QElapsedTimer timer;
        timer.start();
        while (!QFileInfo::exists(runtime.filePath(QStringLiteral("quillorbit-links"))) && timer.elapsed() < 20000) {
            QThread::msleep(50);
        }
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(programPath(), {QStringLiteral("ssh://alice:s3cret@build.example.org:2222")});
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitCode(), 0);

        QByteArray log;
        timer.restart();
        while (!log.contains("quick connect") && timer.elapsed() < 20000) {
            first.waitForReadyRead(100);
            log += first.readAllStandardError();
        }
        EXPECT_TRUE(log.contains(
            "links: quick connect for SshLinkTarget(host: build.example.org, user: alice, port: 2222)"))
            << log.toStdString();
        // The password in the link goes nowhere.
        EXPECT_FALSE(log.contains("s3cret"));
    });
}

}  // namespace
}  // namespace qo::test
