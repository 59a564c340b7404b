#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qo {

// What the key store keeps beside a private key: a short type label, the OpenSSH public key line
// (no comment) and its SHA-256 fingerprint. Line and fingerprint are both present or both absent.
struct ParsedSshKey {
    QString typeLabel;
    std::optional<QString> publicKeyLine;
    std::optional<QString> fingerprint;

    friend bool operator==(const ParsedSshKey &, const ParsedSshKey &) = default;
};

// Turns a private key text that the user pasted or picked into what the key store keeps. The key
// import cleans the text with normalizePem, refuses it unless isValidPem accepts the cleaned text,
// and stores what parsePem derives from that same text. Holds no state, touches no storage, and
// never throws; no passphrase is ever asked for.
class SshKeyUtils {
public:
    SshKeyUtils() = delete;

    // Drops a leading byte-order mark, turns CR LF and lone CR into LF and trims both ends.
    static QString normalizePem(const QString &text);
    // True for a private key the SSH client can use: a readable one, or an encrypted OpenSSH key
    // (its passphrase is asked for when a session uses it). A passphrase-protected PEM key is not.
    static bool isValidPem(const QString &text);
    // The label, public line and fingerprint; a fallback with the label only when the public part
    // cannot be derived.
    static ParsedSshKey parsePem(const QString &text);
    // The public key from the clear header of an OpenSSH private key container (also of an
    // encrypted one); none when the text holds no readable container.
    static std::optional<ParsedSshKey> parseOpenSshPublicBlob(const QString &text);
    // The algorithm name at the start of a public key blob; none when it is too short or the
    // declared name length does not fit.
    static std::optional<QString> readBlobAlgorithm(const QByteArray &blob);
    // "SHA256:" and the unpadded Base64 of the blob's SHA-256 digest, as ssh-keygen -l prints it.
    static QString sha256Fingerprint(const QByteArray &blob);
    // "ed25519", "rsa", "ecdsa", or the name unchanged.
    static QString shortTypeLabel(const QString &algorithm);

private:
    static ParsedSshKey fallback(const QString &text);
};

}  // namespace qo
