#pragma once

// The record of a duplicated connection: what is copied from the original and what starts afresh.
// Saving it (with the passwords read from the secret store when the original holds none in memory)
// is the caller's part.

#include "models/records/ssh_connection.h"

#include <QString>

#include <optional>

namespace qo {

// A new connection `id` named `name` with the original's host, port, user name, protocol, password,
// key reference and use-key flag, keep-alive, group, auto command, jump host, Wi-Fi trigger, HTTP
// proxy (host, port, user, password) and colour. Never used, not in the fleet; the tmux options,
// the journal flag and any WireGuard profile are left at the record's defaults. `password` and
// `proxyPassword`, when given, stand in for what the original holds in memory.
SSHConnection duplicateConnectionRecord(const SSHConnection &original, const QString &id, const QString &name,
                                        std::optional<QString> password = std::nullopt,
                                        std::optional<QString> proxyPassword = std::nullopt);

}  // namespace qo
