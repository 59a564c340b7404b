#pragma once

#include <QString>

namespace qo {

// What the install command reported.
enum class AuthorizedKeyInstallOutcome { installed, alreadyPresent, failed };

// The marker words the install command prints.
inline constexpr char kKeyAddedMarker[] = "__QUILLORBIT_KEY_ADDED__";
inline constexpr char kKeyAlreadyMarker[] = "__QUILLORBIT_KEY_ALREADY__";

// One command line for a remote POSIX shell that adds the public key line (trimmed) to
// ~/.ssh/authorized_keys unless a line of the same key type and key data is already there (the
// comment does not count). It creates ~/.ssh (mode 700)
// and the file (mode 600) when needed, prints the ADDED marker after a successful append and the
// ALREADY marker when the line was found; neither when a step fails. A file whose last line lacks
// its line feed gets one before the key, so the two never run together into one broken line.
// Running it twice is harmless.
QString buildInstallAuthorizedKeyCommand(const QString &publicKeyLine);

// installed when the output holds the ADDED marker, else alreadyPresent for the ALREADY marker,
// else failed.
AuthorizedKeyInstallOutcome parseAuthorizedKeyInstallOutcome(const QString &output);

// True when the text (trimmed) is one OpenSSH public key line of a known type with a standard
// Base64 key.
bool isLikelySshPublicKeyLine(const QString &text);

}  // namespace qo
