// The fixtures the SSH session tests stand on: a relay whose link can go silent, and a test user with
// another login shell and the stand-in agent tool on its PATH.

#include "support/frozen_link_relay.h"
#include "support/qt_print.h"
#include "support/remote_user_setup.h"
#include "support/run_task.h"
#include "support/sshd_fixture.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

namespace qo {
namespace {

using test::waitUntil;

TEST(SessionFixturesTest, AFrozenRelayHoldsBytesUntilThawed) {
    test::SshdFixture sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    test::FrozenLinkRelay relay(sshd.port());
    ASSERT_NE(relay.port(), 0);

    QTcpSocket live;
    live.connectToHost(QStringLiteral("127.0.0.1"), relay.port());
    ASSERT_TRUE(waitUntil([&] { return live.bytesAvailable() > 0; }));
    EXPECT_TRUE(live.readAll().startsWith("SSH-2.0-"));

    relay.freeze();
    QTcpSocket held;
    held.connectToHost(QStringLiteral("127.0.0.1"), relay.port());
    ASSERT_TRUE(waitUntil([&] { return relay.accepted() == 2; }));
    EXPECT_FALSE(waitUntil([&] { return held.bytesAvailable() > 0; }, std::chrono::milliseconds(1500)))
        << "the server's banner must not pass a frozen relay";
    EXPECT_EQ(held.state(), QAbstractSocket::ConnectedState);

    relay.thaw();
    ASSERT_TRUE(waitUntil([&] { return held.bytesAvailable() > 0; }));
    EXPECT_TRUE(held.readAll().startsWith("SSH-2.0-"));
}

TEST(SessionFixturesTest, TheTestUserGetsZshAndFindsTheKelpoStandIn) {
    test::SshdFixture::Options options;
    options.extraConfig = test::userEnvironmentConfig();
    test::SshdFixture sshd(options);
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    if (sshd.password().isEmpty()) GTEST_SKIP() << "needs root for a user of its own";
    ASSERT_TRUE(test::installKelpoStandIn(sshd));
    ASSERT_TRUE(test::setLoginShell(sshd, QStringLiteral("/usr/bin/zsh")));
    const auto r = sshd.runAsUser(QStringLiteral("echo $ZSH_NAME; command -v kelpo; kelpo probe 1"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("zsh\n") + sshd.homeDir() +
                                            QStringLiteral("/bin/kelpo\nkelpo stand-in probe 1\n"));
}

}  // namespace
}  // namespace qo
