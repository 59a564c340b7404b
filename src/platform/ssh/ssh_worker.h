#pragma once

// The thread side of SshClient: the only code that touches the libssh session, its channels and
// keys. Everything here runs on the client's own thread; results travel to the UI thread through
// Completion objects and the sinks below. Internal to platform/ssh.

#include "platform/ssh/completion.h"
#include "platform/ssh/ssh_types.h"

#include <QObject>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QSocketNotifier;
class QTimer;

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_event_struct;
struct ssh_key_struct;
struct ssh_message_struct;
struct ssh_counter_struct;

namespace qo {
class SshChannel;
class SshClient;
class SshRemoteForward;
}

namespace qo::detail {

class SshWorker;

// Lets UI-side objects post work to the worker for as long as it exists.
class WorkerHandle {
public:
    explicit WorkerHandle(SshWorker *worker) : m_worker(worker) {}
    // Queues fn(worker) on the worker's thread; false once the worker is gone.
    template <typename Fn>
    bool post(Fn &&fn);
    void detach();

private:
    std::mutex m_mutex;
    SshWorker *m_worker;
};

// UI-thread ends that the worker reports to. owner is read and written only on the UI thread.
struct ClientSink {
    SshClient *owner = nullptr;
};
struct ChannelSink {
    SshChannel *owner = nullptr;

    // Data crosses between the threads in batches: whoever adds to an empty box posts one event to
    // drain it, and everything added before the drain runs goes with it. A fast stream therefore
    // costs one event per drain instead of one per block, and each block is copied once.
    std::mutex mutex;
    QByteArray inOut;  // received, for the UI side
    QByteArray inErr;
    bool inPosted = false;
    std::vector<QByteArray> outbox;  // written by the UI side, for the worker
    bool outPosted = false;
};
struct ForwardSink {
    SshRemoteForward *owner = nullptr;
    // Lets the UI side close a forwarded channel that arrives after the forward object is gone.
    std::shared_ptr<WorkerHandle> worker;
};

enum class ChannelKind { shell, exec, subsystem, directTcpip, forwarded };

struct ChannelSpec {
    ChannelKind kind = ChannelKind::shell;
    std::optional<SshPtyOptions> pty;
    QByteArray command;  // exec: the command; subsystem: its name
    QByteArray host;     // direct-tcpip target
    quint16 port = 0;
    QByteArray originHost = "localhost";
    quint16 originPort = 0;
    std::chrono::milliseconds openTimeout{0};
};

struct KeyParseResult {
    bool loaded = false;
    bool askedForPassphrase = false;
};

class SshWorker : public QObject {
    Q_OBJECT
public:
    explicit SshWorker(std::shared_ptr<ClientSink> sink);
    ~SshWorker() override;

    // Session. Each call completes its completion exactly once.
    void connectToHost(SshConnectOptions options, std::shared_ptr<Completion<SshHostKey>> done);
    void setHostKeyVerdict(bool accepted, std::shared_ptr<Completion<void>> done);
    void authenticatePassword(QByteArray password, std::shared_ptr<Completion<void>> done);
    // The server's pre-login banner (SSH_MSG_USERAUTH_BANNER), empty when it sent none.
    void loginBanner(std::shared_ptr<Completion<QString>> done);
    // Reads a private key; with no passphrase an encrypted key reports askedForPassphrase.
    void loadKey(QByteArray text, std::optional<QByteArray> passphrase, std::shared_ptr<Completion<KeyParseResult>> done);
    void authenticateLoadedKey(std::shared_ptr<Completion<void>> done);
    void ping(std::chrono::milliseconds timeout, std::shared_ptr<Completion<std::optional<qint64>>> done);
    void listenRemote(QByteArray address, quint16 port, std::shared_ptr<ForwardSink> sink,
                      std::shared_ptr<Completion<quint16>> done);
    void cancelRemote(QByteArray address, quint16 port, std::shared_ptr<Completion<void>> done);
    // Ends everything; the client reports no disconnect after a close it asked for itself.
    void shutdown();

