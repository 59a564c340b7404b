#include "platform/secrets/secret_keys.h"

namespace qo {

QString SecretKeys::connectionPassword(const QString &id) {
    return QStringLiteral("conn:") + id + QStringLiteral(":password");
}

QString SecretKeys::connectionProxyPassword(const QString &id) {
    return QStringLiteral("conn:") + id + QStringLiteral(":proxyPassword");
}

QString SecretKeys::connectionWgPrivateKey(const QString &id) {
    return QStringLiteral("conn:") + id + QStringLiteral(":wgPrivateKey");
}

QString SecretKeys::connectionWgPresharedKey(const QString &id) {
    return QStringLiteral("conn:") + id + QStringLiteral(":wgPresharedKey");
}

QString SecretKeys::keyPrivate(const QString &id) { return QStringLiteral("key:") + id + QStringLiteral(":private"); }

QString SecretKeys::wgProfilePrivate(const QString &id) {
    return QStringLiteral("wg:") + id + QStringLiteral(":private");
}

QString SecretKeys::wgProfilePreshared(const QString &id) {
    return QStringLiteral("wg:") + id + QStringLiteral(":preshared");
}

QString SecretKeys::dbPassword(const QString &serverKey, const QString &kind) {
    return QStringLiteral("db:") + serverKey + QLatin1Char(':') + kind;
}

}  // namespace qo
