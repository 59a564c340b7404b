#include "platform/ssh/ssh_worker.h"

#include "core/errno_text.h"
#include "core/log.h"
#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_client.h"
#include "platform/ssh/ssh_messages.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace qo::detail {

namespace {

// Reads ask libssh for this much at a time: libssh grows the channel's receive window to the size
// of a read, and a large window is what keeps a fast stream from waiting on window adjustments.
constexpr qint64 kReadBlock = 8 * 1024 * 1024;
// The window of a TCP channel (a tunnel's connection) stays smaller: the server reads the TCP
// connection ahead into a buffer as large as the window and moves what is left in it on every
// refill, which with the larger window cost the server more than the transfer itself.
constexpr qint64 kTcpWindow = 2 * 1024 * 1024;
// What a channel's empty box reserves when data starts to arrive.
constexpr qint64 kBoxReserve = 1024 * 1024;
// Received data is handed to the UI side at once when the channel was quiet or when it is a few
// bytes only, else at most once per kPostInterval or when kPostBatch has gathered: a fast stream
// wakes the UI thread (which costs more than the copy) a few hundred times a second instead of once
// per packet, and typed echoes go without delay even while the user types fast.
constexpr qint64 kPostBatch = 512 * 1024;
constexpr qint64 kPostAtOnce = 4 * 1024;
constexpr std::chrono::milliseconds kPostInterval{1};
// Forwarded channels get ids of their own, far from the client's counter.
constexpr quint64 kForwardedIdBase = quint64(1) << 62;
// Rounds one pump takes at most before it lets the thread's other events in; it goes on at once after.
constexpr int kPumpRounds = 256;
// A cancel-tcpip-forward for an address no forward uses: a global request every server answers
// (with a failure), so its reply measures the round trip. libssh 0.10 gives no way to wait for the
// reply of its own keep-alive request.
constexpr const char *kPingAddress = "qo-ping.invalid";

QString text(const char *s) { return QString::fromUtf8(s ? s : ""); }

SshError err(SshErrorKind kind, const QString &message) { return SshError(kind, message); }

template <typename T>
void fail(const std::shared_ptr<Completion<T>> &done, SshErrorKind kind, const QString &message) {
    if (done) failFromWorker(done, std::make_exception_ptr(err(kind, message)));
}

int authCallbackRefuse(const char *, char *, size_t, int, int, void *userdata) {
    // Being asked is how an encrypted key shows itself; the caller asks the user and tries again.
    *static_cast<bool *>(userdata) = true;
    return SSH_ERROR;
}

}  // namespace

struct SshWorker::GlobalRequest {
    enum class Kind { ping, listen, cancel } kind = Kind::ping;
    QByteArray address;
    quint16 port = 0;
    bool sent = false;
    bool abandoned = false;  // its caller gave up (ping time-out); the reply is still awaited
    QElapsedTimer timer;
    std::chrono::milliseconds timeout{0};
    std::shared_ptr<Completion<std::optional<qint64>>> pingDone;
    std::shared_ptr<Completion<quint16>> listenDone;
    std::shared_ptr<Completion<void>> cancelDone;
    std::shared_ptr<ForwardSink> sink;
};

struct SshWorker::Channel {
    enum class Phase { opening, pty, request, open };
    quint64 id = 0;
    ChannelSpec params;
    ssh_channel handle = nullptr;
    Phase phase = Phase::opening;
    std::shared_ptr<ChannelSink> sink;
    std::shared_ptr<Completion<void>> openDone;
    QElapsedTimer openTimer;
    std::deque<QByteArray> outQueue;
    qint64 outOffset = 0;
    bool eofRequested = false;
    bool eofSent = false;
    qint64 credit = SshChannel::kReceiveBuffer;
    // libssh grows the receive window to what a read asks for, sending an adjustment each time it
    // does. `windowAsked` is the window the last growing read asked for, `windowUsed` what has
    // arrived since; the read that grows it again comes once a quarter is used, not on every turn.
    qint64 windowAsked = 0;
    qint64 windowUsed = 0;
    qint64 unposted = 0;  // bytes put in the sink's box since its last post
    qint64 taken = 0;     // bytes put in the sink's box in all
    qint64 writtenUnposted = 0;  // bytes written since the UI side was last told
    QElapsedTimer lastPost;
    bool remoteEof = false;
    bool remoteClosed = false;
    bool eofPosted = false;
    bool closeRequested = false;  // the UI side closed it; the pump ends it
    bool openSent = false;        // the open request went out; the server's answer may be pending
    std::optional<int> exitStatus;
    QString exitSignal;
    std::optional<std::pair<int, int>> resize;
    ssh_channel_callbacks_struct callbacks{};
    // Whether libssh holds received data of stdout / stderr that the box has not taken. A channel
    // starts unknown: data may have come before its callbacks were set.
    bool heldInLib[2] = {true, true};

    // Moves up to the credit from `data` into the sink's box; returns how much it took. Before the
    // channel is open nothing is taken: the data waits in libssh until the pump reads it.
    //
    // `all` is for bytes a read already took out of libssh: they are kept whatever the credit says,
    // since libssh no longer holds them. (A read processes incoming packets before it copies, and
    // their callbacks may have used up the credit the read was sized for.)
    int take(const char *data, uint32_t len, bool isStderr, bool all = false) {
        if (len == 0 || (!all && (phase != Phase::open || credit <= 0))) return 0;
        const qint64 n = all ? qint64(len) : std::min<qint64>(len, credit);
        {
            std::lock_guard lock(sink->mutex);
            QByteArray &target = isStderr ? sink->inErr : sink->inOut;
            // Room for a few reads at once, so the box seldom grows (and moves) while it fills.
            if (target.isEmpty()) target.reserve(std::max<qint64>(n, kBoxReserve));
            target.append(data, n);
        }
        credit -= n;
        windowUsed += n;
        unposted += n;
        taken += n;
        return int(n);
    }
};

