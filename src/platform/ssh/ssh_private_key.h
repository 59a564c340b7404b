#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace qo {

// One key pair held by a private key text: its algorithm name ("ssh-ed25519", "ssh-rsa",
// "ecdsa-sha2-nistp256", ...) and its public key in SSH wire form.
struct SshPrivateKeyInfo {
    QString algorithm;
    QByteArray publicBlob;
};

// Reads a private key text without a passphrase: OpenSSH key containers and unencrypted PKCS#1 RSA
// and SEC 1 EC keys in PEM form. Never asks anyone for a passphrase, neither on a terminal nor on
// standard input.
//
// Throws SshError with keyDecryptFailed for an encrypted OpenSSH container (its passphrase is asked
// for when a session uses it) and with keyInvalid for everything else, a passphrase-protected PEM
// key included.
std::vector<SshPrivateKeyInfo> decodeSshPrivateKey(const QByteArray &keyText);

}  // namespace qo
