// What the post-connect probes make of a host's answers, the command lines they type, and the
// remote-OS cache: shared while pending, kept when known, asked again when unknown.

#include "services/session/remote_os_probe.h"
#include "services/session/remote_probes.h"

#include "models/records/ssh_connection.h"

#include "support/fake_clock.h"
#include "support/launch_task.h"
#include "support/qt_print.h"
#include "support/run_task.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPromise>
#include <QSet>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::launchTask;
using test::runTask;
using test::waitUntil;

TEST(RemoteOsClassification, ReadsSystemNamesAndShellComplaints) {
    const std::pair<const char *, RemoteOs> cases[] = {
        {"Linux\n", RemoteOs::posix},
        {"Darwin", RemoteOs::posix},
        {"FreeBSD", RemoteOs::posix},
        {"MINGW64_NT-10.0-19045", RemoteOs::posix},
        {"", RemoteOs::windows},
        {"  \r\n", RemoteOs::windows},
        {"'uname' is not recognized as an internal or external command,\r\noperable program or batch file.",
         RemoteOs::windows},
        {"uname : The term 'uname' is not recognized\r\n + CategoryInfo : ObjectNotFound", RemoteOs::windows},
        {"\"uname\" no se reconoce como un comando interno o externo", RemoteOs::windows},
        {"zsh: command not found: uname", RemoteOs::posix},
        {"bash: uname: command not found", RemoteOs::posix},
        {"/bin/sh: 1: uname: not found", RemoteOs::posix},
        {"fish: Unknown command", RemoteOs::posix},
        {"Linux, and powershell too", RemoteOs::posix},
        {"Haiku", RemoteOs::unknown},
        {"crash: something", RemoteOs::unknown},
    };
    for (const auto &[text, os] : cases) EXPECT_EQ(classifyRemoteOsOutput(QString::fromUtf8(text)), os) << text;
}

TEST(TmuxProbeParsing, FindsTmuxAndTheInstallFamily) {
    struct Case {
        const char *output;
        std::optional<TmuxProbeResult> result;
    };
    using F = TmuxInstallFamily;
    const Case cases[] = {
        {"tmux=no\npm=\npm=dnf\nos=Linux\n", TmuxProbeResult{false, F::fedora}},
        {"os=FreeBSD\n", std::nullopt},
        {"", std::nullopt},
        {"tmux=yes\npm=apt-get\nos=Linux", TmuxProbeResult{true, F::debian}},
        {" tmux=yes \r\n pm=yum \r\n", TmuxProbeResult{true, F::rhel}},
        {"tmux=yes\npm=pacman\npm=apk", TmuxProbeResult{true, F::arch}},
        {"tmux=no\npm=apk", TmuxProbeResult{false, F::alpine}},
        {"tmux=no\npm=zypper", TmuxProbeResult{false, F::suse}},
        {"tmux=no\npm=brew", TmuxProbeResult{false, F::macos}},
        {"tmux=no\npm=pkg", TmuxProbeResult{false, F::bsd}},
        {"tmux=no\npm=emerge\nos=Darwin", TmuxProbeResult{false, F::macos}},
        {"tmux=no\nos=OpenBSD", TmuxProbeResult{false, F::bsd}},
        {"tmux=no\nos=DragonFly", TmuxProbeResult{false, F::bsd}},
        {"tmux=no\nos=\nos=Linux", TmuxProbeResult{false, F::unknown}},
        {"tmux=no\ntmux=yes", TmuxProbeResult{true, F::unknown}},
    };
    for (const Case &c : cases) EXPECT_EQ(RemoteProbes::parseTmuxProbe(QString::fromUtf8(c.output)), c.result) << c.output;
}

TEST(KelpoProbeParsing, TakesTheFirstAnswerLine) {
    const std::pair<const char *, std::optional<KelpoProbeResult>> cases[] = {
        {"kelpo=yes\n", kKelpoFound},
        {"motd\n kelpo=no \nkelpo=yes", kKelpoNotFound},
        {"kelpo=maybe", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, result] : cases) EXPECT_EQ(RemoteProbes::parseKelpoProbe(QString::fromUtf8(text)), result) << text;
}

TEST(PostConnectCommands, TmuxAttachQuotesTheSessionName) {
    SSHConnection c;
    EXPECT_FALSE(RemoteProbes::tmuxAttachCommand(c));
    c.tmuxSessionName = QStringLiteral("work");
    EXPECT_FALSE(RemoteProbes::tmuxAttachCommand(c)) << "auto-attach is off";
    c.tmuxAutoAttach = true;
    EXPECT_EQ(RemoteProbes::tmuxAttachCommand(c), QStringLiteral(" tmux new -As 'work'"));
    c.tmuxSessionName = QStringLiteral("  it's ");
    EXPECT_EQ(RemoteProbes::tmuxAttachCommand(c), QStringLiteral(" tmux new -As 'it'\\''s'"));
    c.tmuxSessionName = QStringLiteral("  ");
    EXPECT_EQ(RemoteProbes::tmuxAttachCommand(c), QStringLiteral(" tmux attach 2>/dev/null || tmux new"));
    c.tmuxSessionName.reset();
    EXPECT_EQ(RemoteProbes::tmuxAttachCommand(c), QStringLiteral(" tmux attach 2>/dev/null || tmux new"));
}