SshWorker::SshWorker(std::shared_ptr<ClientSink> sink)
    : m_sink(std::move(sink)), m_received(std::make_unique<ssh_counter_struct>()),
      m_socketIn(std::make_unique<ssh_counter_struct>()),
      m_nextForwardedId(kForwardedIdBase) {}

SshWorker::~SshWorker() { shutdown(); }

QString SshWorker::libError() const { return m_session ? text(ssh_get_error(m_session)) : QString(); }

bool SshWorker::sessionGone() const {
    return !m_session || (ssh_get_status(m_session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

void SshWorker::scheduleWake(std::chrono::milliseconds in) {
    if (!m_wakeTimer) {
        m_wakeTimer = new QTimer(this);
        m_wakeTimer->setSingleShot(true);
        // Deadlines are checked when it fires: a coarse timer may fire a little early.
        m_wakeTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_wakeTimer, &QTimer::timeout, this, [this] { pump(); });
    }
    if (!m_wakeTimer->isActive() || m_wakeTimer->remainingTime() > in.count()) m_wakeTimer->start(in);
}

// ---- connecting -------------------------------------------------------------------------------

void SshWorker::connectToHost(SshConnectOptions options, std::shared_ptr<Completion<SshHostKey>> done) {
    m_options = std::move(options);
    m_connectDone = std::move(done);
    if (m_options.connectTimeout.count() > 0) {
        m_connectTimer = new QTimer(this);
        m_connectTimer->setSingleShot(true);
        QObject::connect(m_connectTimer, &QTimer::timeout, this, [this] {
            if (m_phase == Phase::tcpConnecting || m_phase == Phase::handshaking) {
                failConnect(SshErrorKind::timeout, handshakeTimeoutText(m_options.connectTimeout));
            }
        });
        m_connectTimer->start(m_options.connectTimeout);
    }
    if (m_options.fd >= 0) {
        startSession(m_options.fd);
    } else {
        startTcp(m_options);
    }
}

void SshWorker::startTcp(const SshConnectOptions &options) {
    m_phase = Phase::tcpConnecting;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray host = options.host.toUtf8();
    const QByteArray port = QByteArray::number(options.port);
    const int gai = ::getaddrinfo(host.constData(), port.constData(), &hints, &found);
    if (gai != 0 || !found) {
        failConnect(SshErrorKind::transport, QStringLiteral("Cannot resolve %1: %2").arg(options.host, text(gai_strerror(gai))));
        return;
    }
    // The first address is tried; a refused IPv6 address does not fall back (neither does ssh -4/-6 less).
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        ::freeaddrinfo(found);
        failConnect(SshErrorKind::transport, errnoText(errno));
        return;
    }
    const int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
    const int connectErrno = errno;
    ::freeaddrinfo(found);
    m_fd = fd;
    m_ownsFdUntilSession = true;
    if (rc == 0) {
        startSession(fd);
        return;
    }
    if (connectErrno != EINPROGRESS) {
        failConnect(SshErrorKind::transport, errnoText(connectErrno));
        return;
    }
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    QObject::connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { onTcpWritable(); });
}

void SshWorker::onTcpWritable() {
    if (m_phase != Phase::tcpConnecting) return;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) {
        failConnect(SshErrorKind::transport, errnoText(soError));
        return;
    }
    startSession(m_fd);
}

void SshWorker::startSession(int fd) {
    m_fd = fd;
    m_ownsFdUntilSession = true;
    m_phase = Phase::handshaking;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails harmlessly on a socket pair
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_session = ssh_new();
    if (!m_session) {
        failConnect(SshErrorKind::transport, QStringLiteral("Out of memory"));
        return;
    }
    const int off = 0;
    const QByteArray host = m_options.host.toUtf8();
    const QByteArray user = m_options.user.toUtf8();
    const unsigned int port = m_options.port;
    // Never read ~/.ssh/config or ~/.ssh/known_hosts: host keys and settings are the program's own.
    ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &off);
    ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(m_session, SSH_OPTIONS_PORT, &port);
    if (!user.isEmpty()) ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(m_session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(m_session, SSH_OPTIONS_FD, &fd);
    m_ownsFdUntilSession = false;  // closed after ssh_free(), below
    ssh_set_blocking(m_session, 0);
    ssh_set_counters(m_session, m_socketIn.get(), m_received.get());
    ssh_set_message_callback(m_session, &SshWorker::onMessage, this);

    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QObject::connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { pump(); });
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { pump(); });
    pump();
}

