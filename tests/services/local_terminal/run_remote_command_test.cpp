#include "services/local_terminal/local_terminal_launcher.h"

#include "platform/terminal/session_terminal.h"
#include "services/session/ssh_session.h"
#include "support/ssh_login.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

std::shared_ptr<SSHSession> sessionFor(std::shared_ptr<SshClient> client) {
    auto session =
        std::make_shared<SSHSession>(SSHConnection(), QStringLiteral("s"), std::make_shared<SessionTerminal>(64));
    session->client = std::move(client);
    return session;
}

TEST(RunRemoteCommandTest, RunsOverTheSessionsClientToTheEnd) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    auto session = sessionFor(test::loginWithKey(sshd));
    const SshExecResult result = test::runTask(runRemoteCommand(session, QStringLiteral("printf 'a b'; exit 3")));
    EXPECT_EQ(result.out, "a b");
    EXPECT_EQ(result.exitStatus, 3);
}

TEST(RunRemoteCommandTest, FailsWithoutAClient) {
    try {
        test::runTask(runRemoteCommand(sessionFor(nullptr), QStringLiteral("true")));
        ADD_FAILURE() << "ran without a client";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "No SSH client");
    }
}

}  // namespace
}  // namespace qo
