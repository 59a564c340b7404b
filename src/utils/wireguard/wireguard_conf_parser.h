#pragma once

#include "models/records/wireguard_profile.h"

#include <QString>

#include <stdexcept>

namespace qo {

// What a WireGuard .conf file gives the profile manager: the profile as the transport uses it and the
// interface's private key (Base64 as written in the file). The key is a secret: never log or show it.
struct WireGuardConfImport {
    WireGuardProfile profile;
    QString privateKey;
};

// A .conf file that cannot become a profile. `message()` is the developer text; the manager shows its
// own translated text instead.
class WireGuardConfException : public std::runtime_error {
public:
    explicit WireGuardConfException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }
    QString toString() const { return QStringLiteral("WireGuardConfException: ") + m_message; }

private:
    QString m_message;
};

// Reads the INI-like .conf format of the WireGuard tools ([Interface] and [Peer]) and keeps only what our
// WireGuard transport uses; every other setting is ignored. Keys and section names are matched without
// regard to case; "#" and ";" start a comment anywhere in a line; with several [Peer] sections the last
// value of each key wins. A pure function of its input.
class WireGuardConfParser {
public:
    static WireGuardConfImport parse(const QString &text);
};

}  // namespace qo
