#pragma once

// Where a backup or sync passphrase becomes key material: the key derivation, the encrypted blob that
// backup files and cloud-sync snapshots carry, and the passphrase verifier that cloud sync keeps in the
// secret store. Holds no state. Every export, import and sync run derives its key once (deriveKey,
// 200,000 PBKDF2 rounds, run off the UI thread) and then seals or opens its blobs with it.
//
// Blob layout: the version byte 0x01, a fresh 12-byte GCM nonce, the AES-256-GCM ciphertext (as long
// as the plain bytes) and the 16-byte tag; no associated data. The PBKDF2 salt is the fixed kSalt, the
// same in every installation, so a blob sealed by one installation opens in any other.

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// Bytes that are not a blob of a version this program reads: too short, or another version byte.
class BlobFormatError : public std::runtime_error {
public:
    explicit BlobFormatError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The GCM tag did not verify: a wrong passphrase or a changed byte; the two cannot be told apart.
class PassphraseMismatchException : public std::runtime_error {
public:
    PassphraseMismatchException();
    static QString text();
};

// A failure of the cipher library itself (not a tag mismatch).
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why a newly chosen backup or sync passphrase is refused.
enum class PassphraseProblem { tooShort, mismatch };

class CloudSyncCrypto {
public:
    // A chosen passphrase has at least this many UTF-16 code units, taken exactly as typed.
    static constexpr int kMinPassphraseLength = 8;
    // The check of a passphrase typed twice when it is chosen: too short first, then a differing
    // repetition; none when it may be used.
    static std::optional<PassphraseProblem> checkNewPassphrase(const QString &passphrase, const QString &repeated);

    static constexpr int kIterations = 200'000;
    static constexpr int kKeyLength = 32;
    static constexpr int kNonceLength = 12;
    static constexpr int kTagLength = 16;
    static constexpr char kBlobVersion = 1;
    static constexpr int kMinBlobLength = 1 + kNonceLength + kTagLength;
    // The fixed PBKDF2 salt and suffix of the legacy passphrase hash. Never change it: every backup
    // file and snapshot ever written opens only with it.
    static const QByteArray kSalt;

    // PBKDF2-HMAC-SHA-256 of the passphrase's UTF-8 bytes, exactly as typed, with kSalt: 32 bytes.
    static QCoro::Task<QByteArray> deriveKey(QString passphrase);
    // A new blob around the plain bytes under a key from deriveKey.
    static QCoro::Task<QByteArray> encrypt(QByteArray plain, QByteArray key);
    // The plain bytes of a blob. Throws BlobFormatError (too short, unknown version) before the
    // cipher runs, PassphraseMismatchException when the tag does not verify, CryptoError otherwise.
    static QCoro::Task<QByteArray> decrypt(QByteArray blob, QByteArray key);

    // The legacy passphrase hash: SHA-256 of passphrase + kSalt, 64 lower-case hex characters. Only
    // read back now (stored verifiers of older versions); new verifiers come from makeVerifier.
    static QString hashPassphrase(const QString &passphrase);

    // A passphrase verifier for the secret store: "v2$pbkdf2-sha256$<rounds>$<salt hex>$<hash hex>",
    // PBKDF2 with kIterations rounds and 16 random salt bytes of its own.
    static QCoro::Task<QString> makeVerifier(QString passphrase);
    enum class VerifierMatch { mismatch, match, legacyMatch };
    // Checks a passphrase against a stored verifier of either form; legacyMatch tells the caller to
    // store a new verifier in place of the old hash.
    static QCoro::Task<VerifierMatch> checkVerifier(QString passphrase, QString stored);

    // The primitives, for the test vectors.
    static QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);
    // Ciphertext followed by the tag.
    static QByteArray aesGcmSeal(const QByteArray &key, const QByteArray &nonce, const QByteArray &plain);
    // Throws PassphraseMismatchException when the tag does not verify.
    static QByteArray aesGcmOpen(const QByteArray &key, const QByteArray &nonce, const QByteArray &ciphertext,
                                 const QByteArray &tag);
    static QByteArray randomBytes(int count);
};

}  // namespace qo
