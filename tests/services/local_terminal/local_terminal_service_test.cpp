#include "services/local_terminal/local_terminal_service.h"

#include "platform/pty/unix_pty_backend.h"
#include "platform/terminal/session_terminal.h"
#include "services/local_terminal/local_terminal_prefs.h"
#include "support/fake_clock.h"
#include "support/process_util.h"
#include "support/run_task.h"

#include <qcoro/qcorotimer.h>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace qo {
namespace {

using namespace std::chrono_literals;
using S = SessionState;

// A tab's session record for the own machine, over a real terminal.
std::shared_ptr<SSHSession> newSession(int columns = 80, int rows = 24) {
    SSHConnection connection;
    connection.id = QStringLiteral("local-windows");
    connection.protocol = ConnectionProtocol::local;
    return std::make_shared<SSHSession>(connection, QStringLiteral("tab-1"),
                                        std::make_shared<SessionTerminal>(1000, columns, rows));
}

// What the session engine's disconnect does when the user closes the tab.
void closeByUser(SSHSession &session) {
    session.markClosedByUser();
    if (session.kill) session.kill();
}

QString screenOf(const SSHSession &session) { return session.terminal->bufferText(); }

// Everything the session emitted on its output stream.
struct OutputLog {
    explicit OutputLog(const SSHSession &session)
        : subscription(session.output().listen([this](const QString &chunk) { text += chunk; })) {}
    QString text;
    Subscription subscription;
};

// The service over real shells, with every callback recorded.
struct Rig {
    test::FakeClock clock;
    QTemporaryDir home;
    ResolvedShell shell{QStringLiteral("/bin/bash"),
                        {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")},
                        LocalShellChoice::bash};
    QList<PtySpawnRequest> spawned;
    PtySpawnFunction spawn = UnixPtyBackend::spawn;
    LocalTerminalService service{[this] { return shell; },
                                 [this](PtySpawnRequest request) {
                                     spawned << request;
                                     return spawn(request);
                                 },
                                 [this] { return home.path(); }, clock};
    QList<SessionState> states;
    QStringList commands;
    QStringList inputs;

    void connect(const std::shared_ptr<SSHSession> &session) {
        test::runTask(service.connect(
            session, [this](SSHSession &, const QString &c) { commands << c; },
            [this](SSHSession &s, const QString &text) {
                inputs << text;
                // As the central dispatcher does: typed text goes to the session's writer.
                s.writeStdin(text);
            },
            [this](SessionState s) { states << s; }));
    }
    static pid_t pidOf(const std::shared_ptr<PtyBackend> &backend) {
        return std::static_pointer_cast<UnixPtyBackend>(backend)->processId();
    }
};

TEST(LocalTerminalServiceTest, RunsAShellThatEchoesResizesAndReportsItsExit) {
    Rig rig;
    auto session = newSession(100, 30);
    OutputLog output(*session);
    rig.connect(session);
    EXPECT_EQ(rig.states, (QList<S>{S::connecting, S::connected}));
    EXPECT_EQ(session->state, S::connected);
    ASSERT_TRUE(session->connectedAt);
    EXPECT_EQ(*session->connectedAt, rig.clock.nowLocal());
    ASSERT_EQ(rig.spawned.size(), 1);
    EXPECT_EQ(rig.spawned[0].columns, 100);
    EXPECT_EQ(rig.spawned[0].rows, 30);
    EXPECT_EQ(rig.spawned[0].workingDirectory, rig.home.path());

    // Typing goes through the tracker and the dispatcher to the shell.
    session->terminal->textInput(QStringLiteral("echo \"sum=$((40+2)) size=$(stty size) \u00e9t\u00e9\"\r"));
    EXPECT_EQ(rig.commands, QStringList{QStringLiteral("echo \"sum=$((40+2)) size=$(stty size) \u00e9t\u00e9\"")});
    EXPECT_EQ(rig.inputs.size(), 1);
    EXPECT_TRUE(test::waitUntil([&] {
        return screenOf(*session).contains(QStringLiteral("sum=42 size=30 100 \u00e9t\u00e9"));
    })) << screenOf(*session).toStdString();
    EXPECT_TRUE(output.text.contains(QStringLiteral("sum=42 size=30 100 \u00e9t\u00e9")));

    session->terminal->resize(90, 20);
    session->terminal->textInput(QStringLiteral("echo \"size=$(stty size)\"\r"));
    EXPECT_TRUE(test::waitUntil([&] { return screenOf(*session).contains(QStringLiteral("size=20 90")); }))
        << screenOf(*session).toStdString();

    session->terminal->textInput(QStringLiteral("exit 3\r"));
    EXPECT_TRUE(test::waitUntil([&] { return rig.states.size() == 3; }));
    EXPECT_EQ(rig.states.last(), S::disconnected);
    EXPECT_EQ(session->state, S::disconnected);
    EXPECT_EQ(session->exitCode, 3);
    EXPECT_TRUE(screenOf(*session).contains(QStringLiteral("\n[Process exited (code 3)]")))
        << screenOf(*session).toStdString();
    // The exit line is the terminal's, not part of the shell's output.
    EXPECT_FALSE(output.text.contains(QStringLiteral("Process exited")));
}

TEST(LocalTerminalServiceTest, DrainsTheLastOutputBeforeTheExitLine) {
    Rig rig;
    rig.shell = {
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("head -c 200000 /dev/zero | tr '\\0' x; printf 'LAST LINE'; exit 5")},
        LocalShellChoice::sh};
    auto session = newSession();
    OutputLog output(*session);
    QString outputAtExit;
    test::runTask(rig.service.connect(session, {}, {}, [&](SessionState s) {
        if (s == S::disconnected) outputAtExit = output.text;
    }));
    ASSERT_TRUE(test::waitUntil([&] { return session->state == S::disconnected; }));
    EXPECT_EQ(outputAtExit.count(u'x'), 200000);
    EXPECT_TRUE(outputAtExit.endsWith(QStringLiteral("LAST LINE")));
    const QString screen = screenOf(*session).trimmed();
    EXPECT_TRUE(screen.endsWith(QStringLiteral("LAST LINE\n[Process exited (code 5)]")))
        << screen.right(80).toStdString();
}

TEST(LocalTerminalServiceTest, ClosingTheSessionKillsTheShellAndChangesNothing) {
    Rig rig;
    auto session = newSession();
    rig.connect(session);
    const pid_t pid = Rig::pidOf(rig.service.currentBackend(*session));
    session->writeStdin(QStringLiteral("sleep 1000 & echo \"jo\"b\r"));
    ASSERT_TRUE(test::waitUntil([&] { return screenOf(*session).contains(QStringLiteral("job")); }));
    QList<pid_t> all = {pid};
    for (pid_t p : processesInSession(pid)) all << p;

    closeByUser(*session);
    for (pid_t p : all) EXPECT_TRUE(test::waitUntil([&] { return !test::isAlive(p); }, 10s)) << p;
    // Its exit came and went without a trace on the session.
    EXPECT_TRUE(test::waitUntil([&] { return !rig.service.currentBackend(*session); }));
    EXPECT_EQ(rig.states, (QList<S>{S::connecting, S::connected}));
    EXPECT_EQ(session->exitCode, std::nullopt);
    EXPECT_FALSE(screenOf(*session).contains(QStringLiteral("Process exited")));
}

TEST(LocalTerminalServiceTest, ClosingWhileTheShellStartsKillsItOnceStarted) {
    Rig rig;
    std::shared_ptr<PtyBackend> started;
    // A spawn that takes a moment, during which the user closes the tab.
    rig.spawn = [&started](PtySpawnRequest request) -> QCoro::Task<std::shared_ptr<PtyBackend>> {
        QTimer delay;
        delay.start(50ms);
        co_await qCoro(delay).waitForTimeout();
        auto spawning = UnixPtyBackend::spawn(request);
        std::shared_ptr<PtyBackend> backend = co_await std::move(spawning);
        started = backend;
        co_return backend;
    };
    auto session = newSession();
    auto connecting = rig.service.connect(session, {}, {}, [&](SessionState s) { rig.states << s; });
    closeByUser(*session);
    test::runTask(std::move(connecting));
    ASSERT_TRUE(started);
    EXPECT_TRUE(test::waitUntil([&] { return started->exitCode().has_value(); }));
    EXPECT_EQ(rig.states, QList<S>{S::connecting});
    EXPECT_EQ(session->state, S::connecting);
    EXPECT_FALSE(session->kill);
    EXPECT_FALSE(session->stdinWriter);
}

TEST(LocalTerminalServiceTest, ReconnectingKillsTheRunningShellWithoutAnExitLine) {
    Rig rig;
    auto session = newSession();
    rig.connect(session);
    const std::shared_ptr<PtyBackend> first = rig.service.currentBackend(*session);
    rig.connect(session);
    const std::shared_ptr<PtyBackend> second = rig.service.currentBackend(*session);
    ASSERT_NE(first, second);
    EXPECT_TRUE(test::waitUntil([&] { return first->exitCode().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.states, (QList<S>{S::connecting, S::connected, S::connecting, S::connected}));
    EXPECT_FALSE(screenOf(*session).contains(QStringLiteral("Process exited")));

    // The new shell is the one that answers, and its exit is reported once.
    session->writeStdin(QStringLiteral("exit 9\r"));
    EXPECT_TRUE(test::waitUntil([&] { return session->state == S::disconnected; }));
    EXPECT_EQ(session->exitCode, 9);
    EXPECT_EQ(screenOf(*session).count(QStringLiteral("[Process exited")), 1);
}

TEST(LocalTerminalServiceTest, AFailedStartPutsTheSessionInErrorWithTheReason) {
    const struct {
        const char *name;
        std::function<ResolvedShell()> resolver;
        QString error;
    } cases[] = {
        {"missing program",
         [] {
             return ResolvedShell{QStringLiteral("/nonexistent/shell"), {}, LocalShellChoice::bash};
         },
         QStringLiteral("Cannot start /nonexistent/shell: No such file or directory")},
        {"failing resolver", []() -> ResolvedShell { throw std::runtime_error("no shell here"); },
         QStringLiteral("no shell here")},
    };
    for (const auto &c : cases) {
        test::FakeClock clock;
        LocalTerminalService service(c.resolver, UnixPtyBackend::spawn, {}, clock);
        auto session = newSession();
        QList<S> states;
        test::runTask(service.connect(session, {}, {}, [&](SessionState s) { states << s; }));
        EXPECT_EQ(states, (QList<S>{S::connecting, S::error})) << c.name;
        EXPECT_EQ(session->state, S::error) << c.name;
        EXPECT_EQ(session->error, c.error) << c.name;
        EXPECT_TRUE(screenOf(*session).contains(QStringLiteral("[Local terminal failed: ") + c.error + u']'))
            << screenOf(*session).toStdString();
        EXPECT_FALSE(session->kill);
    }
}

TEST(LocalTerminalServiceTest, StartsTheStoredChoiceInTheHomeFolder) {
    const QString home = LocalTerminalService::defaultWorkingDirectory();
    EXPECT_EQ(home, QDir::homePath());
    LocalTerminalPrefs prefs([](const QString &) { return std::optional<QString>(QStringLiteral("sh")); },
                             [](QString, QString) -> QCoro::Task<void> { co_return; });
    EXPECT_EQ(LocalTerminalService::storedChoiceResolver(prefs)(),
              (ResolvedShell{QStringLiteral("/bin/sh"), {}, LocalShellChoice::sh}));
}

}  // namespace
}  // namespace qo
