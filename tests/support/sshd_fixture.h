#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>

namespace qo::test {

// A real OpenSSH server on 127.0.0.1 for one test: its own port, config and host key, and a test
// user of its own (made on start when the tests run as root, removed at the end). The user logs in
// with password() or with the Ed25519 key clientPrivateKey(). SFTP and TCP forwarding are on.
class SshdFixture {
public:
    struct Options {
        // Host key type for the server: "ed25519", "rsa" or "ecdsa".
        QString hostKeyType = QStringLiteral("ed25519");
        // Extra lines appended to sshd_config.
        QString extraConfig;
        // Password logins only through keyboard-interactive (PAM asks for the password), as some
        // servers are set up.
        bool keyboardInteractiveOnly = false;
        // Failed login attempts before the server hangs up ("Too many authentication failures").
        int maxAuthTries = 20;
        // Sessions (shell, exec and subsystem channels) the server allows on one connection; OpenSSH's
        // own default is 10.
        int maxSessions = 100;
    };

    SshdFixture();
    explicit SshdFixture(Options options);
    ~SshdFixture();
    SshdFixture(const SshdFixture &) = delete;
    SshdFixture &operator=(const SshdFixture &) = delete;

    // False when the server could not be started; error() tells why.
    bool isRunning() const;
    QString error() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    // Empty when the tests do not run as root (no user of our own, so no password to log in with).
    QString password() const { return m_password; }
    QString homeDir() const { return m_home; }

    // The client's Ed25519 key pair: an unencrypted OpenSSH private key file and its public line.
    QString clientKeyPath() const { return m_dir + QStringLiteral("/client_ed25519"); }
    QByteArray clientPrivateKey() const;
    QString clientPublicKey() const;
    // Writes an encrypted copy of the client key and returns its path.
    QString encryptedClientKeyPath(const QString &passphrase) const;

    // The server's host key: its public line and its fingerprints as ssh-keygen prints them
    // ("SHA256:..." and "MD5:aa:bb:...").
    QString hostKeyPublicLine() const;
    QString hostKeySha256() const;
    QString hostKeyMd5() const;

    // Generates a new host key and restarts the server on the same port (a changed-key scenario).
    void replaceHostKey();
    // SIGKILLs the server and every connection process it started: open sessions drop at once.
    void kill();
    // Starts the server again on the same port after kill().
    bool restart();

    // Everything sshd logged so far (LogLevel DEBUG1).
    QString log() const;
    QString dir() const { return m_dir; }

    // Runs a command as the test user through OpenSSH's own ssh client with the key.
    struct SshResult {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    SshResult runAsUser(const QString &command) const;

private:
    bool ensureUser();
    bool generateHostKey();
    bool writeConfig();
    bool start();
    void stop();

    Options m_options;
    QString m_dir;
    QString m_user;
    QString m_password;
    QString m_home;
    bool m_ownUser = false;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};

}  // namespace qo::test
