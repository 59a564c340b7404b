#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// A new key pair in the forms a user of SSH needs: the unencrypted OpenSSH private key file text
// (LF line ends), the public key line ("ssh-ed25519 AAAA..." and the comment when there is one) and
// the SHA-256 fingerprint as ssh-keygen -l prints it.
struct GeneratedSshKeyPair {
    QString privateKeyPem;
    QString publicKeyLine;
    QString fingerprint;
};

// The key material had an unexpected size; the text says which.
class SshKeygenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates Ed25519 keys in OpenSSH's own formats, so that any OpenSSH installation reads them and
// SshKeyUtils reads them back. Builds texts only: nothing is stored or shown.
class SshKeygen {
public:
    SshKeygen() = delete;

    // A fresh key pair with the comment as given (the caller trims it; empty means none). Fails with
    // SshKeygenError, or with std::runtime_error when the key generation or the random source fails.
    static QCoro::Task<GeneratedSshKeyPair> generateEd25519(QString comment);

    // The texts of a key pair from its 32-byte private seed and 32-byte public key, with the check
    // integer that the private section carries twice. generateEd25519 uses it with a fresh key.
    static GeneratedSshKeyPair encodeEd25519(const QByteArray &seed, const QByteArray &publicKey,
                                             const QString &comment, quint32 checkInt);
};

}  // namespace qo
