#include "services/cloud_sync/cloud_sync_crypto.h"

#include "boxstore/async_util.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace qo {

using namespace Qt::StringLiterals;

// 24 printable ASCII characters.
const QByteArray CloudSyncCrypto::kSalt = QByteArrayLiteral("Quillorbit-CloudSync-v1!");

namespace {

constexpr int kVerifierSaltLength = 16;
const QString kVerifierVersion = u"v2"_s;
const QString kVerifierScheme = u"pbkdf2-sha256"_s;
// A stored verifier names its own round count; anything outside this range is not one of ours.
constexpr qint64 kMaxVerifierRounds = 10'000'000;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw CryptoError("EVP_CIPHER_CTX_new failed");
    return ctx;
}

const unsigned char *bytes(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
unsigned char *bytes(QByteArray &b) { return reinterpret_cast<unsigned char *>(b.data()); }

// Runs heavy work on a pooled thread and resumes on the UI thread. OpenSSL's per-thread state is
// released after each job: pooled threads may still be alive when the program ends.
template <typename F>
auto offThread(F work) {
    return boxstore::onWorker(QCoreApplication::instance(), [work = std::move(work)] {
        struct ThreadStop {
            ~ThreadStop() { OPENSSL_thread_stop(); }
        } stop;
        return work();
    });
}

}  // namespace

PassphraseMismatchException::PassphraseMismatchException() : std::runtime_error(text().toStdString()) {}

QString PassphraseMismatchException::text() {
    return u"PassphraseMismatchException: cannot decrypt — wrong passphrase or corrupted blob."_s;
}

std::optional<PassphraseProblem> CloudSyncCrypto::checkNewPassphrase(const QString &passphrase,
                                                                     const QString &repeated) {
    if (passphrase.size() < kMinPassphraseLength) return PassphraseProblem::tooShort;
    if (passphrase != repeated) return PassphraseProblem::mismatch;
    return std::nullopt;
}

QByteArray CloudSyncCrypto::pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                                         int length) {
    QByteArray out(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()), bytes(salt),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), length, bytes(out)) != 1) {
        throw CryptoError("PKCS5_PBKDF2_HMAC failed");
    }
    return out;
}

QByteArray CloudSyncCrypto::randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(bytes(out), count) != 1) throw CryptoError("RAND_bytes failed");
    return out;
}

QByteArray CloudSyncCrypto::aesGcmSeal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plain) {
    if (key.size() != kKeyLength || nonce.size() != kNonceLength) throw CryptoError("AES-GCM: bad key or nonce length");
    CipherContext ctx = newContext();
    QByteArray out(plain.size() + kTagLength, Qt::Uninitialized);
    int len = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1) {
        throw CryptoError("AES-GCM: init failed");
    }
    if (!plain.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), bytes(out), &len, bytes(plain), static_cast<int>(plain.size())) != 1) {
        throw CryptoError("AES-GCM: encrypt failed");
    }
    int finalLen = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(out) + len, &finalLen) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, bytes(out) + plain.size()) != 1) {
        throw CryptoError("AES-GCM: finishing failed");
    }
    return out;
}

QByteArray CloudSyncCrypto::aesGcmOpen(const QByteArray &key, const QByteArray &nonce, const QByteArray &ciphertext,
                                       const QByteArray &tag) {
    if (key.size() != kKeyLength || nonce.size() != kNonceLength || tag.size() != kTagLength) {
        throw CryptoError("AES-GCM: bad key, nonce or tag length");
    }
    CipherContext ctx = newContext();
    QByteArray plain(ciphertext.size(), Qt::Uninitialized);
    int len = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1) {
        throw CryptoError("AES-GCM: init failed");
    }
    if (!ciphertext.isEmpty() &&
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(ciphertext), static_cast<int>(ciphertext.size())) != 1) {
        throw CryptoError("AES-GCM: decrypt failed");
    }
    QByteArray tagCopy = tag;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, bytes(tagCopy)) != 1) {
        throw CryptoError("AES-GCM: setting the tag failed");
    }
    int finalLen = 0;
    // The only failure left here is a tag that does not verify.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &finalLen) != 1) throw PassphraseMismatchException();
    return plain;
}