bool SshWorker::stepHandshake() {
    const int rc = ssh_connect(m_session);
    if (rc == SSH_AGAIN) return false;
    if (rc != SSH_OK) {
        // A failed negotiation says what the server offers, not both full lists.
        const QString error = libError();
        failConnect(SshErrorKind::transport, negotiationFailureText(error).value_or(error));
        return true;
    }
    // From here on incoming packets are processed through an event context, also while no
    // channel reads: that is how a dropped link or a reply to a global request is noticed.
    m_event = ssh_event_new();
    if (!m_event || ssh_event_add_session(m_event, m_session) != SSH_OK) {
        failConnect(SshErrorKind::transport, QStringLiteral("Cannot watch the SSH session"));
        return true;
    }
    if (m_connectTimer) m_connectTimer->stop();
    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(m_session, &serverKey) != SSH_OK || !serverKey) {
        failConnect(SshErrorKind::transport, QStringLiteral("The server sent no host key"));
        return true;
    }
    SshHostKey key;
    char *base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(serverKey, &base64) == SSH_OK && base64) {
        key.blob = QByteArray::fromBase64(QByteArray(base64));
        ssh_string_free_char(base64);
    }
    key.type = text(ssh_key_type_to_char(ssh_key_type(serverKey)));
    unsigned char *hash = nullptr;
    size_t hashLen = 0;
    if (ssh_get_publickey_hash(serverKey, SSH_PUBLICKEY_HASH_MD5, &hash, &hashLen) == SSH_OK) {
        key.md5 = QByteArray(reinterpret_cast<const char *>(hash), int(hashLen));
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(serverKey);
    key.md5Fingerprint = sshMd5Fingerprint(key.blob);
    key.sha256Fingerprint = sshSha256Fingerprint(key.blob);
    m_phase = Phase::awaitingVerdict;
    completeFromWorker(std::exchange(m_connectDone, {}), std::move(key));
    return true;
}

void SshWorker::setHostKeyVerdict(bool accepted, std::shared_ptr<Completion<void>> done) {
    if (m_phase != Phase::awaitingVerdict) {
        fail(done, SshErrorKind::disconnected, QStringLiteral("The connection is closed"));
        return;
    }
    if (!accepted) {
        // Nothing secret was sent: authentication only starts after an accepted key.
        m_closedByUs = true;
        completeFromWorker(done, Unit{});
        shutdown();
        return;
    }
    m_hostKeyAccepted = true;
    m_phase = Phase::ready;
    completeFromWorker(done, Unit{});
    pump();
}

void SshWorker::failConnect(SshErrorKind kind, const QString &message) {
    fail(std::exchange(m_connectDone, {}), kind, message);
    m_closedByUs = true;  // a failed connect is reported by its own call, not as a disconnect
    shutdown();
}

// ---- authentication ---------------------------------------------------------------------------

// Ready means the host key was accepted: no authentication (nothing secret) goes out before.
template <typename T>
bool SshWorker::refuseUnlessReady(const std::shared_ptr<Completion<T>> &done) {
    if (m_phase == Phase::ready && m_hostKeyAccepted) return false;
    fail(done, SshErrorKind::disconnected, QStringLiteral("The connection is closed"));
    return true;
}

void SshWorker::startAuth(AuthStep step, std::shared_ptr<Completion<void>> done) {
    if (m_authDone) {
        fail(done, SshErrorKind::authDenied, QStringLiteral("Another authentication is in progress"));
        return;
    }
    m_authDone = std::move(done);
    m_authStep = step;
    pump();
}

void SshWorker::loginBanner(std::shared_ptr<Completion<QString>> done) {
    QString banner;
    if (m_session) {
        if (char *text = ssh_get_issue_banner(m_session)) {
            banner = QString::fromUtf8(text);
            ssh_string_free_char(text);
        }
    }
    completeFromWorker(done, banner);
}

void SshWorker::authenticatePassword(QByteArray password, std::shared_ptr<Completion<void>> done) {
    if (refuseUnlessReady(done)) return;
    if (!m_authDone) m_password = std::move(password);
    startAuth(AuthStep::noneMethod, std::move(done));
}

void SshWorker::loadKey(QByteArray keyText, std::optional<QByteArray> passphrase,
                        std::shared_ptr<Completion<KeyParseResult>> done) {
    if (refuseUnlessReady(done)) return;
    if (m_key) {
        ssh_key_free(m_key);
        m_key = nullptr;
    }
    KeyParseResult result;
    keyText.append('\0');
    const int rc = ssh_pki_import_privkey_base64(keyText.constData(), passphrase ? passphrase->constData() : nullptr,
                                                 passphrase ? nullptr : authCallbackRefuse,
                                                 &result.askedForPassphrase, &m_key);
    result.loaded = rc == SSH_OK && m_key;
    if (!result.loaded && m_key) {
        ssh_key_free(m_key);
        m_key = nullptr;
    }
    completeFromWorker(done, result);
}

void SshWorker::authenticateLoadedKey(std::shared_ptr<Completion<void>> done) {
    if (refuseUnlessReady(done)) return;
    if (!m_key) {
        fail(done, SshErrorKind::keyInvalid, QStringLiteral("No key is loaded"));
        return;
    }
    startAuth(AuthStep::publicKey, std::move(done));
}