    // Channels, by the id the UI side chose.
    void openChannel(quint64 id, ChannelSpec params, std::shared_ptr<ChannelSink> sink,
                     std::shared_ptr<Completion<void>> done);
    void channelConsumed(quint64 id, qint64 bytes);
    // Takes what the UI side queued in the channel's outbox.
    void channelTakeWrites(quint64 id, const std::shared_ptr<ChannelSink> &sink);
    void channelSendEof(quint64 id);
    void channelResize(quint64 id, int columns, int rows);
    void channelClose(quint64 id);

private:
    struct Channel;
    struct GlobalRequest;
    enum class Phase { idle, tcpConnecting, handshaking, awaitingVerdict, ready, dead };

    void pump();
    enum class AuthStep { none, noneMethod, password, kbdint, publicKey };
    template <typename T>
    bool refuseUnlessReady(const std::shared_ptr<Completion<T>> &done);
    void startAuth(AuthStep step, std::shared_ptr<Completion<void>> done);
    bool stepHandshake();
    bool stepAuth();
    bool stepGlobal();
    bool stepChannel(Channel &channel);
    bool stepAbandonedOpens();
    static int onMessage(ssh_session_struct *session, struct ssh_message_struct *message, void *self);
    void installCallbacks(Channel &channel);
    void finishChannel(Channel &channel, const QString &error);
    void postReceived(Channel &channel);
    void postWritten(Channel &channel);
    void failConnect(SshErrorKind kind, const QString &message);
    void goDead(const QString &reason);
    void shutdownWith(const QString &why);
    void armNotifiers();
    void startTcp(const SshConnectOptions &options);
    void onTcpWritable();
    void startSession(int fd);
    void scheduleWake(std::chrono::milliseconds in);
    QString libError() const;
    bool sessionGone() const;

    std::shared_ptr<ClientSink> m_sink;
    Phase m_phase = Phase::idle;
    SshConnectOptions m_options;
    ssh_session_struct *m_session = nullptr;
    ssh_event_struct *m_event = nullptr;
    int m_fd = -1;
    bool m_ownsFdUntilSession = false;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer *m_wakeTimer = nullptr;
    QTimer *m_connectTimer = nullptr;
    bool m_closedByUs = false;
    bool m_pumping = false;
    // libssh counts here every packet it processes. Any libssh call may process packets for
    // others (an open confirmation, a request's reply, a window adjustment, data), so the pump
    // takes another round whenever one arrived during the last.
    std::unique_ptr<ssh_counter_struct> m_received;
    std::unique_ptr<ssh_counter_struct> m_socketIn;  // bytes read from the socket

    std::shared_ptr<Completion<SshHostKey>> m_connectDone;
    bool m_hostKeyAccepted = false;

    // The one authentication step in progress.
    AuthStep m_authStep = AuthStep::none;
    QByteArray m_password;
    std::shared_ptr<Completion<void>> m_authDone;
    ssh_key_struct *m_key = nullptr;

    std::deque<std::unique_ptr<GlobalRequest>> m_globals;
    std::map<quint64, std::unique_ptr<Channel>> m_channels;
    // Channels given up while the server had not yet answered their open. Their answer is still
    // awaited, so that a late confirmation is closed instead of staying open on the server (with
    // its TCP connection to the target, for a direct-tcpip channel) until the connection ends.
    struct AbandonedOpen {
        ssh_channel_struct *handle;
        ChannelSpec params;
    };
    std::vector<AbandonedOpen> m_abandonedOpens;
    std::map<quint16, std::shared_ptr<ForwardSink>> m_forwards;
    QByteArray m_readBuffer;
    quint64 m_nextForwardedId;
};

template <typename Fn>
bool WorkerHandle::post(Fn &&fn) {
    std::lock_guard lock(m_mutex);
    if (!m_worker) return false;
    SshWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, fn = std::forward<Fn>(fn)]() mutable { fn(*worker); }, Qt::QueuedConnection);
    return true;
}

inline void WorkerHandle::detach() {
    std::lock_guard lock(m_mutex);
    m_worker = nullptr;
}

}  // namespace qo::detail
