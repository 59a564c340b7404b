#pragma once

#include "models/records/wireguard_profile.h"

#include <QString>

namespace qo {

// The shim's configuration text: UAPI lines "key=value\n" for the interface and its one peer, plus
// the shim's own local_ip, dns, mtu and log_level. Throws WireGuardError for a key that is not
// Base64 of 32 bytes, before anything else happens.
// The interface's private key is not in the profile: it comes from the secret store.
QString buildWireGuardUapi(const WireGuardProfile &profile, const QString &privateKeyBase64);

// A WireGuard key in Base64 as 64 lowercase hex digits.
QString wgBase64KeyToHex(const QString &base64Key);

}  // namespace qo