bool SshWorker::stepAuth() {
    auto finish = [this](bool ok, QString message) {
        m_authStep = AuthStep::none;
        if (const std::optional<QString> byServer = serverDisconnectReason(message)) {
            message = loginEndedByServerText(*byServer);
        }
        m_password.fill('\0');
        m_password.clear();
        auto done = std::exchange(m_authDone, {});
        if (ok) {
            completeFromWorker(done, Unit{});
        } else {
            fail(done, SshErrorKind::authDenied, message);
        }
        return true;
    };
    switch (m_authStep) {
    case AuthStep::none:
        return false;
    case AuthStep::noneMethod: {
        const int rc = ssh_userauth_none(m_session, nullptr);
        if (rc == SSH_AUTH_AGAIN) return false;
        if (rc == SSH_AUTH_SUCCESS) return finish(true, {});
        if (rc == SSH_AUTH_ERROR) return finish(false, libError());
        const int methods = ssh_userauth_list(m_session, nullptr);
        if (methods & SSH_AUTH_METHOD_PASSWORD) {
            m_authStep = AuthStep::password;
        } else if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
            m_authStep = AuthStep::kbdint;
        } else {
            return finish(false, QStringLiteral("The server does not accept a password"));
        }
        return true;
    }
    case AuthStep::password: {
        const int rc = ssh_userauth_password(m_session, nullptr, m_password.constData());
        if (rc == SSH_AUTH_AGAIN) return false;
        if (rc == SSH_AUTH_SUCCESS) return finish(true, {});
        if (rc == SSH_AUTH_ERROR) return finish(false, libError());
        return finish(false, QStringLiteral("Permission denied (password)"));
    }
    case AuthStep::kbdint: {
        const int rc = ssh_userauth_kbdint(m_session, nullptr, nullptr);
        if (rc == SSH_AUTH_AGAIN) return false;
        if (rc == SSH_AUTH_SUCCESS) return finish(true, {});
        if (rc == SSH_AUTH_INFO) {
            // Hidden prompts get the password; shown ones (rare: a user name) get nothing.
            const int prompts = ssh_userauth_kbdint_getnprompts(m_session);
            for (int i = 0; i < prompts; ++i) {
                char echo = 0;
                ssh_userauth_kbdint_getprompt(m_session, unsigned(i), &echo);
                ssh_userauth_kbdint_setanswer(m_session, unsigned(i), echo ? "" : m_password.constData());
            }
            return true;
        }
        if (rc == SSH_AUTH_ERROR) return finish(false, libError());
        return finish(false, QStringLiteral("Permission denied (keyboard-interactive)"));
    }
    case AuthStep::publicKey: {
        const int rc = ssh_userauth_publickey(m_session, nullptr, m_key);
        if (rc == SSH_AUTH_AGAIN) return false;
        if (rc == SSH_AUTH_SUCCESS) return finish(true, {});
        if (rc == SSH_AUTH_ERROR) return finish(false, libError());
        return finish(false, QStringLiteral("Permission denied (publickey)"));
    }
    }
    return false;
}

// ---- global requests: pings and remote forwards, one at a time --------------------------------

void SshWorker::ping(std::chrono::milliseconds timeout, std::shared_ptr<Completion<std::optional<qint64>>> done) {
    if (refuseUnlessReady(done)) return;
    auto request = std::make_unique<GlobalRequest>();
    request->kind = GlobalRequest::Kind::ping;
    request->address = kPingAddress;
    request->timeout = timeout;
    request->pingDone = std::move(done);
    request->timer.start();  // a ping waiting behind another request counts that wait as latency
    if (timeout.count() > 0) scheduleWake(timeout);
    m_globals.push_back(std::move(request));
    pump();
}

void SshWorker::listenRemote(QByteArray address, quint16 port, std::shared_ptr<ForwardSink> sink,
                             std::shared_ptr<Completion<quint16>> done) {
    if (refuseUnlessReady(done)) return;
    auto request = std::make_unique<GlobalRequest>();
    request->kind = GlobalRequest::Kind::listen;
    request->address = std::move(address);
    request->port = port;
    request->sink = std::move(sink);
    request->listenDone = std::move(done);
    m_globals.push_back(std::move(request));
    pump();
}

void SshWorker::cancelRemote(QByteArray address, quint16 port, std::shared_ptr<Completion<void>> done) {
    m_forwards.erase(port);
    if (m_phase != Phase::ready) {
        if (done) completeFromWorker(done, Unit{});
        return;
    }
    auto request = std::make_unique<GlobalRequest>();
    request->kind = GlobalRequest::Kind::cancel;
    request->address = std::move(address);
    request->port = port;
    request->cancelDone = std::move(done);
    m_globals.push_back(std::move(request));
    pump();
}

bool SshWorker::stepGlobal() {
    bool progress = false;
    // Time-outs first: a ping that got no answer reports it at once, although its request stays
    // at the head until the (late) reply arrives, so that replies keep matching their requests.
    for (auto &request : m_globals) {
        if (request->kind == GlobalRequest::Kind::ping && !request->abandoned && request->timeout.count() > 0 &&
            request->timer.elapsed() >= request->timeout.count()) {
            request->abandoned = true;
            completeFromWorker(request->pingDone, std::optional<qint64>());
            progress = true;
        }
    }
    while (!m_globals.empty()) {
        GlobalRequest &request = *m_globals.front();
        int rc = SSH_ERROR;
        int bound = 0;
        const char *address = request.address.constData();
        switch (request.kind) {
        case GlobalRequest::Kind::ping:
        case GlobalRequest::Kind::cancel:
            rc = ssh_channel_cancel_forward(m_session, address, request.port);
            break;
        case GlobalRequest::Kind::listen:
            rc = ssh_channel_listen_forward(m_session, address, request.port, &bound);
            break;
        }
        if (!request.sent && request.kind == GlobalRequest::Kind::ping) request.timer.restart();
        request.sent = true;
        if (rc == SSH_AGAIN) break;
        progress = true;
        // A refusal is a reply too; a dead session is not.
        const bool answered = !sessionGone();
        switch (request.kind) {
        case GlobalRequest::Kind::ping:
            if (!request.abandoned) {
                completeFromWorker(request.pingDone,
                                   answered ? std::optional<qint64>(request.timer.elapsed()) : std::nullopt);
            }
            break;
        case GlobalRequest::Kind::listen:
            if (rc == SSH_OK) {
                const quint16 port = request.port != 0 ? request.port : quint16(bound);
                m_forwards[port] = request.sink;
                completeFromWorker(request.listenDone, port);
            } else {
                fail(request.listenDone, answered ? SshErrorKind::forwardDenied : SshErrorKind::disconnected,
                     answered ? QStringLiteral("Server denied remote forward of port %1").arg(request.port) : libError());
            }
            break;
        case GlobalRequest::Kind::cancel:
            if (request.cancelDone) completeFromWorker(request.cancelDone, Unit{});
            break;
        }
        m_globals.pop_front();
    }
    // Wake up for the next ping deadline.
    for (auto &request : m_globals) {
        if (request->kind == GlobalRequest::Kind::ping && !request->abandoned && request->timeout.count() > 0) {
            const qint64 left = request->timeout.count() - request->timer.elapsed();
            scheduleWake(std::chrono::milliseconds(std::max<qint64>(1, left)));
        }
    }
    return progress;
}

