// The steps that prepare a fresh shell, against the real sshd with bash and zsh: the working-
// directory reporter, the agent-tool and tmux probes with tmux attach, and the auto command.

#include "ssh_service_harness.h"

#include "support/remote_user_setup.h"

#include <QDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using test::SessionWatch;
using test::waitUntil;
using State = SessionState;

class PostConnectTest : public test::SshServiceTest {
protected:
    void SetUp() override {
        test::SshServiceTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for a test user of its own";
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        ASSERT_TRUE(test::installKelpoStandIn(sshd));
        trustServerKey(sshd);
    }

    static test::SshdFixture::Options options() {
        test::SshdFixture::Options o;
        o.extraConfig = test::userEnvironmentConfig();
        return o;
    }

    std::shared_ptr<SSHSession> open(const SSHConnection &c, SessionWatch &watch) {
        auto o = optionsFor(watch);
        o.onInput = [&watch](SSHSession &s, const QString &text) {
            watch.inputs << text;
            s.writeStdin(text);
        };
        return openWithKey(sshd, c, watch, o);
    }

    // The prompt reported the folder with OSC 7 (file://, the host name, the path).
    bool reportedFolder(const std::shared_ptr<SSHSession> &session, const QString &path) {
        for (const QString &osc : privateOscs[session.get()]) {
            if (osc.startsWith(QLatin1String("7;file://")) && osc.endsWith(path) &&
                osc.indexOf(QLatin1Char('/'), 9) == osc.size() - path.size()) {
                return true;
            }
        }
        return false;
    }

    QString hookPath() const { return sshd.homeDir() + QStringLiteral("/.quillorbit_follow"); }

    test::SshdFixture sshd{options()};
};

TEST_F(PostConnectTest, BashAndZshReportTheirFolderAndFindTheAgentTool) {
    for (const char *shell : {"/bin/bash", "/usr/bin/zsh"}) {
        ASSERT_TRUE(test::setLoginShell(sshd, QString::fromLatin1(shell)));
        QFile::remove(hookPath());
        SessionWatch &watch = newWatch();
        auto session = open(connectionTo(sshd), watch);
        ASSERT_EQ(session->state, State::connected) << shell;

        clock.advance(249);
        test::SshServiceTest::spin(std::chrono::milliseconds(200));
        EXPECT_FALSE(session->cwdReporterInjected) << shell << ": not before 250 ms";
        clock.advance(1);
        ASSERT_TRUE(waitUntil([&] { return session->cwdReporterInjected; })) << shell;
        EXPECT_EQ(test::readFileBytes(hookPath()), RemoteProbes::cwdHookFileContent()) << shell;
        ASSERT_TRUE(waitUntil([&] { return session->kelpoProbe.value().has_value(); })) << shell;
        EXPECT_EQ(session->kelpoProbe.value(), kKelpoFound) << shell;
        EXPECT_FALSE(session->tmuxProbe.value()) << shell << ": only probed with tmux attach on";

        type(session, QStringLiteral("cd /tmp"));
        EXPECT_TRUE(waitUntil([&] { return reportedFolder(session, QStringLiteral("/tmp")); }))
            << shell << ": " << privateOscs[session.get()].join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(watch.inputs.join(QString()).contains(QStringLiteral("quillorbit_follow")))
            << shell << ": the steps write to the shell, never through the input handler";

        // Installed once per session.
        const qsizetype sourced = screen(session).count(QStringLiteral(".quillorbit_follow"));
        runTask(service->injectCwdReporter(session));
        test::SshServiceTest::spin();
        EXPECT_EQ(screen(session).count(QStringLiteral(".quillorbit_follow")), sourced) << shell;
        service->disconnect(*session);
    }
}

