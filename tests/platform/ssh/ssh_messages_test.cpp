// What the SSH layer says when a negotiation fails, and how the server's own texts reach a terminal.

#include "platform/ssh/ssh_messages.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(SshMessagesTest, AFailedNegotiationNamesWhatTheServerOffers) {
    const struct {
        const char *library;
        const char *text;
    } cases[] = {
        {"kex error : no match for method kex algos: server [sntrup761x25519-sha512@openssh.com,kex-strict-s-v00@openssh.com], "
         "client [curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,diffie-hellman-group18-sha512,ext-info-c]",
         "The server offers only key exchange sntrup761x25519-sha512@openssh.com, which this client does not support"},
        {"kex error : no match for method server host key algo: server [sk-ssh-ed25519@openssh.com], client "
         "[ssh-ed25519,ecdsa-sha2-nistp521,rsa-sha2-512]",
         "The server offers only host key type sk-ssh-ed25519@openssh.com, which this client does not support"},
        {"kex error : no match for method encryption client->server: server [aes128-cbc,3des-cbc], client "
         "[chacha20-poly1305@openssh.com,aes256-gcm@openssh.com]",
         "The server offers only ciphers aes128-cbc, 3des-cbc, which this client does not support"},
        {"kex error : no match for method mac algo client->server: server [umac-128-etm@openssh.com], client "
         "[hmac-sha2-256-etm@openssh.com,hmac-sha2-512]",
         "The server offers only MAC umac-128-etm@openssh.com, which this client does not support"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(negotiationFailureText(QString::fromLatin1(c.library)), QString::fromLatin1(c.text)) << c.library;
    }
    EXPECT_EQ(negotiationFailureText(QStringLiteral("Connection refused")), std::nullopt);
}

TEST(SshMessagesTest, TheServersReasonForHangingUpIsFoundAndWorded) {
    EXPECT_EQ(serverDisconnectReason(QStringLiteral("Received SSH_MSG_DISCONNECT: 2:Too many authentication failures")),
              QStringLiteral("Too many authentication failures"));
    EXPECT_EQ(serverDisconnectReason(QStringLiteral("Socket error: disconnected")), std::nullopt);
    EXPECT_EQ(loginEndedByServerText(QStringLiteral("Too many authentication failures")),
              QStringLiteral("Login failed: Too many authentication failures"));
}

TEST(SshMessagesTest, ABannerReachesTheTerminalWithLineEndsAndWithoutControlCharacters) {
    EXPECT_EQ(bannerForTerminal(QStringLiteral("Authorized use only.\nLogged.")),
              QStringLiteral("Authorized use only.\r\nLogged.\r\n"));
    EXPECT_EQ(bannerForTerminal(QStringLiteral("a\r\n\x1b]0;pwned\x07\tb\x1b[2J\n")), QStringLiteral("a\r\n]0;pwned\tb[2J\r\n"));
    EXPECT_EQ(bannerForTerminal(QString()), QString());
}

}  // namespace
}  // namespace qo