// The server opens a channel for a remote forward. Handled here, while libssh processes the
// packet, so that it is seen whichever call happened to read it.
int SshWorker::onMessage(ssh_session, ssh_message_struct *message, void *userdata) {
    auto *self = static_cast<SshWorker *>(userdata);
    if (ssh_message_type(message) != SSH_REQUEST_CHANNEL_OPEN ||
        ssh_message_subtype(message) != SSH_CHANNEL_FORWARDED_TCPIP) {
        return 1;  // libssh refuses it
    }
    auto it = self->m_forwards.find(quint16(ssh_message_channel_request_open_destination_port(message)));
    if (it == self->m_forwards.end()) return 1;
    ssh_channel handle = ssh_message_channel_request_open_reply_accept(message);
    if (!handle) return 0;
    auto channel = std::make_unique<Channel>();
    channel->id = self->m_nextForwardedId++;
    channel->params.kind = ChannelKind::forwarded;
    channel->handle = handle;
    channel->phase = Channel::Phase::open;
    channel->sink = std::make_shared<ChannelSink>();
    const quint64 id = channel->id;
    auto forwardSink = it->second;
    auto channelSink = channel->sink;
    postToUi([forwardSink, channelSink, id] {
        if (forwardSink->owner) forwardSink->owner->deliverChannel(id, channelSink);
        // No one took it (the forward object is gone): close it again.
        if (!channelSink->owner && forwardSink->worker) {
            forwardSink->worker->post([id](SshWorker &w) { w.channelClose(id); });
        }
    });
    Channel &c = *channel;
    self->m_channels.emplace(id, std::move(channel));
    self->installCallbacks(c);
    return 0;
}

void SshWorker::installCallbacks(Channel &c) {
    ssh_callbacks_init(&c.callbacks);
    c.callbacks.userdata = &c;
    // Data goes from libssh's packet straight into the channel's box while the UI side has credit
    // for it; what is left stays in libssh's buffer and the pump reads it once credit is back. The
    // packet counter brings the pump back to a channel whose state changed.
    c.callbacks.channel_data_function = [](ssh_session, ssh_channel, void *data, uint32_t len, int isStderr,
                                           void *u) -> int {
        // libssh offers all it holds for the stream each time, so what is not taken now is exactly
        // what waits there.
        Channel &c = *static_cast<Channel *>(u);
        const int taken = c.take(static_cast<const char *>(data), len, isStderr != 0);
        c.heldInLib[isStderr != 0] = uint32_t(taken) < len;
        return taken;
    };
    c.callbacks.channel_eof_function = [](ssh_session, ssh_channel, void *u) {
        static_cast<Channel *>(u)->remoteEof = true;
    };
    c.callbacks.channel_close_function = [](ssh_session, ssh_channel, void *u) {
        static_cast<Channel *>(u)->remoteClosed = true;
    };
    c.callbacks.channel_exit_status_function = [](ssh_session, ssh_channel, int status, void *u) {
        static_cast<Channel *>(u)->exitStatus = status;
    };
    c.callbacks.channel_exit_signal_function = [](ssh_session, ssh_channel, const char *signal, int, const char *,
                                                  const char *, void *u) {
        static_cast<Channel *>(u)->exitSignal = text(signal);
    };
    ssh_set_channel_callbacks(c.handle, &c.callbacks);
}

// ---- channels ---------------------------------------------------------------------------------

void SshWorker::openChannel(quint64 id, ChannelSpec params, std::shared_ptr<ChannelSink> sink,
                            std::shared_ptr<Completion<void>> done) {
    if (refuseUnlessReady(done)) return;
    auto channel = std::make_unique<Channel>();
    channel->id = id;
    channel->params = std::move(params);
    channel->sink = std::move(sink);
    channel->openDone = std::move(done);
    channel->handle = ssh_channel_new(m_session);
    if (!channel->handle) {
        fail(channel->openDone, SshErrorKind::channelFailed, libError());
        return;
    }
    Channel &c = *channel;
    installCallbacks(c);
    c.openTimer.start();
    if (c.params.openTimeout.count() > 0) scheduleWake(c.params.openTimeout);
    m_channels.emplace(id, std::move(channel));
    pump();
}

void SshWorker::channelConsumed(quint64 id, qint64 bytes) {
    auto it = m_channels.find(id);
    if (it == m_channels.end()) return;
    it->second->credit += bytes;
    pump();
}

void SshWorker::channelTakeWrites(quint64 id, const std::shared_ptr<ChannelSink> &sink) {
    std::vector<QByteArray> taken;
    {
        std::lock_guard lock(sink->mutex);
        taken.swap(sink->outbox);
        sink->outPosted = false;
    }
    auto it = m_channels.find(id);
    if (it == m_channels.end()) return;
    Channel &c = *it->second;
    if (c.eofRequested) return;
    for (QByteArray &data : taken) c.outQueue.push_back(std::move(data));
    pump();
}

void SshWorker::channelSendEof(quint64 id) {
    auto it = m_channels.find(id);
    if (it == m_channels.end()) return;
    it->second->eofRequested = true;
    pump();
}