TEST_F(PostConnectTest, TmuxAttachThenProbeAndTheAutoCommand) {
    SSHConnection c = connectionTo(sshd);
    c.tmuxAutoAttach = true;
    c.tmuxSessionName = QStringLiteral(" qo work's ");
    c.autoCommand = QStringLiteral("  echo auto-$((20+22))  ");
    SessionWatch &watch = newWatch();
    auto session = open(c, watch);
    ASSERT_EQ(session->state, State::connected);
    clock.advance(250);
    ASSERT_TRUE(waitUntil([&] { return session->tmuxProbe.value().has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(session->tmuxProbe.value(), (TmuxProbeResult{true, TmuxInstallFamily::debian}));
    EXPECT_TRUE(waitForScreen(session, QStringLiteral("auto-42")));
    ASSERT_TRUE(waitUntil([&] {
        return sshd.runAsUser(QStringLiteral("tmux ls -F '#{session_name}'")).out == "qo work's\n";
    })) << sshd.runAsUser(QStringLiteral("tmux ls")).err.toStdString();
    // Only the terminal's own answers to tmux's queries went through the input handler.
    EXPECT_FALSE(watch.inputs.join(QString()).contains(QStringLiteral("tmux"))) << watch.inputs.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(watch.inputs.join(QString()).contains(QStringLiteral("auto-")));
    sshd.runAsUser(QStringLiteral("tmux kill-server"));
}

TEST_F(PostConnectTest, WithFollowingOffNothingIsInstalledUntilItIsSwitchedOn) {
    bool follow = false;
    service->followTerminal = [&follow] { return follow; };
    QFile::remove(hookPath());
    SessionWatch &watch = newWatch();
    auto session = open(connectionTo(sshd), watch);
    clock.advance(250);
    ASSERT_TRUE(waitUntil([&] { return session->kelpoProbe.value().has_value(); }));
    test::SshServiceTest::spin();
    EXPECT_FALSE(QFile::exists(hookPath()));
    EXPECT_FALSE(session->cwdReporterInjected);
    EXPECT_FALSE(containsShown(session, QStringLiteral(".quillorbit_follow")));

    follow = true;
    runTask(service->injectCwdReporter(session));
    EXPECT_TRUE(session->cwdReporterInjected);
    EXPECT_TRUE(QFile::exists(hookPath()));
    type(session, QStringLiteral("cd /usr"));
    EXPECT_TRUE(waitUntil([&] { return reportedFolder(session, QStringLiteral("/usr")); }));
}

TEST_F(PostConnectTest, AHostWithoutKelpoIsReportedSoAndOnlyTheAutoCommandRunsOnOtherSystems) {
    QFile::remove(sshd.homeDir() + QStringLiteral("/bin/kelpo"));
    SessionWatch &first = newWatch();
    auto plain = open(connectionTo(sshd), first);
    clock.advance(250);
    ASSERT_TRUE(waitUntil([&] { return plain->kelpoProbe.value().has_value(); }));
    EXPECT_EQ(plain->kelpoProbe.value(), kKelpoNotFound);
    service->disconnect(*plain);

    // The same route once taken for a Windows system: the answer is cached for the run.
    test::SshdFixture other(options());
    ASSERT_TRUE(other.isRunning());
    SSHConnection c = connectionTo(other);
    const QString key = RemoteOsProbe::routeKey(c);
    EXPECT_EQ(runTask(service->remoteOsProbe().detect(key, [](QString) -> QCoro::Task<QString> {
                  co_return QStringLiteral("'uname' is not recognized as an internal or external command");
              })),
              RemoteOs::windows);
    c.tmuxAutoAttach = true;
    c.autoCommand = QStringLiteral("echo auto-$((1+1))");
    trustServerKey(other);
    SessionWatch &watch = newWatch();
    auto session = openWithKey(other, c, watch);
    ASSERT_EQ(session->state, State::connected);
    clock.advance(250);
    EXPECT_TRUE(waitForScreen(session, QStringLiteral("auto-2")));
    test::SshServiceTest::spin();
    EXPECT_FALSE(session->cwdReporterInjected);
    EXPECT_FALSE(session->kelpoProbe.value());
    EXPECT_FALSE(session->tmuxProbe.value());
    EXPECT_FALSE(containsShown(session, QStringLiteral("tmux")));
}

}  // namespace
}  // namespace qo