QCoro::Task<QByteArray> CloudSyncCrypto::deriveKey(QString passphrase) {
    const QByteArray password = passphrase.toUtf8();
    // A named awaiter: g++ 12 destroys some temporaries of a co_await expression twice.
    auto derive = offThread([password] { return pbkdf2Sha256(password, kSalt, kIterations, kKeyLength); });
    QByteArray key = co_await derive;
    co_return key;
}

QCoro::Task<QByteArray> CloudSyncCrypto::encrypt(QByteArray plain, QByteArray key) {
    const QByteArray nonce = randomBytes(kNonceLength);
    QByteArray blob;
    blob.reserve(kMinBlobLength + plain.size());
    blob.append(kBlobVersion);
    blob.append(nonce);
    blob.append(aesGcmSeal(key, nonce, plain));
    co_return blob;
}

QCoro::Task<QByteArray> CloudSyncCrypto::decrypt(QByteArray blob, QByteArray key) {
    if (blob.size() < kMinBlobLength) throw BlobFormatError(u"Cloud sync blob is too short to be valid."_s);
    const auto version = static_cast<unsigned char>(blob.at(0));
    if (version != kBlobVersion) {
        throw BlobFormatError(u"Unsupported cloud sync blob format version: %1"_s.arg(version));
    }
    const QByteArray nonce = blob.mid(1, kNonceLength);
    const QByteArray tag = blob.right(kTagLength);
    const QByteArray ciphertext = blob.mid(1 + kNonceLength, blob.size() - kMinBlobLength);
    co_return aesGcmOpen(key, nonce, ciphertext, tag);
}

QString CloudSyncCrypto::hashPassphrase(const QString &passphrase) {
    const QByteArray joined = passphrase.toUtf8() + kSalt;
    return QString::fromLatin1(QCryptographicHash::hash(joined, QCryptographicHash::Sha256).toHex());
}

QCoro::Task<QString> CloudSyncCrypto::makeVerifier(QString passphrase) {
    const QByteArray salt = randomBytes(kVerifierSaltLength);
    const QByteArray password = passphrase.toUtf8();
    auto derive = offThread([password, salt] { return pbkdf2Sha256(password, salt, kIterations, kKeyLength); });
    const QByteArray hash = co_await derive;
    co_return QStringList{kVerifierVersion, kVerifierScheme, QString::number(kIterations),
                          QString::fromLatin1(salt.toHex()), QString::fromLatin1(hash.toHex())}
        .join(u'$');
}

QCoro::Task<CloudSyncCrypto::VerifierMatch> CloudSyncCrypto::checkVerifier(QString passphrase, QString stored) {
    const auto sameBytes = [](const QByteArray &a, const QByteArray &b) {
        return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), a.size()) == 0;
    };
    const QStringList parts = stored.split(u'$');
    if (parts.size() == 1) {
        // The older form: one SHA-256 over passphrase and the fixed salt, in hex.
        const bool ok = sameBytes(hashPassphrase(passphrase).toLatin1(), stored.toLatin1());
        co_return ok ? VerifierMatch::legacyMatch : VerifierMatch::mismatch;
    }
    bool roundsOk = false;
    const qint64 rounds = parts.size() == 5 ? parts[2].toLongLong(&roundsOk) : 0;
    if (parts.size() != 5 || parts[0] != kVerifierVersion || parts[1] != kVerifierScheme || !roundsOk || rounds < 1 ||
        rounds > kMaxVerifierRounds) {
        co_return VerifierMatch::mismatch;
    }
    const QByteArray salt = QByteArray::fromHex(parts[3].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[4].toLatin1());
    if (salt.isEmpty() || expected.isEmpty() || expected.size() > 64) co_return VerifierMatch::mismatch;
    const QByteArray password = passphrase.toUtf8();
    const int length = static_cast<int>(expected.size());
    auto derive = offThread(
        [password, salt, rounds, length] { return pbkdf2Sha256(password, salt, static_cast<int>(rounds), length); });
    const QByteArray actual = co_await derive;
    co_return sameBytes(actual, expected) ? VerifierMatch::match : VerifierMatch::mismatch;
}

}  // namespace qo
