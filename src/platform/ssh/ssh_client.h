#pragma once

#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_types.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class QThread;

namespace qo {

namespace detail {
class SshWorker;
class WorkerHandle;
struct ClientSink;
struct ForwardSink;
}  // namespace detail

class SshRemoteForward;

// An SSH connection driven from a thread of its own: only that thread touches the libssh session,
// its channels and keys. The UI thread sees coroutines and signals. Use it in this order:
//   connect (the host-key verifier decides before anything secret is sent), one of the
//   authenticate calls (repeatable after a refusal), then any channels, pings and forwards.
// Every call throws SshError on failure. The client reports the end of the connection once.
class SshClient : public QObject {
    Q_OBJECT
public:
    explicit SshClient(QObject *parent = nullptr);
    ~SshClient() override;

    // Opens the transport, runs the key exchange and hands the server's host key to the verifier.
    // Completes when the key was accepted; a refusal throws hostKeyRefused and closes the
    // connection before any authentication request was sent.
    QCoro::Task<SshHostKey> connect(SshConnectOptions options, SshHostKeyVerifier verifier);

    // Password login; a server that allows only keyboard-interactive gets the password as the
    // answer to its hidden prompts.
    QCoro::Task<void> authenticatePassword(QString password);
    // Key login with a private key in PEM or OpenSSH text. An encrypted key asks `prompt` once
    // (authCancelled when it gives no value, keyDecryptFailed for a wrong passphrase).
    QCoro::Task<void> authenticateKey(QByteArray privateKeyText, SshPassphrasePrompt prompt);
    // The banner the server sent before the login (SSH_MSG_USERAUTH_BANNER), as it sent it; empty
    // when it sent none. Known once a login step has run.
    QCoro::Task<QString> loginBanner();

    bool isConnected() const { return m_connected && !m_ended; }
    bool isAuthenticated() const { return m_authenticated && !m_ended; }
    std::optional<SshHostKey> hostKey() const { return m_hostKey; }

    // An interactive shell on a pseudo terminal.
    QCoro::Task<std::unique_ptr<SshChannel>> openShell(SshPtyOptions pty = {});
    // A command whose output streams; with a pty its standard error is merged by the server.
    QCoro::Task<std::unique_ptr<SshChannel>> openExec(QString command, std::optional<SshPtyOptions> pty = {});
    // Runs a command to its end: both output streams and the exit status.
    QCoro::Task<SshExecResult> exec(QString command);
    // A subsystem channel ("sftp").
    QCoro::Task<std::unique_ptr<SshChannel>> openSubsystem(QString name);
    // A TCP stream to host:port opened by the server (direct-tcpip). A zero time-out waits as long
    // as the server does; otherwise a late answer throws timeout.
    QCoro::Task<std::unique_ptr<SshChannel>> openDirectTcpip(QString host, quint16 port,
                                                            std::chrono::milliseconds timeout = {},
                                                            QString originHost = QStringLiteral("localhost"),
                                                            quint16 originPort = 0);
    // Asks the server to listen on address:port (tcpip-forward; port 0 lets it choose) and hands
    // over each connection it forwards. forwardDenied when it refuses.
    QCoro::Task<std::unique_ptr<SshRemoteForward>> listenRemote(QString address, quint16 port);

    // A request the server must answer. Gives the round trip in milliseconds, or none when no
    // answer came within the time-out.
    QCoro::Task<std::optional<qint64>> ping(std::chrono::milliseconds timeout);

    // Ends the connection and every channel; no disconnected() signal follows a close of our own,
    // only ended().
    void close();

Q_SIGNALS:
    // The connection dropped (server gone, EOF, protocol error) after connect() succeeded. Fires
    // exactly once, and never after close().
    void disconnected(const QString &reason);
    // The client is over, whatever ended it: a drop (right after disconnected()) or close(). Fires
    // exactly once, for what has to go with the connection (forwards running on it).
    void ended();

private:
    friend class SshRemoteForward;
    friend class detail::SshWorker;
    void ensureUsable(bool needAuth) const;
    void onLinkLost(const QString &reason);
    QCoro::Task<std::unique_ptr<SshChannel>> openChannel(int kind, QByteArray command, std::optional<SshPtyOptions> pty,
                                                         QByteArray host, quint16 port, QByteArray originHost,
                                                         quint16 originPort, std::chrono::milliseconds timeout);

    QThread *m_thread = nullptr;
    std::shared_ptr<detail::WorkerHandle> m_worker;
    std::shared_ptr<detail::ClientSink> m_sink;
    quint64 m_nextChannelId = 1;
    bool m_connecting = false;
    bool m_connected = false;
    bool m_authenticated = false;
    bool m_ended = false;
    std::optional<SshHostKey> m_hostKey;
};

// A remote forward: the server listens and each connection arrives here as a channel.
class SshRemoteForward : public QObject {
    Q_OBJECT
public:
    ~SshRemoteForward() override;
    // The port the server listens on (the one it chose when 0 was asked).
    quint16 boundPort() const { return m_port; }
    bool hasPendingChannels() const { return !m_pending.empty(); }
    std::unique_ptr<SshChannel> nextPendingChannel();
    // Stops the forward (cancel-tcpip-forward); channels already handed over stay open.
    QCoro::Task<void> close();

Q_SIGNALS:
    void newChannel();

private:
    friend class SshClient;
    friend class detail::SshWorker;
    SshRemoteForward(std::shared_ptr<detail::WorkerHandle> worker, QByteArray address, quint16 port,
                     std::shared_ptr<detail::ForwardSink> sink);
    void deliverChannel(quint64 id, std::shared_ptr<detail::ChannelSink> sink);

    std::shared_ptr<detail::WorkerHandle> m_worker;
    QByteArray m_address;
    quint16 m_port;
    std::shared_ptr<detail::ForwardSink> m_sink;
    std::deque<std::unique_ptr<SshChannel>> m_pending;
    bool m_closed = false;
};

}  // namespace qo
