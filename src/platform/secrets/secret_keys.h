#pragma once

#include <QString>

namespace qo {

// The names of the secret-store entries. Every writer, reader and deleter of one secret builds its
// name here, so that they never drift apart. Ids are inserted unchanged and names are never parsed
// back, so an id holding a colon is harmless.
class SecretKeys {
public:
    static QString connectionPassword(const QString &id);
    static QString connectionProxyPassword(const QString &id);
    // The private key of a connection's inline WireGuard profile (older data only).
    static QString connectionWgPrivateKey(const QString &id);
    // The preshared key of a connection's inline WireGuard profile (older data).
    static QString connectionWgPresharedKey(const QString &id);
    static QString keyPrivate(const QString &id);
    static QString wgProfilePrivate(const QString &id);
    static QString wgProfilePreshared(const QString &id);
    // kind is the database engine kind's name: sqlite, mysql or postgres.
    static QString dbPassword(const QString &serverKey, const QString &kind);
};

}  // namespace qo
