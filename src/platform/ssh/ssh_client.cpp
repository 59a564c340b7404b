#include "platform/ssh/ssh_client.h"

#include "platform/ssh/ssh_worker.h"

#include <QCoroTask>
#include <QPointer>
#include <QThread>

#include <unistd.h>

namespace qo {

namespace {

template <typename T>
std::shared_ptr<detail::Completion<T>> makeCompletion() {
    return std::make_shared<detail::Completion<T>>();
}

SshError closedError() { return SshError(SshErrorKind::disconnected, QStringLiteral("The connection is closed")); }

// Queues fn on the worker, or fails the completion at once when the worker is gone.
template <typename T, typename Fn>
void postOrFail(const std::shared_ptr<detail::WorkerHandle> &worker, const std::shared_ptr<detail::Completion<T>> &done,
                Fn &&fn) {
    if (!worker->post(std::forward<Fn>(fn))) done->fail(std::make_exception_ptr(closedError()));
}

}  // namespace

SshClient::SshClient(QObject *parent) : QObject(parent), m_sink(std::make_shared<detail::ClientSink>()) {
    m_sink->owner = this;
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("ssh-client"));
    auto *worker = new detail::SshWorker(m_sink);
    worker->moveToThread(m_thread);
    m_worker = std::make_shared<detail::WorkerHandle>(worker);
    QObject::connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread->start();
}

