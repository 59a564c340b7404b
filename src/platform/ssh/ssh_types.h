#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// Why an SSH operation failed. Callers that word their own messages tell the cases apart by kind;
// what() keeps the library's or the server's own text.
enum class SshErrorKind {
    transport,        // TCP connect, bad fd, key exchange or protocol failure
    hostKeyRefused,   // the host-key callback said no (or failed)
    authDenied,       // the server refused every method we could try
    authCancelled,    // the passphrase prompt was cancelled
    keyInvalid,       // the private key text could not be read
    keyDecryptFailed, // the passphrase did not unlock the key
    channelFailed,    // the server refused a channel or a request on it
    forwardDenied,    // the server refused a remote forward
    timeout,          // a time-out the caller asked for
    disconnected,     // the connection is gone (lost or closed)
    sftp,             // an SFTP status other than OK (see SftpError)
};

class SshError : public std::runtime_error {
public:
    SshError(SshErrorKind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}
    SshErrorKind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    SshErrorKind m_kind;
    QString m_message;
};

// The server's host key as presented in the handshake.
struct SshHostKey {
    QByteArray blob;          // the public key blob (RFC 4253 wire form)
    QString type;             // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
    QByteArray md5;           // 16 digest bytes of the blob
    QString md5Fingerprint;   // "MD5:0a:ff:..." as `ssh-keygen -l -E md5` prints it
    QString sha256Fingerprint; // "SHA256:..." (unpadded Base64) as `ssh-keygen -l` prints it
};

// Fingerprint texts of a key blob, exactly as ssh-keygen prints them.
QString sshMd5Fingerprint(const QByteArray &blob);
// The MD5 text of a digest already made: "MD5:" and the bytes as colon-separated hex pairs.
QString sshMd5DigestText(const QByteArray &digest);
QString sshSha256Fingerprint(const QByteArray &blob);

// Decides on the host key before anything secret is sent; may show a prompt. True accepts.
using SshHostKeyVerifier = std::function<QCoro::Task<bool>(const SshHostKey &key)>;
// Asked once for the passphrase of an encrypted key; no value means the user cancelled.
using SshPassphrasePrompt = std::function<QCoro::Task<std::optional<QString>>()>;

struct SshConnectOptions {
    // Name and port of the server: the TCP target when no fd is given, and the name libssh uses
    // in its own messages.
    QString host;
    quint16 port = 22;
    QString user;
    // A connected stream socket to use instead of a TCP connection of our own (one end of a
    // socket pair that a transport pumps). The client owns it from the call on, also on failure.
    // Bytes the transport received before the handoff must be written into its end first.
    int fd = -1;
    // Upper limit for the TCP connect, the server's version line and the key exchange together (the
    // host-key decision and the login come after it); zero waits as long as the OS does.
    std::chrono::milliseconds connectTimeout{0};
};

// What a connect that ran out of its connectTimeout fails with.
inline QString handshakeTimeoutText(std::chrono::milliseconds limit) {
    const qint64 seconds = (limit.count() + 999) / 1000;
    return QStringLiteral("Connection timed out: the server did not complete the SSH handshake within %1 s")
        .arg(seconds);
}

struct SshPtyOptions {
    QString term = QStringLiteral("xterm-256color");
    int columns = 80;
    int rows = 24;
};

struct SshExecResult {
    QByteArray out;
    QByteArray err;
    // The remote exit status; none when the command ended by a signal or the server sent none.
    std::optional<int> exitStatus;
    QString exitSignal;
};

}  // namespace qo
