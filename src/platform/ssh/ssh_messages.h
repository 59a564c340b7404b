#pragma once

// Texts of the SSH layer that people act on, made from what the library or the server said: a failed
// algorithm negotiation names what the server offers instead of dumping both lists, and the server's
// own texts (its pre-login banner, its reason for hanging up) are made safe to show in a terminal.

#include <QString>

#include <optional>

namespace qo {

// "The server offers only key exchange sntrup761x25519-sha512@openssh.com, which this client does not
// support" from libssh's "kex error : no match for method kex algos: server [...], client [...]";
// none for any other text.
std::optional<QString> negotiationFailureText(const QString &libraryText);

// The server's pre-login banner as terminal text: line ends become CR LF, and control characters
// (escape sequences included) are dropped, so the banner cannot drive the terminal.
QString bannerForTerminal(const QString &banner);

// The reason of the server's SSH_MSG_DISCONNECT from libssh's "Received SSH_MSG_DISCONNECT: 2:Too many
// authentication failures"; none when the text is not about one.
std::optional<QString> serverDisconnectReason(const QString &libraryText);

// The failure of a login the server cut off with a reason ("Too many authentication failures").
QString loginEndedByServerText(const QString &reason);

}  // namespace qo