SshClient::~SshClient() {
    m_sink->owner = nullptr;
    // The worker fails what is still pending (those coroutines resume later on the UI thread),
    // then frees libssh's objects on its own thread before the thread ends.
    m_worker->post([](detail::SshWorker &w) { w.shutdown(); });
    m_worker->detach();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void SshClient::ensureUsable(bool needAuth) const {
    if (m_ended) throw closedError();
    if (!m_connected) throw SshError(SshErrorKind::disconnected, QStringLiteral("Not connected"));
    if (needAuth && !m_authenticated) throw SshError(SshErrorKind::authDenied, QStringLiteral("Not authenticated"));
}

QCoro::Task<SshHostKey> SshClient::connect(SshConnectOptions options, SshHostKeyVerifier verifier) {
    if (m_connecting || m_connected || m_ended) {
        if (options.fd >= 0) ::close(options.fd);
        throw SshError(SshErrorKind::transport, QStringLiteral("The client was already used for a connection"));
    }
    m_connecting = true;
    QPointer<SshClient> self(this);
    auto worker = m_worker;
    auto handshake = makeCompletion<SshHostKey>();
    postOrFail(worker, handshake, [options, handshake](detail::SshWorker &w) { w.connectToHost(options, handshake); });
    SshHostKey key;
    try {
        key = co_await handshake;
    } catch (...) {
        if (self) m_connecting = false;
        throw;
    }

    bool accepted = false;
    QString why;
    try {
        accepted = verifier ? co_await verifier(key) : false;
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
    }
    auto verdict = makeCompletion<void>();
    postOrFail(worker, verdict, [accepted, verdict](detail::SshWorker &w) { w.setHostKeyVerdict(accepted, verdict); });
    co_await verdict;
    if (!accepted) {
        if (self) {
            m_connecting = false;
            m_ended = true;
        }
        throw SshError(SshErrorKind::hostKeyRefused,
                       why.isEmpty() ? QStringLiteral("The host key was not accepted") : why);
    }
    if (!self) throw closedError();
    m_connecting = false;
    m_connected = true;
    m_hostKey = key;
    co_return key;
}

QCoro::Task<void> SshClient::authenticatePassword(QString password) {
    ensureUsable(false);
    QPointer<SshClient> self(this);
    auto done = makeCompletion<void>();
    postOrFail(m_worker, done,
               [pw = password.toUtf8(), done](detail::SshWorker &w) { w.authenticatePassword(pw, done); });
    co_await done;
    if (self) m_authenticated = true;
}

QCoro::Task<QString> SshClient::loginBanner() {
    ensureUsable(false);
    auto done = makeCompletion<QString>();
    postOrFail(m_worker, done, [done](detail::SshWorker &w) { w.loginBanner(done); });
    co_return co_await done;
}

QCoro::Task<void> SshClient::authenticateKey(QByteArray privateKeyText, SshPassphrasePrompt prompt) {
    ensureUsable(false);
    QPointer<SshClient> self(this);
    auto worker = m_worker;
    auto load = [worker](const QByteArray &text, std::optional<QByteArray> passphrase) {
        auto done = makeCompletion<detail::KeyParseResult>();
        postOrFail(worker, done,
                   [text, passphrase, done](detail::SshWorker &w) { w.loadKey(text, passphrase, done); });
        return done;
    };
    detail::KeyParseResult parsed = co_await load(privateKeyText, std::nullopt);
    if (!parsed.loaded) {
        if (!parsed.askedForPassphrase) {
            throw SshError(SshErrorKind::keyInvalid, QStringLiteral("The private key could not be read"));
        }
        std::optional<QString> answer;
        if (prompt) answer = co_await prompt();
        if (!answer) throw SshError(SshErrorKind::authCancelled, QStringLiteral("The passphrase prompt was cancelled"));
        if (!self) throw closedError();
        parsed = co_await load(privateKeyText, answer->toUtf8());
        if (!parsed.loaded) {
            throw SshError(SshErrorKind::keyDecryptFailed,
                           QStringLiteral("The passphrase did not unlock the private key"));
        }
    }
    auto done = makeCompletion<void>();
    postOrFail(worker, done, [done](detail::SshWorker &w) { w.authenticateLoadedKey(done); });
    co_await done;
    if (self) m_authenticated = true;
}

QCoro::Task<std::unique_ptr<SshChannel>> SshClient::openChannel(int kind, QByteArray command,
                                                                std::optional<SshPtyOptions> pty, QByteArray host,
                                                                quint16 port, QByteArray originHost,
                                                                quint16 originPort, std::chrono::milliseconds timeout) {
    ensureUsable(true);
    detail::ChannelSpec params;
    params.kind = static_cast<detail::ChannelKind>(kind);
    params.command = std::move(command);
    params.pty = std::move(pty);
    params.host = std::move(host);
    params.port = port;
    params.originHost = std::move(originHost);
    params.originPort = originPort;
    params.openTimeout = timeout;
    const quint64 id = m_nextChannelId++;
    auto sink = std::make_shared<detail::ChannelSink>();
    // The channel object exists before the worker opens it, so that no early data is lost.
    std::unique_ptr<SshChannel> channel(new SshChannel(m_worker, id, sink));
    auto done = makeCompletion<void>();
    postOrFail(m_worker, done, [id, params, sink, done](detail::SshWorker &w) { w.openChannel(id, params, sink, done); });
    try {
        co_await done;
    } catch (...) {
        // The worker has already dropped the channel; nothing to close.
        channel->m_finished = true;
        throw;
    }
    co_return channel;
}

QCoro::Task<std::unique_ptr<SshChannel>> SshClient::openShell(SshPtyOptions pty) {
    return openChannel(int(detail::ChannelKind::shell), {}, pty, {}, 0, {}, 0, {});
}

QCoro::Task<std::unique_ptr<SshChannel>> SshClient::openExec(QString command, std::optional<SshPtyOptions> pty) {
    return openChannel(int(detail::ChannelKind::exec), command.toUtf8(), pty, {}, 0, {}, 0, {});
}

QCoro::Task<std::unique_ptr<SshChannel>> SshClient::openSubsystem(QString name) {
    return openChannel(int(detail::ChannelKind::subsystem), name.toUtf8(), std::nullopt, {}, 0, {}, 0, {});
}

QCoro::Task<std::unique_ptr<SshChannel>> SshClient::openDirectTcpip(QString host, quint16 port,
                                                                    std::chrono::milliseconds timeout,
                                                                    QString originHost, quint16 originPort) {
    return openChannel(int(detail::ChannelKind::directTcpip), {}, std::nullopt, host.toUtf8(), port,
                       originHost.toUtf8(), originPort, timeout);
}

QCoro::Task<SshExecResult> SshClient::exec(QString command) {
    std::unique_ptr<SshChannel> channel = co_await openExec(command);
    channel->sendEof();
    SshExecResult result;
    // Both streams are drained as they come: the channel ends only after both were read.
    while (true) {
        result.out += channel->readAll();
        result.err += channel->readAllStderr();
        if (channel->isFinished()) break;
        if (!co_await channel->waitForReadyRead()) co_await channel->waitForFinished();
    }
    if (!channel->errorText().isEmpty()) throw SshError(SshErrorKind::disconnected, channel->errorText());
    result.exitStatus = channel->exitStatus();
    result.exitSignal = channel->exitSignal();
    co_return result;
}

QCoro::Task<std::unique_ptr<SshRemoteForward>> SshClient::listenRemote(QString address, quint16 port) {
    ensureUsable(true);
    auto sink = std::make_shared<detail::ForwardSink>();
    const QByteArray addr = address.toUtf8();
    sink->worker = m_worker;
    std::unique_ptr<SshRemoteForward> forward(new SshRemoteForward(m_worker, addr, port, sink));
    auto done = makeCompletion<quint16>();
    postOrFail(m_worker, done,
               [addr, port, sink, done](detail::SshWorker &w) { w.listenRemote(addr, port, sink, done); });
    try {
        forward->m_port = co_await done;
    } catch (...) {
        forward->m_closed = true;
        throw;
    }
    co_return forward;
}

QCoro::Task<std::optional<qint64>> SshClient::ping(std::chrono::milliseconds timeout) {
    ensureUsable(false);
    auto done = makeCompletion<std::optional<qint64>>();
    postOrFail(m_worker, done, [timeout, done](detail::SshWorker &w) { w.ping(timeout, done); });
    co_return co_await done;
}

void SshClient::close() {
    if (m_ended) return;
    m_ended = true;
    m_worker->post([](detail::SshWorker &w) { w.shutdown(); });
    Q_EMIT ended();
}

void SshClient::onLinkLost(const QString &reason) {
    const bool wasEnded = m_ended;
    const bool wasUp = m_connected && !m_ended;
    m_ended = true;
    if (wasUp) Q_EMIT disconnected(reason);
    if (!wasEnded) Q_EMIT ended();
}

SshRemoteForward::SshRemoteForward(std::shared_ptr<detail::WorkerHandle> worker, QByteArray address, quint16 port,
                                   std::shared_ptr<detail::ForwardSink> sink)
    : m_worker(std::move(worker)), m_address(std::move(address)), m_port(port), m_sink(std::move(sink)) {
    m_sink->owner = this;
}

SshRemoteForward::~SshRemoteForward() {
    m_sink->owner = nullptr;
    if (!m_closed) {
        auto done = makeCompletion<void>();
        const QByteArray address = m_address;
        const quint16 port = m_port;
        m_worker->post([address, port, done](detail::SshWorker &w) { w.cancelRemote(address, port, done); });
    }
}

std::unique_ptr<SshChannel> SshRemoteForward::nextPendingChannel() {
    if (m_pending.empty()) return nullptr;
    std::unique_ptr<SshChannel> channel = std::move(m_pending.front());
    m_pending.pop_front();
    return channel;
}

QCoro::Task<void> SshRemoteForward::close() {
    if (m_closed) co_return;
    m_closed = true;
    auto done = makeCompletion<void>();
    const QByteArray address = m_address;
    const quint16 port = m_port;
    postOrFail(m_worker, done, [address, port, done](detail::SshWorker &w) { w.cancelRemote(address, port, done); });
    co_await done;
}

void SshRemoteForward::deliverChannel(quint64 id, std::shared_ptr<detail::ChannelSink> sink) {
    m_pending.emplace_back(new SshChannel(m_worker, id, std::move(sink)));
    if (m_closed) {
        m_pending.clear();
        return;
    }
    Q_EMIT newChannel();
}

}  // namespace qo
