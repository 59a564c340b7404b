// What a duplicated connection takes over from its original and what starts afresh.
#include "utils/connection_duplicate.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

SSHConnection original() {
    SSHConnection c;
    c.id = QStringLiteral("orig");
    c.name = QStringLiteral("web");
    c.host = QStringLiteral("web.example.com");
    c.port = 2222;
    c.username = QStringLiteral("deploy");
    c.protocol = ConnectionProtocol::telnet;
    c.privateKeyId = QStringLiteral("key-1");
    c.useKey = true;
    c.keepAliveInterval = 45;
    c.lastUsed = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000, true);
    c.autoCommand = QStringLiteral("htop");
    c.proxyJumpId = QStringLiteral("bastion");
    c.triggerWifiSsid = QStringLiteral("office");
    c.httpProxyHost = QStringLiteral("proxy");
    c.httpProxyPort = 3128;
    c.httpProxyUser = QStringLiteral("pu");
    c.colorValue = 0xFF112233;
    c.inFleet = true;
    c.tmuxAutoAttach = true;
    c.journalCommands = true;
    c.tmuxSessionName = QStringLiteral("main");
    c.group = QStringLiteral("prod");
    c.wireguardProfileId = QStringLiteral("wg-1");
    c.wireguardProfile = WireGuardProfile{};
    return c;
}

TEST(ConnectionDuplicateTest, CopiesTheWayInButNotTheHistoryFleetTmuxJournalOrWireGuard) {
    const SSHConnection copy =
        duplicateConnectionRecord(original(), QStringLiteral("new-id"), QStringLiteral("web (copy)"),
                                  QStringLiteral("secret"), QStringLiteral("proxy-secret"));
    SSHConnection expected;
    expected.id = QStringLiteral("new-id");
    expected.name = QStringLiteral("web (copy)");
    expected.host = QStringLiteral("web.example.com");
    expected.port = 2222;
    expected.username = QStringLiteral("deploy");
    expected.protocol = ConnectionProtocol::telnet;
    expected.password = QStringLiteral("secret");
    expected.privateKeyId = QStringLiteral("key-1");
    expected.useKey = true;
    expected.keepAliveInterval = 45;
    expected.autoCommand = QStringLiteral("htop");
    expected.proxyJumpId = QStringLiteral("bastion");
    expected.triggerWifiSsid = QStringLiteral("office");
    expected.httpProxyHost = QStringLiteral("proxy");
    expected.httpProxyPort = 3128;
    expected.httpProxyUser = QStringLiteral("pu");
    expected.httpProxyPassword = QStringLiteral("proxy-secret");
    expected.colorValue = 0xFF112233;
    expected.group = QStringLiteral("prod");
    EXPECT_EQ(copy, expected);
}

TEST(ConnectionDuplicateTest, PasswordsHeldInMemoryWinOverTheStoredOnes) {
    SSHConnection withSecrets = original();
    withSecrets.password = QStringLiteral("in-memory");
    withSecrets.httpProxyPassword = QStringLiteral("proxy-in-memory");
    const SSHConnection copy = duplicateConnectionRecord(withSecrets, QStringLiteral("x"), QStringLiteral("y"),
                                                         QStringLiteral("stored"), QStringLiteral("stored-proxy"));
    EXPECT_EQ(copy.password, QStringLiteral("in-memory"));
    EXPECT_EQ(copy.httpProxyPassword, QStringLiteral("proxy-in-memory"));
    const SSHConnection none = duplicateConnectionRecord(original(), QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_EQ(none.password, std::nullopt);
    EXPECT_EQ(none.httpProxyPassword, std::nullopt);
}

}  // namespace
}  // namespace qo
