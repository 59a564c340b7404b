// Channels we close before the server has ended them: the server's late exit status and close for
// them must find nothing of ours (the connection goes on and stays usable).

#include "platform/ssh/ssh_client.h"

#include "support/run_task.h"
#include "support/ssh_login.h"
#include "support/sshd_fixture.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::runTask;

TEST(SshChannelCloseTest, ChannelsClosedBeforeTheServerEndsThemLeaveNothingBehind) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    auto client = test::loginWithKey(sshd);
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<SshChannel> sftp = runTask(client->openSubsystem(QStringLiteral("sftp")));
        sftp->close();
        std::unique_ptr<SshChannel> exec = runTask(client->openExec(QStringLiteral("sleep 0.1; exit 3")));
        exec.reset();
    }
    // The server's answers for those channels arrive while this command runs.
    const SshExecResult r = runTask(client->exec(QStringLiteral("sleep 0.5; echo still here")));
    EXPECT_EQ(r.out, "still here\n");
    EXPECT_EQ(r.exitStatus, 0);
}

}  // namespace
}  // namespace qo
