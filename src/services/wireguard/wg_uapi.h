#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qo {

// The fields of a saved WireGuard profile that the shim's configuration text is made of. The
// interface's private key is not among them: it lives in the secret store.
struct WgUapiProfile {
    QString endpoint;
    QString peerPublicKey;
    QStringList allowedIPs;
    QStringList address;
    QStringList dns;
    std::optional<int> keepalive;
    std::optional<QString> presharedKey;
    std::optional<int> mtu;
};

// The shim's configuration text: UAPI lines "key=value\n" for the interface and its one peer, plus
// the shim's own local_ip, dns, mtu and log_level. Throws WireGuardError for a key that is not
// Base64 of 32 bytes, before anything else happens.
QString buildWireGuardUapi(const WgUapiProfile &profile, const QString &privateKeyBase64);

// A WireGuard key in Base64 as 64 lowercase hex digits.
QString wgBase64KeyToHex(const QString &base64Key);

}  // namespace qo