void SshWorker::channelResize(quint64 id, int columns, int rows) {
    auto it = m_channels.find(id);
    if (it == m_channels.end()) return;
    it->second->resize = std::make_pair(columns, rows);
    pump();
}

void SshWorker::channelClose(quint64 id) {
    auto it = m_channels.find(id);
    if (it == m_channels.end()) return;
    // Closing talks to libssh, which may read packets for other channels on the way: only the pump
    // does that, so that what it reads is acted on and the notifiers follow.
    it->second->closeRequested = true;
    pump();
}

// Tells the UI side how much of what it wrote has gone out since it was last told.
void SshWorker::postWritten(Channel &c) {
    const qint64 written = std::exchange(c.writtenUnposted, 0);
    if (written == 0) return;
    auto sink = c.sink;
    postToUi([sink, written] {
        if (sink->owner) sink->owner->deliverWritten(written);
    });
}

// Hands what the channel's box gathered to the UI side: whoever adds to an empty box posts the one
// event that drains it, so data that comes while that event waits goes with it.
void SshWorker::postReceived(Channel &c) {
    if (c.unposted == 0) return;
    c.unposted = 0;
    c.lastPost.start();
    auto sink = c.sink;
    {
        std::lock_guard lock(sink->mutex);
        if (sink->inPosted) return;
        sink->inPosted = true;
    }
    postToUi([sink] {
        QByteArray out;
        QByteArray err;
        {
            std::lock_guard lock(sink->mutex);
            out = std::exchange(sink->inOut, {});
            err = std::exchange(sink->inErr, {});
            sink->inPosted = false;
        }
        if (sink->owner) sink->owner->deliverData(std::move(out), std::move(err));
    });
}

// Ends a channel: tells the UI side (unless the UI closed it) and frees the libssh channel.
void SshWorker::finishChannel(Channel &channel, const QString &error) {
    postWritten(channel);
    postReceived(channel);
    auto sink = channel.sink;
    const std::optional<int> status = channel.exitStatus;
    const QString signal = channel.exitSignal;
    postToUi([sink, status, signal, error] {
        if (sink->owner) sink->owner->deliverFinished(status, signal, error);
    });
    if (channel.handle) {
        // libssh may keep the channel until the server's answer to a pending open or close
        // arrives: it must not call back into the record freed below.
        ssh_remove_channel_callbacks(channel.handle, &channel.callbacks);
        const bool openPending = channel.phase == Channel::Phase::opening && channel.openSent &&
                                 !sessionGone() && !ssh_channel_is_open(channel.handle);
        if (openPending) {
            m_abandonedOpens.push_back({channel.handle, channel.params});
        } else {
            // Only a channel the server confirmed may be closed: a close for a refused one names a
            // channel number the server never gave, and it would drop the connection for that.
            if (!sessionGone() && ssh_channel_is_open(channel.handle)) ssh_channel_close(channel.handle);
            ssh_channel_free(channel.handle);
        }
        channel.handle = nullptr;
    }
    m_channels.erase(channel.id);
}

// Sends a channel's open request, or, once sent, checks whether the server has answered it.
static int requestOpen(ssh_channel handle, const ChannelSpec &params) {
    return params.kind == ChannelKind::directTcpip
               ? ssh_channel_open_forward(handle, params.host.constData(), params.port, params.originHost.constData(),
                                          params.originPort)
               : ssh_channel_open_session(handle);
}

bool SshWorker::stepAbandonedOpens() {
    bool progress = false;
    for (auto it = m_abandonedOpens.begin(); it != m_abandonedOpens.end();) {
        const int rc = requestOpen(it->handle, it->params);
        if (rc == SSH_AGAIN) {
            ++it;
            continue;
        }
        if (rc == SSH_OK) ssh_channel_close(it->handle);
        ssh_channel_free(it->handle);
        it = m_abandonedOpens.erase(it);
        progress = true;
    }
    return progress;
}

