#include "services/session/terminal_messages.h"

#include "l10n/app_localizations.h"

namespace qo {

TerminalMessages::TerminalMessages() : TerminalMessages(from(AppLocalizationsEn())) {}

TerminalMessages TerminalMessages::from(const AppLocalizations &localizations) {
    // A copy of the catalogue is only its language and a pointer to its texts.
    const AppLocalizations l = localizations;
    TerminalMessages m{Unfilled{}};
    m.connectionClosed = l.terminalStatusConnectionClosed();
    m.connectionError = [l](const TextForm &error) { return l.terminalStatusConnectionError(error); };
    m.connectionLostKeepalive = l.terminalStatusConnectionLostKeepalive();
    m.connectionFailed = [l](const TextForm &failure) { return l.terminalStatusConnectionFailed(failure); };
    m.autoReconnectGaveUp = l.terminalStatusAutoReconnectGaveUp();
    m.reconnecting = [l](int seconds, int attempt, int maximum) {
        return l.terminalStatusReconnecting(seconds, attempt, maximum);
    };
    m.localMacKeyUnavailable = l.terminalStatusLocalMacKeyUnavailable();
    m.localMacSystemKeyMismatch =
        l.terminalStatusLocalMacSystemKeyMismatch(l.localTerminalRevokeHostKeysAccess(), l.localTerminalTitle());
    m.localMacPinnedKeyMismatch =
        l.terminalStatusLocalMacPinnedKeyMismatch(l.localTerminalForget(), l.localTerminalTitle());
    return m;
}

QString framedStatusLine(const QString &text) { return QStringLiteral("\r\n[") + text + QStringLiteral("]\r\n"); }

}  // namespace qo
