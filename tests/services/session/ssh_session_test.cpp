#include "services/session/ssh_session.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

std::unique_ptr<SSHSession> makeSession(SSHConnection connection = {}) {
    if (connection.id.isEmpty()) connection.id = QStringLiteral("c1");
    return std::make_unique<SSHSession>(connection, QStringLiteral("s1"), std::make_shared<SessionTerminal>(1000));
}

TEST(SSHSession, StartsConnectingWithEmptyFields) {
    SSHConnection connection;
    connection.id = QStringLiteral("c1");
    connection.host = QStringLiteral("example.org");
    auto terminal = std::make_shared<SessionTerminal>(64);
    SSHSession s(connection, QStringLiteral("fleet:c1:123"), terminal);
    EXPECT_EQ(s.id, "fleet:c1:123");
    EXPECT_EQ(s.connection, connection);
    EXPECT_EQ(s.terminal, terminal);
    EXPECT_EQ(s.state, SessionState::connecting);
    EXPECT_EQ(s.client, nullptr);
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_EQ(s.keepAliveTimer, nullptr);
    EXPECT_EQ(s.connectedAt, std::nullopt);
    EXPECT_FALSE(s.broadcast);
    EXPECT_FALSE(s.stdinWriter);
    EXPECT_EQ(s.workingDirectory.value(), std::nullopt);
    EXPECT_EQ(s.latencyMs.value(), std::nullopt);
    EXPECT_FALSE(s.cwdReporterInjected);
    EXPECT_EQ(s.tmuxProbe.value(), std::nullopt);
    EXPECT_EQ(s.kelpoProbe.value(), std::nullopt);
    EXPECT_EQ(s.authMethod, AuthMethod::none);
    EXPECT_FALSE(s.closedByUser());
    EXPECT_FALSE(s.kill);
    EXPECT_EQ(s.hostKeyRefusal, std::nullopt);
    EXPECT_EQ(s.exitCode, std::nullopt);
    EXPECT_FALSE(s.wgRelease);
    EXPECT_FALSE(s.openedAsBastion);
    EXPECT_FALSE(s.outputController().isClosed());
}

TEST(SSHSession, WriteStdinGoesThroughTheWriterOnceThereIsOne) {
    auto s = makeSession();
    s->writeStdin(QStringLiteral("lost\n"));
    QStringList written;
    s->stdinWriter = [&](const QString &text) { written << text; };
    s->writeStdin(QStringLiteral("ls\n"));
    EXPECT_EQ(written, QStringList{"ls\n"});
}

TEST(SSHSession, OutputListenersHearOnlyWhatArrivesAfterThemUntilTheStreamCloses) {
    auto s = makeSession();
    s->emitOutput(QStringLiteral("nobody listens"));
    QStringList early;
    int earlyDone = 0;
    Subscription first = s->output().listen([&](const QString &t) { early << t; }, [&] { ++earlyDone; });
    s->emitOutput(QStringLiteral("one"));
    QStringList late;
    Subscription second = s->output().listen([&](const QString &t) { late << t; });
    s->outputController().add(QStringLiteral("two"));
    second.cancel();
    s->emitOutput(QStringLiteral("three"));
    s->outputController().close();
    s->emitOutput(QStringLiteral("after close"));
    EXPECT_EQ(early, (QStringList{"one", "two", "three"}));
    EXPECT_EQ(late, QStringList{"two"});
    EXPECT_EQ(earlyDone, 1);
    int doneLater = 0;
    Subscription third = s->output().listen([](const QString &) {}, [&] { ++doneLater; });
    EXPECT_EQ(doneLater, 1);
}

TEST(SSHSession, ClosedByUserIsOneWay) {
    auto s = makeSession();
    s->markClosedByUser();
    s->markClosedByUser();
    EXPECT_TRUE(s->closedByUser());
}

TEST(SSHSession, LocalMeansAnOwnMachineConnection) {
    struct Case {
        QString id;
        ConnectionProtocol protocol;
        bool local;
    };
    const std::vector<Case> cases = {
        {"abc", ConnectionProtocol::ssh, false},
        {"abc", ConnectionProtocol::telnet, false},
        {"abc", ConnectionProtocol::local, true},
        {"local-windows", ConnectionProtocol::ssh, true},
        {"local-mac", ConnectionProtocol::ssh, true},
    };
    for (const Case &c : cases) {
        SSHConnection connection;
        connection.id = c.id;
        connection.protocol = c.protocol;
        EXPECT_EQ(makeSession(connection)->isLocal(), c.local) << c.id.toStdString();
    }
}

TEST(SSHSession, ObservablesTellTheirListenersOfChanges) {
    auto s = makeSession();
    std::vector<std::optional<QString>> seen;
    Subscription sub = s->workingDirectory.subscribe([&](const std::optional<QString> &v) { seen.push_back(v); });
    s->workingDirectory.set(QStringLiteral("/tmp"));
    s->workingDirectory.set(QStringLiteral("/tmp"));
    s->workingDirectory.set(std::nullopt);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], QStringLiteral("/tmp"));
    EXPECT_EQ(seen[1], std::nullopt);

    std::vector<std::optional<TmuxProbeResult>> probes;
    Subscription probeSub = s->tmuxProbe.subscribe([&](const auto &v) { probes.push_back(v); });
    s->tmuxProbe.set(TmuxProbeResult{false, TmuxInstallFamily::debian});
    s->tmuxProbe.set(TmuxProbeResult{false, TmuxInstallFamily::debian});
    EXPECT_EQ(probes.size(), 1u);
}

}  // namespace
}  // namespace qo
