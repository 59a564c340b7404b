#include "utils/wireguard/wireguard_conf_parser.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

namespace qo {

namespace {

using Section = QHash<QString, QString>;

// Strict, padded RFC 4648 Base64: whole groups of four, the standard alphabet, "=" only at the end.
bool isPaddedBase64(const QString &text) {
    if (text.isEmpty() || text.size() % 4 != 0) return false;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'=') {
            ++padding;
            continue;
        }
        if (padding > 0) return false;
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                              c == u'+' || c == u'/';
        if (!alphabet) return false;
    }
    return padding <= 2;
}

QString requireKey32(const QString &value, const QString &name) {
    const QString trimmed = value.trimmed();
    if (!isPaddedBase64(trimmed)) throw WireGuardConfException(name + QStringLiteral(" no es base64 válido."));
    const auto decoded =
        QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw WireGuardConfException(name + QStringLiteral(" no es base64 válido."));
    if (decoded.decoded.size() != 32) {
        throw WireGuardConfException(name + QStringLiteral(" no tiene 32 bytes (tiene ") +
                                     QString::number(decoded.decoded.size()) + QStringLiteral(")."));
    }
    return value;
}

QString required(const Section &section, const QString &key, const QString &missingMessage) {
    const QString value = section.value(key);
    if (value.isEmpty()) throw WireGuardConfException(missingMessage);
    return value;
}

QStringList listValue(const Section &section, const QString &key) {
    QStringList items;
    const auto it = section.constFind(key);
    if (it == section.constEnd()) return items;
    for (const QString &piece : it->split(u',')) {
        const QString item = piece.trimmed();
        if (!item.isEmpty()) items.append(item);
    }
    return items;
}

std::optional<qint64> integerValue(const Section &section, const QString &key) {
    const QString value = section.value(key).trimmed();
    if (value.isEmpty()) return std::nullopt;
    for (const QChar c : value) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return number;
}

}  // namespace

WireGuardConfImport WireGuardConfParser::parse(const QString &text) {
    if (text.trimmed().isEmpty()) throw WireGuardConfException(QStringLiteral("El fichero .conf está vacío."));

    Section interfaceKeys;
    Section peerKeys;
    QString current;
    // Editors on some systems start the file with a byte-order mark; it is not part of the first line.
    const QString body = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    for (QString line : body.split(u'\n')) {
        const qsizetype hash = line.indexOf(u'#');
        const qsizetype semicolon = line.indexOf(u';');
        qsizetype cut = -1;
        if (hash >= 0 && semicolon >= 0) cut = std::min(hash, semicolon);
        else cut = hash >= 0 ? hash : semicolon;
        if (cut >= 0) line.truncate(cut);
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) continue;
        const QString key = line.left(equals).trimmed().toLower();
        if (key.isEmpty()) continue;
        const QString value = line.mid(equals + 1).trimmed();
        if (current == u"interface") interfaceKeys.insert(key, value);
        else if (current == u"peer") peerKeys.insert(key, value);
    }

    WireGuardConfImport result;
    result.privateKey = requireKey32(
        required(interfaceKeys, QStringLiteral("privatekey"), QStringLiteral("Falta PrivateKey en la sección [Interface].")),
        QStringLiteral("PrivateKey"));
    WireGuardProfile &profile = result.profile;
    profile.peerPublicKey = requireKey32(
        required(peerKeys, QStringLiteral("publickey"), QStringLiteral("Falta PublicKey en la sección [Peer].")),
        QStringLiteral("PublicKey"));
    profile.endpoint =
        required(peerKeys, QStringLiteral("endpoint"), QStringLiteral("Falta Endpoint en la sección [Peer]."));
    const QString preshared = peerKeys.value(QStringLiteral("presharedkey")).trimmed();
    if (!preshared.isEmpty()) profile.presharedKey = requireKey32(preshared, QStringLiteral("PresharedKey"));
    profile.allowedIPs = listValue(peerKeys, QStringLiteral("allowedips"));
    profile.address = listValue(interfaceKeys, QStringLiteral("address"));
    profile.dns = listValue(interfaceKeys, QStringLiteral("dns"));
    profile.keepalive = integerValue(peerKeys, QStringLiteral("persistentkeepalive"));
    profile.mtu = integerValue(interfaceKeys, QStringLiteral("mtu"));
    return result;
}

}  // namespace qo
