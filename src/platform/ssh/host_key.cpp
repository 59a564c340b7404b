#include "platform/ssh/ssh_types.h"

#include <QCryptographicHash>
#include <QStringList>

namespace qo {

QString sshMd5Fingerprint(const QByteArray &blob) {
    return sshMd5DigestText(QCryptographicHash::hash(blob, QCryptographicHash::Md5));
}

QString sshMd5DigestText(const QByteArray &digest) {
    QStringList pairs;
    pairs.reserve(digest.size());
    for (char byte : digest) pairs << QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
    return QStringLiteral("MD5:") + pairs.join(QLatin1Char(':'));
}

QString sshSha256Fingerprint(const QByteArray &blob) {
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

}  // namespace qo
