// Our own SSH layer's failures, as a watched host meets them, land in their classes: a closed port,
// a name that does not resolve, a listener that never answers, a wrong password, an unknown and a
// changed host key.

#include "services/monitor/fleet_errors.h"

#include "../session/ssh_service_harness.h"

#include "platform/ssh/ssh_client.h"

#include "support/net_util.h"
#include "support/ssh_login.h"
#include "support/stalled_listener.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;
using K = FleetErrorKind;

class FleetErrorsSshdTest : public test::SshServiceTest {
protected:
    void SetUp() override {
        test::SshServiceTest::SetUp();
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    }

    // Connects as the fleet does (no shell, no prompts) and classifies what the session was left with.
    FleetErrorInfo watch(SSHConnection c, std::optional<SSHKeyPair> key = std::nullopt) {
        auto session = newSession(c);
        SSHService::ConnectOptions background;
        background.interactive = false;
        connect(session, background, std::move(key));
        EXPECT_EQ(session->state, SessionState::error) << c.host.toStdString();
        lastText = session->error.value_or(QString());
        return classifyFleetError(session->error, c.host, c.port,
                                  FailureFacts{session->errorKind, session->hostKeyRefusal});
    }

    test::SshdFixture sshd;
    QString lastText;
};

TEST_F(FleetErrorsSshdTest, NetworkFailuresOfOurSshLayer) {
    SSHConnection closed = connectionTo(sshd, test::freeTcpPort());
    EXPECT_EQ(watch(closed).kind, K::unreachable) << lastText.toStdString();

    SSHConnection nowhere = connectionTo(sshd);
    nowhere.host = QStringLiteral("nosuch.invalid");
    const FleetErrorInfo unresolved = watch(nowhere);
    EXPECT_EQ(unresolved.kind, K::unresolvedName) << lastText.toStdString();
    EXPECT_EQ(unresolved.host, QStringLiteral("nosuch.invalid"));

    // A listener that never answers, with the client's own connect time-out.
    test::StalledListener stalled;
    ASSERT_TRUE(stalled.isValid());
    SshClient client;
    SshConnectOptions options = test::sshOptionsFor(sshd, stalled.port());
    options.connectTimeout = std::chrono::milliseconds(500);
    std::exception_ptr failure;
    try {
        runTask(client.connect(options, test::acceptAnyHostKey()));
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(classifyFleetError(failureTextOf(failure), sshd.host(), stalled.port(), failureFactsOf(failure)).kind,
              K::timedOut)
        << failureTextOf(failure).toStdString();
}

TEST_F(FleetErrorsSshdTest, AWrongPasswordIsAnAuthenticationFailure) {
    if (sshd.password().isEmpty()) GTEST_SKIP() << "no password user without root";
    trustServerKey(sshd);
    SSHConnection c = connectionTo(sshd);
    c.password = QStringLiteral("wrong-") + sshd.password();
    EXPECT_EQ(watch(c).kind, K::authFailed) << lastText.toStdString();
}

TEST_F(FleetErrorsSshdTest, UnknownAndChangedHostKeys) {
    SSHConnection c = connectionTo(sshd);
    c.useKey = true;
    EXPECT_EQ(watch(c, keyPair(sshd.clientPrivateKey())).kind, K::hostKeyUnknown) << lastText.toStdString();
    trustServerKey(sshd);
    sshd.replaceHostKey();
    ASSERT_TRUE(sshd.isRunning());
    EXPECT_EQ(watch(c, keyPair(sshd.clientPrivateKey())).kind, K::hostKeyMismatch) << lastText.toStdString();
}

}  // namespace
}  // namespace qo
