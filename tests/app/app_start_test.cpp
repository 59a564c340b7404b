#include "support/process_util.h"
#include "support/xvfb_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace qo::test {
namespace {

QString programPath() { return qEnvironmentVariable("QO_BIN_DIR") + QStringLiteral("/quillorbit"); }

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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    startAndClose(env, [](QProcess &app) { app.waitForFinished(1500); });
}

TEST(AppStartTest, ShowsTheMainWindowOnARealDisplay) {
    XvfbFixture x;
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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

}  // namespace
}  // namespace qo::test