TEST(PostConnectCommands, HookFileAndProbeCommandsAreExact) {
    EXPECT_EQ(RemoteProbes::cwdHookFileContent(),
              QByteArray(R"(__qo_cwd(){ printf "\033]7;file://%s%s\033\\" "${HOST:-$HOSTNAME}" "$PWD"; }; )"
                         R"(PROMPT_COMMAND="__qo_cwd${PROMPT_COMMAND:+;$PROMPT_COMMAND}"; precmd_functions+=(__qo_cwd))"
                         "\n"));
    EXPECT_EQ(RemoteProbes::cwdHookSourceLine(), QStringLiteral(" . ~/.quillorbit_follow\n"));
    EXPECT_EQ(RemoteProbes::kelpoProbeCommand(),
              QStringLiteral("command -v kelpo >/dev/null 2>&1 && echo kelpo=yes || echo kelpo=no"));
    EXPECT_EQ(RemoteProbes::tmuxProbeCommand(),
              QStringLiteral("command -v tmux >/dev/null 2>&1 && echo tmux=yes || echo tmux=no; for m in apt-get dnf "
                             "yum pacman apk zypper brew pkg; do command -v $m >/dev/null 2>&1 && { echo pm=$m; break; "
                             "}; done; echo os=$(uname -s 2>/dev/null)"));
}

// A remote host whose answers the test hands out one by one.
class ScriptedHost {
public:
    RemoteCommandRunner runner() {
        return [this](QString command) -> QCoro::Task<QString> {
            commands << command;
            auto promise = std::make_shared<QPromise<QString>>();
            promise->start();
            m_pending.push_back(promise);
            QFuture<QString> future = promise->future();
            const QString answer = co_await future;
            if (answer == QLatin1String("<fail>")) throw std::runtime_error("channel refused");
            co_return answer;
        };
    }
    // Answers the oldest open command.
    void answer(const QString &text) {
        ASSERT_FALSE(m_pending.empty());
        auto p = m_pending.front();
        m_pending.erase(m_pending.begin());
        p->addResult(text);
        p->finish();
    }
    int open() const { return int(m_pending.size()); }

    QStringList commands;

private:
    std::vector<std::shared_ptr<QPromise<QString>>> m_pending;
};

SSHConnection hostConnection() {
    SSHConnection c;
    c.id = QStringLiteral("c1");
    c.host = QStringLiteral("h");
    c.port = 22;
    c.username = QStringLiteral("ann");
    return c;
}

TEST(RemoteOsProbeTest, ConcurrentCallersShareOneProbeAndAKnownAnswerIsKept) {
    test::FakeClock clock;
    RemoteOsProbe probe(std::chrono::seconds(5), clock);
    ScriptedHost host;
    const QString key = RemoteOsProbe::routeKey(hostConnection());
    auto first = launchTask(probe.detect(key, host.runner()));
    auto second = launchTask(probe.detect(key, host.runner()));
    ASSERT_TRUE(waitUntil([&] { return host.open() == 1; }));
    EXPECT_EQ(host.commands, QStringList{QStringLiteral("uname -s")});
    host.answer(QStringLiteral("Linux\n"));
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(first->value, RemoteOs::posix);
    EXPECT_EQ(second->value, RemoteOs::posix);
    EXPECT_EQ(runTask(probe.detect(key, host.runner())), RemoteOs::posix);
    EXPECT_EQ(host.commands.size(), 1) << "the answer is kept for the host and port";
}

TEST(RemoteOsProbeTest, AnUnknownAnswerATimeOutOrAFailureIsAskedAgain) {
    test::FakeClock clock;
    RemoteOsProbe probe(std::chrono::seconds(5), clock);
    ScriptedHost host;
    const QString key = RemoteOsProbe::routeKey(hostConnection());

    auto timedOut = launchTask(probe.detect(key, host.runner()));
    ASSERT_TRUE(waitUntil([&] { return host.open() == 1; }));
    clock.advance(4999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(timedOut->done);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return timedOut->done; }));
    EXPECT_EQ(timedOut->value, RemoteOs::unknown);
    host.answer(QStringLiteral("Linux"));  // too late: dropped

    auto failed = launchTask(probe.detect(key, host.runner()));
    ASSERT_TRUE(waitUntil([&] { return host.open() == 1; }));
    host.answer(QStringLiteral("<fail>"));
    ASSERT_TRUE(waitUntil([&] { return failed->done; }));
    EXPECT_EQ(failed->value, RemoteOs::unknown);

    auto odd = launchTask(probe.detect(key, host.runner()));
    ASSERT_TRUE(waitUntil([&] { return host.open() == 1; }));
    host.answer(QStringLiteral("Haiku"));
    ASSERT_TRUE(waitUntil([&] { return odd->done; }));
    EXPECT_EQ(odd->value, RemoteOs::unknown);

    auto windows = launchTask(probe.detect(key, host.runner()));
    ASSERT_TRUE(waitUntil([&] { return host.open() == 1; }));
    host.answer(QString());
    ASSERT_TRUE(waitUntil([&] { return windows->done; }));
    EXPECT_EQ(windows->value, RemoteOs::windows);
    EXPECT_EQ(runTask(probe.detect(key, host.runner())), RemoteOs::windows);
    EXPECT_EQ(host.commands.size(), 4);
}

