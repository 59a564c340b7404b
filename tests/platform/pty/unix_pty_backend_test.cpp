#include "platform/pty/unix_pty_backend.h"

#include "support/process_util.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace qo {
namespace {

using namespace std::chrono_literals;

// A real shell on a pseudo terminal, with what it reported recorded in order.
struct Shell {
    std::shared_ptr<UnixPtyBackend> backend;
    QByteArray output;
    QStringList events;  // "done" and "exit:<code>", in the order they came
    qsizetype outputAtDone = -1;

    explicit Shell(const QStringList &arguments, const QString &program = QStringLiteral("/bin/bash"), int columns = 80,
                   int rows = 24) {
        backend = UnixPtyBackend::start({program, arguments, QDir::tempPath(), columns, rows});
        backend->listen([this](const QByteArray &chunk) { output += chunk; },
                        [this] {
                            events << QStringLiteral("done");
                            outputAtDone = output.size();
                        });
        backend->onExit([this](int code) { events << QStringLiteral("exit:%1").arg(code); });
    }
    static QStringList interactiveBash() {
        return {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")};
    }
    bool waitForOutput(const QByteArray &text, std::chrono::milliseconds timeout = 20s) {
        return test::waitUntil([&] { return output.contains(text); }, timeout);
    }
    bool waitForExit(std::chrono::milliseconds timeout = 20s) {
        return test::waitUntil([&] { return backend->exitCode().has_value(); }, timeout);
    }
};

TEST(UnixPtyBackendTest, BashEchoesWhatItIsSentOnAnXtermTerminal) {
    Shell shell(Shell::interactiveBash());
    shell.backend->write("echo \"answer=$((6*7)) term=$TERM\"\r");
    EXPECT_TRUE(shell.waitForOutput("answer=42 term=xterm-256color")) << shell.output.toStdString();
    shell.backend->write("exit\r");
    EXPECT_TRUE(shell.waitForExit());
}

TEST(UnixPtyBackendTest, StartsAtTheGivenSizeAndFollowsResizes) {
    Shell shell(Shell::interactiveBash(), QStringLiteral("/bin/bash"), 80, 24);
    shell.backend->write("echo \"size=$(stty size)\"\r");
    EXPECT_TRUE(shell.waitForOutput("size=24 80")) << shell.output.toStdString();

    shell.backend->resize(0, 30);  // ignored
    shell.backend->resize(100, 30);
    shell.backend->write("echo \"size=$(stty size)\"\r");
    EXPECT_TRUE(shell.waitForOutput("size=30 100")) << shell.output.toStdString();
    EXPECT_FALSE(shell.output.contains("size=0 ")) << shell.output.toStdString();
    shell.backend->write("exit\r");
    EXPECT_TRUE(shell.waitForExit());
}

TEST(UnixPtyBackendTest, ReportsTheExitCodeAfterTheLastOutput) {
    const struct {
        QString script;
        int code;
    } cases[] = {
        {QStringLiteral("exit 7"), 7},
        {QStringLiteral("exit 0"), 0},
        {QStringLiteral("kill -TERM $$"), 128 + SIGTERM},
    };
    for (const auto &c : cases) {
        Shell shell({QStringLiteral("-c"), c.script});
        ASSERT_TRUE(shell.waitForExit()) << c.script.toStdString();
        EXPECT_EQ(shell.events, (QStringList{QStringLiteral("done"), QStringLiteral("exit:%1").arg(c.code)}));
    }
}

TEST(UnixPtyBackendTest, DrainsEverythingPrintedBeforeTheExit) {
    // Far more than the terminal buffers at once: the shell is gone long before it is all read.
    Shell shell({QStringLiteral("-c"), QStringLiteral("head -c 500000 /dev/zero | tr '\\0' x; printf END; exit 3")});
    ASSERT_TRUE(shell.waitForExit());
    EXPECT_EQ(shell.output.count('x'), 500000);
    EXPECT_TRUE(shell.output.endsWith("END"));
    EXPECT_EQ(shell.outputAtDone, shell.output.size());
    EXPECT_EQ(shell.events, (QStringList{QStringLiteral("done"), QStringLiteral("exit:3")}));
}

TEST(UnixPtyBackendTest, HoldsOutputUntilItHasAListener) {
    auto backend = UnixPtyBackend::start(
        {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf early")}, QDir::tempPath(), 80, 24});
    ASSERT_TRUE(test::waitUntil([&] { return backend->exitCode().has_value(); }));
    QByteArray output;
    bool done = false;
    backend->listen([&](const QByteArray &chunk) { output += chunk; }, [&] { done = true; });
    EXPECT_EQ(output, "early");
    EXPECT_TRUE(done);
}

TEST(UnixPtyBackendTest, KillEndsTheShellAndEveryJobItStarted) {
    Shell shell(Shell::interactiveBash());
    // The quotes keep the echoed command line from matching what the command prints.
    shell.backend->write("sleep 1000 & sleep 1001 & echo \"sta\"rted\r");
    ASSERT_TRUE(shell.waitForOutput("started\r\n"));
    const pid_t shellPid = shell.backend->processId();
    QList<pid_t> all = test::descendantsOf(shellPid);
    ASSERT_EQ(all.size(), 2);
    all << shellPid;

    shell.backend->kill();
    shell.backend->write("echo never\r");  // ignored once killed
    ASSERT_TRUE(shell.waitForExit());
    EXPECT_EQ(shell.events, (QStringList{QStringLiteral("done"), QStringLiteral("exit:%1").arg(128 + SIGHUP)}));
    for (pid_t p : all) EXPECT_TRUE(test::waitUntil([&] { return !test::isAlive(p); }, 5s)) << p;
}

TEST(UnixPtyBackendTest, KillSigkillsWhatIgnoresTheHangUpAfterTheGracePeriod) {
    // Both the shell and its child ignore SIGHUP.
    Shell shell({QStringLiteral("-c"), QStringLiteral("trap '' HUP; sleep 1000 & echo started; wait")});
    ASSERT_TRUE(shell.waitForOutput("started"));
    const pid_t shellPid = shell.backend->processId();
    QList<pid_t> all = test::descendantsOf(shellPid);
    all << shellPid;

    shell.backend->kill();
    ASSERT_TRUE(shell.waitForExit(10s));
    // Neither reported an exit before the grace period ran out.
    EXPECT_EQ(shell.events, (QStringList{QStringLiteral("done"), QStringLiteral("exit:-1")}));
    for (pid_t p : all) EXPECT_TRUE(test::waitUntil([&] { return !test::isAlive(p); }, 5s)) << p;
}

TEST(UnixPtyBackendTest, FinishesWhenALeftoverProcessKeepsTheTerminalOpen) {
    // The shell ends, a child that ignores hang-ups still holds the terminal.
    Shell shell({QStringLiteral("-c"), QStringLiteral("trap '' HUP; sleep 1000 & printf bye; exit 4")});
    ASSERT_TRUE(shell.waitForExit(10s));
    EXPECT_EQ(shell.output, "bye");
    EXPECT_EQ(shell.events, (QStringList{QStringLiteral("done"), QStringLiteral("exit:4")}));
    // That child is left to itself, as any terminal does; clean it up here.
    for (pid_t p : processesInSession(shell.backend->processId())) ::kill(p, SIGKILL);
}

TEST(UnixPtyBackendTest, StartFailuresSayWhatIsMissing) {
    const struct {
        PtySpawnRequest request;
        QString text;
    } cases[] = {
        {{QStringLiteral("/nonexistent/shell"), {}, QDir::tempPath(), 80, 24},
         QStringLiteral("Cannot start /nonexistent/shell: No such file or directory")},
        {{QStringLiteral("no-such-shell-here"), {}, QDir::tempPath(), 80, 24},
         QStringLiteral("Cannot start no-such-shell-here: No such file or directory")},
        {{QStringLiteral("/bin/sh"), {}, QStringLiteral("/nonexistent/folder"), 80, 24},
         QStringLiteral("Cannot enter /nonexistent/folder: No such file or directory")},
    };
    for (const auto &c : cases) {
        try {
            UnixPtyBackend::start(c.request);
            ADD_FAILURE() << "started " << c.request.executable.toStdString();
        } catch (const PtyError &e) {
            EXPECT_EQ(e.text(), c.text);
        }
    }
    EXPECT_TRUE(test::descendantsOf(::getpid()).isEmpty());
}

TEST(UnixPtyBackendTest, StartsInTheGivenFolder) {
    QTemporaryDir dir;
    auto backend = UnixPtyBackend::start(
        {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("pwd")}, dir.path(), 80, 24});
    QByteArray output;
    backend->listen([&](const QByteArray &chunk) { output += chunk; }, {});
    ASSERT_TRUE(test::waitUntil([&] { return backend->exitCode().has_value(); }));
    EXPECT_EQ(output.trimmed(), QFile::encodeName(dir.path()));
}

}  // namespace
}  // namespace qo