bool SshWorker::stepChannel(Channel &c) {
    if (c.closeRequested) {
        if (c.openDone) fail(std::exchange(c.openDone, {}), SshErrorKind::channelFailed, QStringLiteral("Channel closed"));
        finishChannel(c, {});
        return true;
    }
    if (c.phase != Channel::Phase::open) {
        if (c.params.openTimeout.count() > 0) {
            const qint64 left = c.params.openTimeout.count() - c.openTimer.elapsed();
            if (left <= 0) {
                fail(std::exchange(c.openDone, {}), SshErrorKind::timeout,
                     QStringLiteral("Opening the channel timed out"));
                finishChannel(c, {});
                return true;
            }
            // Any wake-up before the deadline (packets, other timers) must leave one for it.
            scheduleWake(std::chrono::milliseconds(left));
        }
        int rc = SSH_ERROR;
        switch (c.phase) {
        case Channel::Phase::opening:
            rc = requestOpen(c.handle, c.params);
            c.openSent = true;
            break;
        case Channel::Phase::pty:
            rc = ssh_channel_request_pty_size(c.handle, c.params.pty->term.toUtf8().constData(), c.params.pty->columns,
                                              c.params.pty->rows);
            break;
        case Channel::Phase::request:
            if (c.params.kind == ChannelKind::shell) {
                rc = ssh_channel_request_shell(c.handle);
            } else if (c.params.kind == ChannelKind::exec) {
                rc = ssh_channel_request_exec(c.handle, c.params.command.constData());
            } else {
                rc = ssh_channel_request_subsystem(c.handle, c.params.command.constData());
            }
            break;
        case Channel::Phase::open:
            break;
        }
        if (rc == SSH_AGAIN) return false;
        if (rc != SSH_OK) {
            QString message = libError();
            if (message.isEmpty()) message = QStringLiteral("The server refused the channel");
            fail(std::exchange(c.openDone, {}), sessionGone() ? SshErrorKind::disconnected : SshErrorKind::channelFailed,
                 message);
            finishChannel(c, {});
            return true;
        }
        if (c.phase == Channel::Phase::opening) {
            if (c.params.kind == ChannelKind::directTcpip) {
                c.phase = Channel::Phase::open;
            } else {
                c.phase = c.params.pty ? Channel::Phase::pty : Channel::Phase::request;
            }
        } else if (c.phase == Channel::Phase::pty) {
            c.phase = Channel::Phase::request;
        } else {
            c.phase = Channel::Phase::open;
        }
        if (c.phase == Channel::Phase::open) completeFromWorker(std::exchange(c.openDone, {}), Unit{});
        return true;
    }

    bool progress = false;
    if (c.resize) {
        ssh_channel_change_pty_size(c.handle, c.resize->first, c.resize->second);
        c.resize.reset();
    }
    // Writes: as much as the window takes; the rest waits for a window adjustment.
    qint64 written = 0;
    while (!c.outQueue.empty()) {
        const QByteArray &front = c.outQueue.front();
        const qint64 left = front.size() - c.outOffset;
        const int n = ssh_channel_write(c.handle, front.constData() + c.outOffset, uint32_t(left));
        if (n < 0) {
            const QString error = sessionGone() ? libError() : QString();
            c.outQueue.clear();
            if (!error.isEmpty()) {
                finishChannel(c, error);
                return true;
            }
            // The peer closed its side: what is left cannot be delivered. Report it as written so
            // no producer waits forever; the channel's end follows.
            break;
        }
        if (n == 0) break;
        written += n;
        c.outOffset += n;
        if (c.outOffset == front.size()) {
            c.outQueue.pop_front();
            c.outOffset = 0;
        }
    }
    if (written > 0) {
        progress = true;
        c.writtenUnposted += written;  // told once per pump
    }
    if (c.outQueue.empty() && c.eofRequested && !c.eofSent) {
        c.eofSent = true;
        ssh_channel_send_eof(c.handle);
        progress = true;
    }
    // Reads, up to what the UI side can still take. Most data is already in the box: the data
    // callback took it while libssh processed its packet; what is read here is what waited in
    // libssh for credit. Polling one stream may process packets that bring data for the other, so
    // end-of-file and close count only when seen before the reads (the packet counter brings the
    // pump back for what came during them).
    const bool eofBefore = c.remoteEof;
    const bool closedBefore = c.remoteClosed;
    const qint64 takenBefore = c.taken;
    bool drained[2] = {false, false};
    auto readInto = [&](int stream, qint64 want) {
        if (m_readBuffer.size() < want) m_readBuffer.resize(want);
        const int n = ssh_channel_read_timeout(c.handle, m_readBuffer.data(), uint32_t(want), stream, 0);
        if (n > 0) c.take(m_readBuffer.constData(), uint32_t(n), stream == 1, /*all=*/true);
        return n;
    };
    for (int stream = 0; stream < 2; ++stream) {
        // What the callback took needs no read (nor the poll of the socket that comes with one).
        if (!c.heldInLib[stream]) {
            drained[stream] = true;
            continue;
        }
        while (c.credit > 0) {
            // Nothing buffered, end of file (SSH_EOF) or an error.
            const int available = ssh_channel_poll(c.handle, stream);
            if (available <= 0 || readInto(stream, std::min<qint64>(c.credit, available)) <= 0) {
                if (available <= 0) c.heldInLib[stream] = false;
                drained[stream] = true;
                break;
            }
        }
    }
    // The window follows the credit: a read asking for it grows the window (it polls too, and what
    // arrives meanwhile goes through the callback).
    const bool tcp = c.params.kind == ChannelKind::directTcpip || c.params.kind == ChannelKind::forwarded;
    const qint64 target = std::min(c.credit, tcp ? kTcpWindow : kReadBlock);
    if (target > 0 && !c.remoteEof && target - std::max<qint64>(0, c.windowAsked - c.windowUsed) >= target / 4) {
        c.windowAsked = target;
        c.windowUsed = 0;
        if (readInto(0, target) > 0) drained[0] = false;
    }
    const qint64 received = c.taken - takenBefore;
    if (received > 0) progress = true;
    if (c.unposted >= kPostBatch) postReceived(c);
    const bool allRead = drained[0] && drained[1] && received == 0;
    if ((eofBefore || closedBefore) && allRead && !c.eofPosted) {
        c.eofPosted = true;
        postReceived(c);  // the data goes before its end
        auto sink = c.sink;
        postToUi([sink] {
            if (sink->owner) sink->owner->deliverEof();
        });
        progress = true;
    }
    if (allRead && closedBefore) {
        finishChannel(c, sessionGone() ? libError() : QString());
        return true;
    }
    return progress;
}

// ---- the pump ---------------------------------------------------------------------------------