// The same address reached another way can be another machine (or another login shell): the
// answer for one route is never taken for another, while the same route asks once.
TEST(RemoteOsProbeTest, TheAnswerIsKeptPerRouteNotPerAddress) {
    const SSHConnection direct = hostConnection();
    auto with = [&](auto change) {
        SSHConnection c = direct;
        change(c);
        return c;
    };
    const std::pair<const char *, SSHConnection> routes[] = {
        {"direct", direct},
        {"another user", with([](SSHConnection &c) { c.username = QStringLiteral("bob"); })},
        {"through jump host j1", with([](SSHConnection &c) { c.proxyJumpId = QStringLiteral("j1"); })},
        {"through jump host j2", with([](SSHConnection &c) { c.proxyJumpId = QStringLiteral("j2"); })},
        {"through WireGuard profile w1", with([](SSHConnection &c) { c.wireguardProfileId = QStringLiteral("w1"); })},
        {"through WireGuard profile w2", with([](SSHConnection &c) { c.wireguardProfileId = QStringLiteral("w2"); })},
        {"through an inline WireGuard profile", with([](SSHConnection &c) { c.wireguardProfile = WireGuardProfile{}; })},
        {"through proxy p1", with([](SSHConnection &c) { c.httpProxyHost = QStringLiteral("p1"); })},
        {"through proxy p1, port 3128", with([](SSHConnection &c) {
             c.httpProxyHost = QStringLiteral("p1");
             c.httpProxyPort = 3128;
         })},
        {"a user name holding a quote", with([](SSHConnection &c) { c.username = QStringLiteral("ann\" jump \"j1"); })},
    };
    QSet<QString> keys;
    for (const auto &[name, c] : routes) keys.insert(RemoteOsProbe::routeKey(c));
    EXPECT_EQ(keys.size(), std::size(routes));
    // Fields that do not change the route leave the key as it is.
    EXPECT_EQ(RemoteOsProbe::routeKey(with([](SSHConnection &c) {
                  c.name = QStringLiteral("renamed");
                  c.proxyJumpId = QString();
              })),
              RemoteOsProbe::routeKey(direct));

    test::FakeClock clock;
    RemoteOsProbe probe(std::chrono::seconds(5), clock);
    ScriptedHost host;
    for (const auto &[name, c] : routes) {
        SCOPED_TRACE(name);
        auto asking = launchTask(probe.detect(RemoteOsProbe::routeKey(c), host.runner()));
        ASSERT_TRUE(waitUntil([&] { return host.open() == 1; })) << "a route asked no question of its own";
        host.answer(QStringLiteral("Linux"));
        ASSERT_TRUE(waitUntil([&] { return asking->done; }));
        EXPECT_EQ(asking->value, RemoteOs::posix);
    }
    EXPECT_EQ(runTask(probe.detect(RemoteOsProbe::routeKey(routes[2].second), host.runner())), RemoteOs::posix);
    EXPECT_EQ(host.commands.size(), std::size(routes));
}

TEST(RemoteProbesTest, ProbesGiveNothingOnFailureOrAfterFiveSeconds) {
    test::FakeClock clock;
    ScriptedHost host;
    auto tmux = launchTask(RemoteProbes::probeTmux(host.runner(), clock));
    auto kelpo = launchTask(RemoteProbes::probeKelpo(host.runner(), clock));
    ASSERT_TRUE(waitUntil([&] { return host.open() == 2; }));
    EXPECT_EQ(host.commands, (QStringList{RemoteProbes::tmuxProbeCommand(), RemoteProbes::kelpoProbeCommand()}));
    host.answer(QStringLiteral("tmux=yes\npm=apt-get\n"));
    ASSERT_TRUE(waitUntil([&] { return tmux->done; }));
    EXPECT_EQ(tmux->value, (std::optional<TmuxProbeResult>{TmuxProbeResult{true, TmuxInstallFamily::debian}}));
    clock.advance(5000);
    ASSERT_TRUE(waitUntil([&] { return kelpo->done; }));
    ASSERT_TRUE(kelpo->value);
    EXPECT_FALSE(*kelpo->value);

    auto failing = launchTask(RemoteProbes::probeKelpo(host.runner(), clock));
    ASSERT_TRUE(waitUntil([&] { return host.open() == 2; }));
    host.answer(QStringLiteral("kelpo=yes"));  // the timed-out one
    host.answer(QStringLiteral("<fail>"));
    ASSERT_TRUE(waitUntil([&] { return failing->done; }));
    EXPECT_FALSE(failing->error);
    ASSERT_TRUE(failing->value);
    EXPECT_FALSE(*failing->value);
}

}  // namespace
}  // namespace qo
