#include "services/keys/ssh_key_utils.h"

#include "platform/ssh/ssh_private_key.h"
#include "platform/ssh/ssh_types.h"

#include <QtEndian>

namespace qo {

namespace {

const QString kOpenSshBegin = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----");
const QString kOpenSshEnd = QStringLiteral("-----END OPENSSH PRIVATE KEY-----");
constexpr QByteArrayView kOpenSshMagic("openssh-key-v1\0", 15);

// Reads big-endian u32 values and SSH strings from a byte array, sharing one position. A failed
// read leaves the position where the failure was found.
class WireReader {
public:
    explicit WireReader(const QByteArray &bytes, qsizetype position = 0) : m_bytes(bytes), m_pos(position) {}

    std::optional<quint32> readUint32() {
        if (m_bytes.size() - m_pos < 4) return std::nullopt;
        const quint32 value = qFromBigEndian<quint32>(m_bytes.constData() + m_pos);
        m_pos += 4;
        return value;
    }

    std::optional<QByteArray> readString() {
        const std::optional<quint32> length = readUint32();
        if (!length) return std::nullopt;
        if (quint64(m_bytes.size() - m_pos) < *length) return std::nullopt;
        QByteArray value = m_bytes.mid(m_pos, qsizetype(*length));
        m_pos += qsizetype(*length);
        return value;
    }

private:
    const QByteArray &m_bytes;
    qsizetype m_pos;
};

ParsedSshKey labelOnly(const QString &label) { return ParsedSshKey{label, std::nullopt, std::nullopt}; }

ParsedSshKey fromBlob(const QString &label, const QString &algorithm, const QByteArray &blob) {
    return ParsedSshKey{label, algorithm + QLatin1Char(' ') + QString::fromLatin1(blob.toBase64()),
                        SshKeyUtils::sha256Fingerprint(blob)};
}

}  // namespace

QString SshKeyUtils::normalizePem(const QString &text) {
    QString out = text;
    if (!out.isEmpty() && out.front() == QChar(0xFEFF)) out.remove(0, 1);
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out.trimmed();
}

bool SshKeyUtils::isValidPem(const QString &text) {
    try {
        return !decodeSshPrivateKey(text.toUtf8()).empty();
    } catch (const SshError &error) {
        return error.kind() == SshErrorKind::keyDecryptFailed;
    } catch (...) {
        return false;
    }
}

ParsedSshKey SshKeyUtils::parsePem(const QString &text) {
    try {
        const std::vector<SshPrivateKeyInfo> pairs = decodeSshPrivateKey(text.toUtf8());
        if (pairs.empty()) return fallback(text);
        const SshPrivateKeyInfo &first = pairs.front();
        const QString algorithm = readBlobAlgorithm(first.publicBlob).value_or(first.algorithm);
        return fromBlob(shortTypeLabel(first.algorithm), algorithm, first.publicBlob);
    } catch (...) {
        return fallback(text);
    }
}

ParsedSshKey SshKeyUtils::fallback(const QString &text) {
    if (std::optional<ParsedSshKey> fromHeader = parseOpenSshPublicBlob(text)) return *fromHeader;
    if (text.contains(QStringLiteral("ED25519"))) return labelOnly(QStringLiteral("ed25519"));
    if (text.contains(QStringLiteral("ECDSA"))) return labelOnly(QStringLiteral("ecdsa"));
    return labelOnly(QStringLiteral("rsa"));
}

std::optional<ParsedSshKey> SshKeyUtils::parseOpenSshPublicBlob(const QString &text) {
    const qsizetype begin = text.indexOf(kOpenSshBegin);
    if (begin < 0) return std::nullopt;
    const qsizetype bodyStart = begin + kOpenSshBegin.size();
    const qsizetype end = text.indexOf(kOpenSshEnd, bodyStart);
    if (end < 0) return std::nullopt;

    QString body = text.mid(bodyStart, end - bodyStart);
    body.removeIf([](QChar c) { return c.isSpace(); });
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns anything outside Latin-1 into "?", which the strict decoder refuses.
    if (!decoded) return std::nullopt;
    const QByteArray &container = decoded.decoded;
    if (container.size() < kOpenSshMagic.size()) return std::nullopt;
    if (QString::fromUtf8(container.first(kOpenSshMagic.size())) != QString::fromUtf8(kOpenSshMagic)) {
        return std::nullopt;
    }

    WireReader reader(container, kOpenSshMagic.size());
    for (int i = 0; i < 3; ++i) reader.readString();  // cipher, KDF and its options stay unread
    const std::optional<quint32> count = reader.readUint32();
    if (!count || *count == 0) return std::nullopt;
    const std::optional<QByteArray> blob = reader.readString();
    if (!blob) return std::nullopt;
    const std::optional<QString> algorithm = readBlobAlgorithm(*blob);
    if (!algorithm) return std::nullopt;
    return fromBlob(shortTypeLabel(*algorithm), *algorithm, *blob);
}

std::optional<QString> SshKeyUtils::readBlobAlgorithm(const QByteArray &blob) {
    if (blob.size() < 4) return std::nullopt;
    const quint32 n = qFromBigEndian<quint32>(blob.constData());
    if (n == 0 || quint64(n) > quint64(blob.size() - 4)) return std::nullopt;
    return QString::fromUtf8(blob.mid(4, qsizetype(n)));
}

QString SshKeyUtils::sha256Fingerprint(const QByteArray &blob) { return sshSha256Fingerprint(blob); }

QString SshKeyUtils::shortTypeLabel(const QString &algorithm) {
    if (algorithm.startsWith(QStringLiteral("ssh-ed25519"))) return QStringLiteral("ed25519");
    if (algorithm.startsWith(QStringLiteral("ssh-rsa"))) return QStringLiteral("rsa");
    if (algorithm.startsWith(QStringLiteral("rsa-sha"))) return QStringLiteral("rsa");
    if (algorithm.startsWith(QStringLiteral("ecdsa"))) return QStringLiteral("ecdsa");
    return algorithm;
}

}  // namespace qo