void SshWorker::pump() {
    if (m_pumping || !m_session || m_phase == Phase::dead || m_phase == Phase::tcpConnecting) return;
    m_pumping = true;
    if (m_event) ssh_event_dopoll(m_event, 0);
    bool unfinished = false;
    for (int round = 0;; ++round) {
        const uint64_t packetsBefore = m_received->in_packets;
        bool progress = false;
        if (m_phase == Phase::handshaking) {
            progress |= stepHandshake();
            if (!m_session) break;
        }
        if (m_phase == Phase::ready) {
            // Any libssh call may read and process input for others. Channels go first; what
            // their calls processed for a later step is seen by that step, and what a later step
            // processed for an earlier one is seen in the next round.
            std::vector<quint64> ids;
            ids.reserve(m_channels.size());
            for (const auto &entry : m_channels) ids.push_back(entry.first);
            for (quint64 id : ids) {
                auto it = m_channels.find(id);
                if (it != m_channels.end()) progress |= stepChannel(*it->second);
            }
            if (m_phase == Phase::ready) progress |= stepAbandonedOpens();
            if (m_phase == Phase::ready) progress |= stepAuth();
            if (m_phase == Phase::ready) progress |= stepGlobal();
        }
        if (!m_session || m_phase == Phase::dead) break;
        if (!progress && m_received->in_packets == packetsBefore) {
            // The steps are done with what came so far: one more look at the socket (libssh reads
            // at most 4 KiB a time), and another round for whatever it brought.
            if (!m_event) break;
            const uint64_t bytesBefore = m_socketIn->in_bytes;
            ssh_event_dopoll(m_event, 0);
            if (m_socketIn->in_bytes == bytesBefore && m_received->in_packets == packetsBefore) break;
        }
        if (round + 1 == kPumpRounds) {
            unfinished = true;
            break;
        }
    }
    m_pumping = false;
    for (auto &entry : m_channels) {
        Channel &c = *entry.second;
        postWritten(c);
        if (c.unposted == 0) continue;
        const qint64 sinceLast = c.lastPost.isValid() ? c.lastPost.nsecsElapsed() : std::numeric_limits<qint64>::max();
        if (c.unposted <= kPostAtOnce || sinceLast >= std::chrono::nanoseconds(kPostInterval).count()) {
            postReceived(c);
        } else {
            scheduleWake(kPostInterval);
        }
    }
    if (m_session && m_phase != Phase::dead && sessionGone()) {
        goDead(libError());
        return;
    }
    // What is left may sit in libssh's buffers, where no notifier sees it.
    if (unfinished) scheduleWake(std::chrono::milliseconds(0));
    armNotifiers();
}

void SshWorker::armNotifiers() {
    if (!m_session || !m_writeNotifier) return;
    m_writeNotifier->setEnabled((ssh_get_poll_flags(m_session) & SSH_WRITE_PENDING) != 0);
}

void SshWorker::goDead(const QString &reason) {
    const QString why = reason.isEmpty() ? QStringLiteral("Connection closed") : reason;
    // The server hung up on a login with its reason ("Too many authentication failures"): that is
    // a refused login, not a lost connection.
    if (m_authDone) {
        if (const std::optional<QString> byServer = serverDisconnectReason(why)) {
            m_authStep = AuthStep::none;
            fail(std::exchange(m_authDone, {}), SshErrorKind::authDenied, loginEndedByServerText(*byServer));
        }
    }
    debugLog(QStringLiteral("ssh"),
             QStringLiteral("connection to %1:%2 ended: %3").arg(m_options.host).arg(m_options.port).arg(why));
    if (m_connectDone) fail(std::exchange(m_connectDone, {}), SshErrorKind::transport, why);
    shutdownWith(why);
}

void SshWorker::shutdown() { shutdownWith(QStringLiteral("The connection is closed")); }

void SshWorker::shutdownWith(const QString &why) {
    if (m_phase == Phase::dead) return;
    const bool reportLoss = !m_closedByUs && (m_phase == Phase::ready || m_phase == Phase::awaitingVerdict);
    m_phase = Phase::dead;
    fail(std::exchange(m_connectDone, {}), SshErrorKind::disconnected, why);
    fail(std::exchange(m_authDone, {}), SshErrorKind::disconnected, why);
    for (auto &request : m_globals) {
        if (request->pingDone && !request->abandoned) completeFromWorker(request->pingDone, std::optional<qint64>());
        fail(request->listenDone, SshErrorKind::disconnected, why);
        if (request->cancelDone) completeFromWorker(request->cancelDone, Unit{});
    }
    m_globals.clear();
    m_forwards.clear();
    std::vector<quint64> ids;
    for (const auto &entry : m_channels) ids.push_back(entry.first);
    for (quint64 id : ids) {
        auto it = m_channels.find(id);
        if (it == m_channels.end()) continue;
        Channel &c = *it->second;
        fail(std::exchange(c.openDone, {}), SshErrorKind::disconnected, why);
        finishChannel(c, reportLoss ? why : QStringLiteral("The connection is closed"));
    }
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    delete m_wakeTimer;
    m_wakeTimer = nullptr;
    delete m_connectTimer;
    m_connectTimer = nullptr;
    if (m_key) {
        ssh_key_free(m_key);
        m_key = nullptr;
    }
    if (m_session) {
        // libssh closes the descriptor itself when the socket fails and then reports none; a
        // descriptor it still holds is ours to close. Closing it again after libssh did could close
        // whatever socket another thread opened under the same number meanwhile.
        const int held = ssh_get_fd(m_session);
        if (!sessionGone()) ssh_disconnect(m_session);
        if (m_event) {
            ssh_event_remove_session(m_event, m_session);
            ssh_event_free(m_event);
            m_event = nullptr;
        }
        // ssh_free() frees the channels still awaiting an answer along with the session.
        m_abandonedOpens.clear();
        ssh_free(m_session);
        m_session = nullptr;
        // ssh_disconnect() and ssh_free() leave a descriptor set with SSH_OPTIONS_FD open: without
        // this every connection leaked its socket, and a transport's pump never saw the end.
        if (held >= 0) ::close(held);
        m_fd = -1;
    } else if (m_ownsFdUntilSession && m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (reportLoss) {
        auto sink = m_sink;
        postToUi([sink, why] {
            if (sink->owner) sink->owner->onLinkLost(why);
        });
    }
}

}  // namespace qo::detail
