#include "services/keys/ssh_keygen.h"

#include "services/keys/ssh_key_utils.h"

#include <QCoroTask>
#include <QList>
#include <QtEndian>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace qo {

namespace {

constexpr qsizetype kEd25519KeySize = 32;
constexpr qsizetype kPemLineLength = 70;
const QByteArray kKeyType = QByteArrayLiteral("ssh-ed25519");

QByteArray utf8(const QString &text) { return text.toUtf8(); }

QByteArray uint32Bytes(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray wireString(const QByteArray &bytes) { return uint32Bytes(quint32(bytes.size())) + bytes; }

QByteArray bytesBuilder(const QList<QByteArray> &parts) {
    QByteArray out;
    for (const QByteArray &part : parts) out += part;
    return out;
}

// The same text as SshKeyUtils::sha256Fingerprint, which the key import uses on the same blob.
QString sha256Fingerprint(const QByteArray &blob) { return SshKeyUtils::sha256Fingerprint(blob); }

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};

// Uniform over 0 .. 2^32 - 2: the one value above is drawn again.
quint32 randomCheckInt() {
    for (;;) {
        unsigned char bytes[4];
        if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("The secure random source failed");
        const quint32 value = qFromBigEndian<quint32>(bytes);
        if (value != 0xFFFFFFFFu) return value;
    }
}

QByteArray rawKey(EVP_PKEY *key, bool isPrivate) {
    size_t length = 0;
    auto get = isPrivate ? EVP_PKEY_get_raw_private_key : EVP_PKEY_get_raw_public_key;
    if (get(key, nullptr, &length) != 1) throw std::runtime_error("The Ed25519 key could not be read");
    QByteArray out(qsizetype(length), '\0');
    if (get(key, reinterpret_cast<unsigned char *>(out.data()), &length) != 1) {
        throw std::runtime_error("The Ed25519 key could not be read");
    }
    out.resize(qsizetype(length));
    return out;
}

}  // namespace

GeneratedSshKeyPair SshKeygen::encodeEd25519(const QByteArray &seed, const QByteArray &publicKey,
                                              const QString &comment, quint32 checkInt) {
    if (seed.size() != kEd25519KeySize || publicKey.size() != kEd25519KeySize) {
        throw SshKeygenError(QStringLiteral("Ed25519 keypair has unexpected size: private=%1, public=%2")
                                 .arg(seed.size())
                                 .arg(publicKey.size())
                                 .toStdString());
    }
    const QByteArray blob = bytesBuilder({wireString(kKeyType), wireString(publicKey)});

    QByteArray section = bytesBuilder({uint32Bytes(checkInt), uint32Bytes(checkInt), wireString(kKeyType),
                                       wireString(publicKey), wireString(seed + publicKey),
                                       wireString(utf8(comment))});
    for (char pad = 1; section.size() % 8 != 0; ++pad) section.append(pad);

    const QByteArray container =
        bytesBuilder({QByteArray("openssh-key-v1\0", 15), wireString("none"), wireString("none"), wireString({}),
                      uint32Bytes(1), wireString(blob), wireString(section)});

    const QByteArray base64 = container.toBase64();
    QString pem = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    for (qsizetype at = 0; at < base64.size(); at += kPemLineLength) {
        pem += QString::fromLatin1(base64.mid(at, kPemLineLength)) + QLatin1Char('\n');
    }
    pem += QStringLiteral("-----END OPENSSH PRIVATE KEY-----\n");

    QString line = QStringLiteral("ssh-ed25519 ") + QString::fromLatin1(blob.toBase64());
    if (!comment.isEmpty()) line += QLatin1Char(' ') + comment;
    return GeneratedSshKeyPair{pem, line, sha256Fingerprint(blob)};
}

QCoro::Task<GeneratedSshKeyPair> SshKeygen::generateEd25519(QString comment) {
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) throw std::runtime_error("The Ed25519 key generation failed");
    QByteArray seed = rawKey(key.get(), true);
    const QByteArray publicKey = rawKey(key.get(), false);
    GeneratedSshKeyPair pair = encodeEd25519(seed, publicKey, comment, randomCheckInt());
    seed.fill('\0');
    co_return pair;
}

}  // namespace qo
