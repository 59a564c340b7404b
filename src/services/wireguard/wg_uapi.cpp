#include "services/wireguard/wg_uapi.h"

#include "services/wireguard/wg_bindings.h"

#include <QByteArray>

namespace qo {

namespace {

// "10.0.0.2/32" -> "10.0.0.2": the shim takes bare addresses.
QString withoutPrefixLength(const QString &entry) {
    const QString trimmed = entry.trimmed();
    const qsizetype slash = trimmed.indexOf(QLatin1Char('/'));
    return (slash < 0 ? trimmed : trimmed.left(slash)).trimmed();
}

}  // namespace

QString wgBase64KeyToHex(const QString &base64Key) {
    const QByteArray text = base64Key.trimmed().toLatin1();
    auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        decoded = QByteArray::fromBase64Encoding(
            text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    }
    if (!decoded) {
        throw WireGuardError(QStringLiteral("Invalid argument (base64Key): no es Base64 válido"));
    }
    if (decoded.decoded.size() != 32) {
        throw WireGuardError(QStringLiteral("Invalid argument (base64Key.length): una clave WireGuard son 32 bytes: %1")
                                 .arg(decoded.decoded.size()));
    }
    return QString::fromLatin1(decoded.decoded.toHex());
}

QString buildWireGuardUapi(const WireGuardProfile &profile, const QString &privateKeyBase64) {
    QString text;
    auto line = [&text](const char *key, const QString &value) {
        text += QLatin1String(key) + QLatin1Char('=') + value + QLatin1Char('\n');
    };
    line("private_key", wgBase64KeyToHex(privateKeyBase64));
    line("public_key", wgBase64KeyToHex(profile.peerPublicKey));
    if (profile.presharedKey && !profile.presharedKey->trimmed().isEmpty()) {
        line("preshared_key", wgBase64KeyToHex(*profile.presharedKey));
    }
    if (!profile.endpoint.trimmed().isEmpty()) line("endpoint", profile.endpoint.trimmed());
    for (const QString &entry : profile.allowedIPs) {
        if (!entry.trimmed().isEmpty()) line("allowed_ip", entry.trimmed());
    }
    if (profile.keepalive && *profile.keepalive > 0) {
        line("persistent_keepalive_interval", QString::number(*profile.keepalive));
    }
    for (const QString &entry : profile.address) {
        const QString address = withoutPrefixLength(entry);
        if (!address.isEmpty()) line("local_ip", address);
    }
    for (const QString &entry : profile.dns) {
        const QString server = withoutPrefixLength(entry);
        if (!server.isEmpty()) line("dns", server);
    }
    line("mtu", QString::number(profile.mtu.value_or(1420)));
    line("log_level", QStringLiteral("error"));
    return text;
}

}  // namespace qo
