// The terminal status texts: English until a language is handed over, then the texts of that
// catalogue; lines already written keep the language of their time.

#include "services/session/terminal_messages.h"

#include "l10n/catalogue.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

namespace qo {
namespace {

// A stand-in language whose every text shows its placeholders, so a line tells which catalogue
// wrote it without needing a translation in the build.
class MarkedLocalizations : public AppLocalizations {
public:
    MarkedLocalizations() : AppLocalizations("xx", table(), false) {}

private:
    static const QString *table() {
        static const std::vector<QString> kTexts(l10n::kTableSize, QStringLiteral("xx {0}|{1}|{2}"));
        return kTexts.data();
    }
};

// How the session engine frames a status line in the terminal.
QString statusLine(const QString &text) { return QStringLiteral("\r\n[") + text + QStringLiteral("]\r\n"); }

TEST(TerminalMessages, StartsWithTheEnglishTexts) {
    const TerminalMessages m;
    EXPECT_EQ(m.connectionClosed, QStringLiteral("Connection closed"));
    EXPECT_EQ(m.connectionError(QStringLiteral("EOF")), QStringLiteral("Error: EOF"));
    EXPECT_EQ(m.connectionLostKeepalive, QStringLiteral("Connection lost (keepalive timeout)"));
    EXPECT_EQ(m.connectionFailed(std::runtime_error("Connection refused")), QStringLiteral("Connection failed: Connection refused"));
    EXPECT_EQ(m.connectionFailed(QString()), QStringLiteral("Connection failed: "));
    EXPECT_EQ(m.autoReconnectGaveUp, QStringLiteral("Auto-reconnect gave up — tap Reconnect to retry."));
    EXPECT_EQ(m.reconnecting(2, 1, 5), QStringLiteral("Reconnecting in 2s… (attempt 1/5)"));
    EXPECT_EQ(m.localMacKeyUnavailable,
              QStringLiteral("The sign-in key for this Mac is not available. Open Local terminal again to sign in with your "
                             "password."));
    EXPECT_EQ(m.localMacSystemKeyMismatch,
              QStringLiteral("If this Mac's SSH server uses host keys outside /etc/ssh (for example, OpenSSH from Homebrew), "
                             "use \"Remove access to /etc/ssh\" in Settings → Local terminal and try again."));
    EXPECT_EQ(m.localMacPinnedKeyMismatch,
              QStringLiteral("If you regenerated this Mac's SSH host keys on purpose, use \"Forget this Mac's credentials\" in "
                             "Settings → Local terminal and try again."));
}

TEST(TerminalMessages, ReconnectLinesCarryWaitAttemptAndLimit) {
    const TerminalMessages m = TerminalMessages::from(*lookupAppLocalizations(QStringLiteral("en")));
    const int waits[] = {2, 4, 8, 15, 30};
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_EQ(m.reconnecting(waits[attempt - 1], attempt, 5),
                  QStringLiteral("Reconnecting in %1s… (attempt %2/5)").arg(waits[attempt - 1]).arg(attempt));
    }
    EXPECT_EQ(m.reconnecting(4, 2, 2), QStringLiteral("Reconnecting in 4s… (attempt 2/2)"));
}

TEST(TerminalMessages, AChangeOfLanguageReachesTheNextLineOnly) {
    TerminalMessages held;  // what the SSH service holds: English until the first handover
    QStringList terminal;
    terminal << statusLine(held.reconnecting(2, 1, 5));
    const TerminalMessages before = held;

    held = TerminalMessages::from(MarkedLocalizations());
    terminal << statusLine(held.reconnecting(4, 2, 5)) << statusLine(held.connectionFailed(QStringLiteral("EHOSTUNREACH")))
             << statusLine(held.connectionClosed);

    EXPECT_EQ(terminal, QStringList({QStringLiteral("\r\n[Reconnecting in 2s… (attempt 1/5)]\r\n"),
                                     QStringLiteral("\r\n[xx 4|2|5]\r\n"), QStringLiteral("\r\n[xx EHOSTUNREACH|{1}|{2}]\r\n"),
                                     QStringLiteral("\r\n[xx {0}|{1}|{2}]\r\n")}));
    // A record taken before the change still speaks its own language.
    EXPECT_EQ(before.connectionError(QStringLiteral("x")), QStringLiteral("Error: x"));
}

TEST(TerminalMessages, TakesTheLocalMacHintsFromTheSameCatalogue) {
    if (!supportedLocales().contains(QStringLiteral("ja"))) GTEST_SKIP() << "ja.json is not in the build yet";
    const auto ja = lookupAppLocalizations(QStringLiteral("ja"));
    const TerminalMessages m = TerminalMessages::from(*ja);
    EXPECT_EQ(m.localMacSystemKeyMismatch,
              QStringLiteral("このMacのSSHサーバーが/etc/ssh以外のホスト鍵を使っている場合（例：HomebrewのOpenSSH）は、設定 → ") +
                  ja->localTerminalTitle() + QStringLiteral("で「") + ja->localTerminalRevokeHostKeysAccess() +
                  QStringLiteral("」を使ってから、もう一度お試しください。"));
    EXPECT_EQ(m.localMacPinnedKeyMismatch,
              QStringLiteral("このMacのSSHホスト鍵を意図的に再生成した場合は、設定 → ") + ja->localTerminalTitle() +
                  QStringLiteral("で「") + ja->localTerminalForget() + QStringLiteral("」を使ってから、もう一度お試しください。"));
}

}  // namespace
}  // namespace qo
