#include "services/session/ssh_service.h"

#include "core/log.h"
#include "core/with_timeout.h"
#include "platform/net/http_proxy.h"
#include "platform/net/stream_pump.h"
#include "platform/ssh/sftp_client.h"
#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_client.h"
#include "platform/ssh/ssh_messages.h"
#include "services/session/jump_host_chain.h"
#include "services/session/local_host_key_policy.h"
#include "platform/ssh/ssh_channel_stream.h"
#include "services/session/terminal_command_tracker.h"
#include "services/wireguard/wg_uapi.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringDecoder>
#include <QUuid>

namespace qo {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString failureText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return TextForm(e).text();
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The SSH layer's kind of a failure, when it is one of its errors.
std::optional<SshErrorKind> sshErrorKindOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const SshError &e) {
        return e.kind();
    } catch (...) {
        return std::nullopt;
    }
}

// The failures a connect meets when the session was closed under it: the client was closed, or the
// host key was turned down because nobody wanted the connection any more.
bool closedByOurselves(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const SshError &e) {
        return e.kind() == SshErrorKind::disconnected || e.kind() == SshErrorKind::hostKeyRefused;
    } catch (...) {
        return false;
    }
}

// The server said no to the login, or hung up on it while it ran.
bool isLoginFailure(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const SshError &e) {
        return e.kind() == SshErrorKind::authDenied;
    } catch (...) {
        return false;
    }
}

bool usesWireGuard(const SSHConnection &c) {
    return (c.wireguardProfileId && !c.wireguardProfileId->isEmpty()) || c.wireguardProfile.has_value();
}

bool usesHttpProxy(const SSHConnection &c) { return c.httpProxyHost && !c.httpProxyHost->isEmpty(); }

// Written beside its place and moved over it in one step: the sessions of one user share the file,
// and a shell of another tab may be reading it at that moment, so it must never be seen half written.
QCoro::Task<void> writeHookFile(std::shared_ptr<SshClient> client) {
    auto opening = SftpClient::open(*client);
    std::unique_ptr<SftpClient> sftp = co_await std::move(opening);
    const QString target = QLatin1String(RemoteProbes::kCwdHookFileName);
    const QString staging = target + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(12);
    std::exception_ptr failure;
    try {
        auto writing = sftp->writeFile(staging, RemoteProbes::cwdHookFileContent());
        co_await std::move(writing);
        auto moving = sftp->replace(staging, target);
        co_await std::move(moving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            auto removing = sftp->removeFile(staging);
            co_await std::move(removing);
        } catch (...) {
        }
    }
    sftp->close();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

// One connect of one session: what its handlers share. The session is held weakly, so that nothing
// here keeps a closed tab alive; the terminal's callbacks and the keep-alive timer hold the run.
struct SSHService::Run : std::enable_shared_from_this<Run> {
    std::weak_ptr<SSHSession> session;
    ConnectOptions options;
    std::unique_ptr<SshChannel> shell;
    // Typed lines, rebuilt anew for every connect.
    TerminalCommandTracker tracker;
    QStringDecoder decoder{QStringDecoder::Utf8};
    std::optional<QString> autoCommand;
    std::optional<QString> tmuxAttach;
    std::unique_ptr<Timer> postConnectTimer;
    bool unexpectedReported = false;
    bool closedReported = false;
    bool ended = false;

    ~Run() {
        // A channel wakes its listeners as it goes; nobody here is listening any more.
        if (shell) shell->disconnect();
    }
};

SSHService::SSHService(Clock &clock, QObject *parent)
    : QObject(parent),
      m_clock(clock),
      m_remoteOsProbe(RemoteProbes::kProbeTimeout, clock),
      m_tunnels(std::make_unique<SharedWgTunnels>()) {}

SSHService::~SSHService() { *m_alive = false; }

void SSHService::setWgTunnelOpener(SharedWgTunnels::Opener opener) {
    m_tunnels = std::make_unique<SharedWgTunnels>(std::move(opener));
}

SSHKeyPair SSHService::cacheKey(SSHKeyPair keyPair) {
    m_keyCache.insert(keyPair.id, keyPair);
    return keyPair;
}

void SSHService::forgetKey(const QString &keyId) { m_keyCache.remove(keyId); }

std::optional<SSHKeyPair> SSHService::cachedKey(const QString &keyId) const {
    const auto it = m_keyCache.constFind(keyId);
    if (it == m_keyCache.constEnd()) return std::nullopt;
    return *it;
}

void SSHService::clearKeyCache() { m_keyCache.clear(); }

QString SSHService::normalizeTerminalInput(const QString &text) {
    if (text.startsWith(QChar(0x1b)) || text == QLatin1String("\n") || !text.contains(QLatin1Char('\n'))) return text;
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    out.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return out;
}

void SSHService::writeLine(SSHSession &session, const QString &text) { session.terminal->write(text); }

bool SSHService::isCurrent(const std::shared_ptr<Run> &run) const {
    const auto session = run->session.lock();
    return session && m_runs.value(session->id).lock() == run;
}

void SSHService::reportClosed(const std::shared_ptr<Run> &run) {
    // A closed session stays disconnected; its owner hears that once, whatever comes in later.
    if (std::exchange(run->closedReported, true)) return;
    if (run->options.onStateChange) run->options.onStateChange(SessionState::disconnected);
}

void SSHService::setState(const std::shared_ptr<Run> &run, SessionState state) {
    const auto session = run->session.lock();
    if (!session) return;
    if (session->closedByUser()) {
        reportClosed(run);
        return;
    }
    session->state = state;
    if (run->options.onStateChange) run->options.onStateChange(state);
}

void SSHService::reportUnexpectedDisconnect(const std::shared_ptr<Run> &run) {
    const auto session = run->session.lock();
    if (!session || session->closedByUser() || run->unexpectedReported) return;
    run->unexpectedReported = true;
    if (run->options.onUnexpectedDisconnect) run->options.onUnexpectedDisconnect(*session);
}

void SSHService::releaseWg(SSHSession &session) {
    if (auto release = std::exchange(session.wgRelease, {})) release();
}

void SSHService::stopKeepAlive(SSHSession &session) {
    if (session.keepAliveTimer) session.keepAliveTimer->stop();
    session.keepAliveTimer.reset();
}

QCoro::Task<void> SSHService::connect(std::shared_ptr<SSHSession> session, std::optional<SSHKeyPair> keyPair,
                                      HostKeyVerifier &verifier, ConnectOptions options) {
    auto run = std::make_shared<Run>();
    run->session = session;
    run->options = std::move(options);
    m_runs.insert(session->id, run);
    // A keep-alive of an earlier connect of this record has nothing left to watch.
    stopKeepAlive(*session);
    auto road = connectRoad(run, std::move(keyPair), &verifier);
    co_await std::move(road);
}

QCoro::Task<void> SSHService::connectRoad(std::shared_ptr<Run> run, std::optional<SSHKeyPair> keyPair,
                                          HostKeyVerifier *verifier) {
    const std::shared_ptr<SSHSession> session = run->session.lock();
    const SSHConnection c = session->connection;
    const ConnectOptions &options = run->options;

    session->state = SessionState::connecting;
    session->hostKeyRefusal.reset();
    session->errorKind.reset();
    session->loginFailed = false;
    session->exitCode.reset();
    if (options.onStateChange) options.onStateChange(SessionState::connecting);

    writeLine(*session, QStringLiteral("Connecting to ") + hostAndPort(c) +
                            (options.proxyJumpClient ? QStringLiteral(" via bastion") : QString()) +
                            QStringLiteral("...") + kCrLf);

    // What this attempt opened, closed again when it fails.
    std::unique_ptr<SocketPairPump> pump;
    std::shared_ptr<SshClient> client;
    QPointer<SSHService> self(this);
    auto stopForClosedTab = [&] {
        if (client) client->close();
        if (pump) pump->close();
        releaseWg(*session);
        reportClosed(run);
    };
    // Checked after every suspension: the service is gone, or the tab was closed meanwhile.
    auto abandoned = [&] {
        if (!self) return true;
        if (!session->closedByUser()) return false;
        stopForClosedTab();
        return true;
    };

    std::exception_ptr failure;
    try {
        // 1. The transport. A direct socket is opened by the client itself.
        if (options.proxyJumpClient) {
            auto opening = options.proxyJumpClient->openDirectTcpip(c.host, quint16(c.port));
            std::unique_ptr<SshChannel> channel = co_await std::move(opening);
            pump = std::make_unique<SocketPairPump>(std::make_unique<SshChannelStream>(std::move(channel)));
        } else if (usesWireGuard(c)) {
            auto opening = openWireGuardTransport(session);
            std::optional<WgSessionTransport> wg = co_await std::move(opening);
            if (wg) {
                // A session holds one reference on a shared device at most.
                releaseWg(*session);
                session->wgRelease = wg->release;
                writeLine(*session, QStringLiteral("Tunneling to ") + hostAndPort(c) + QStringLiteral(" through WireGuard...") +
                                        kCrLf);
                pump = std::make_unique<SocketPairPump>(std::move(wg->socket), SocketPairPump::Thread::own);
            }
        } else if (usesHttpProxy(c)) {
            const int proxyPort = int(c.httpProxyPort.value_or(8080));
            writeLine(*session, QStringLiteral("Connecting via HTTP proxy ") + *c.httpProxyHost + QLatin1Char(':') +
                                    QString::number(proxyPort) + QStringLiteral("...") + kCrLf);
            auto opening = HttpProxySocket::connect(*c.httpProxyHost, proxyPort, c.host, int(c.port), c.httpProxyUser,
                                                    c.httpProxyPassword, kProxyTimeout, m_clock);
            std::unique_ptr<HttpProxySocket> socket = co_await std::move(opening);
            pump = std::make_unique<SocketPairPump>(std::move(socket), SocketPairPump::Thread::own);
        }
        if (abandoned()) co_return;

        // 2. The key, checked before anything reaches the server.
        const bool local = isLocalMachineConnection(c);
        if (c.useKey) {
            if (!keyPair) {
                throw SshKeySetupError(local ? messages.localMacKeyUnavailable
                                             : QStringLiteral("Key auth requested but no key was loaded. The key "
                                                              "referenced by this connection may have been deleted. "
                                                              "Edit the connection and pick an existing key."));
            }
            if (!keyPair->privateKey || keyPair->privateKey->isEmpty()) {
                throw SshKeySetupError(local ? messages.localMacKeyUnavailable
                                             : QStringLiteral("Key auth requested but the private key contents are "
                                                              "missing (empty Keychain entry). Re-import the key in "
                                                              "Settings → Keys and reselect it on this connection."));
            }
        }

        // 3. The handshake: the host key is decided before any authentication request goes out.
        client = std::make_shared<SshClient>();
        session->client = client;
        SshConnectOptions connectOptions;
        connectOptions.host = c.host;
        connectOptions.port = quint16(c.port);
        connectOptions.user = c.username;
        connectOptions.connectTimeout = handshakeTimeout;
        if (pump) {
            connectOptions.fd = pump->takeDescriptor();
            // The pump lives as long as the client that reads its other end.
            pump.release()->setParent(client.get());
        }
        std::weak_ptr<Run> weakRun = run;
        SshHostKeyVerifier hostKeyCheck = [this, weakRun, verifier](const SshHostKey &key) -> QCoro::Task<bool> {
            return handleHostKey(weakRun.lock(), verifier, key);
        };
        auto handshake = client->connect(connectOptions, hostKeyCheck);
        co_await std::move(handshake);
        if (abandoned()) co_return;

        // 4. Authentication.
        if (c.useKey) {
            try {
                auto login = client->authenticateKey(keyPair->privateKey->toUtf8(), options.passphrasePrompt);
                co_await std::move(login);
            } catch (const SshError &e) {
                if (e.kind() == SshErrorKind::authCancelled) {
                    throw SshKeySetupError(QStringLiteral("Key auth cancelled: a passphrase is required to unlock this key."));
                }
                if (local && (e.kind() == SshErrorKind::keyInvalid || e.kind() == SshErrorKind::keyDecryptFailed)) {
                    throw SshKeySetupError(messages.localMacKeyUnavailable);
                }
                throw;
            }
            session->authMethod = AuthMethod::publicKey;
        } else {
            // Nothing saved (every host an ssh_config import creates): ask, as OpenSSH does, after
            // the host key was accepted and only for this connect.
            QString password = c.password.value_or(QString());
            if (password.isEmpty() && options.passwordPrompt) {
                auto asking = options.passwordPrompt();
                std::optional<QString> typed = co_await std::move(asking);
                if (abandoned()) co_return;
                if (!typed) throw SshKeySetupError(QStringLiteral("Password entry cancelled: a password is required to log in."));
                password = std::move(*typed);
            }
            auto login = client->authenticatePassword(password);
            co_await std::move(login);
            session->authMethod = AuthMethod::password;
        }
        if (abandoned()) co_return;
        // The server's pre-login banner ("Authorized use only…") comes first, as OpenSSH shows it.
        {
            auto reading = client->loginBanner();
            const QString banner = co_await std::move(reading);
            if (abandoned()) co_return;
            if (!banner.isEmpty()) writeLine(*session, bannerForTerminal(banner));
        }
        writeLine(*session, QStringLiteral("Connected!") + kCrLf);

        if (!options.interactive) {
            startKeepAlive(run);
            markConnected(run);
            co_return;
        }

        // 5. The shell.
        SshPtyOptions pty;
        pty.term = QStringLiteral("xterm-256color");
        pty.columns = session->terminal->columns();
        pty.rows = session->terminal->rows();
        auto opening = client->openShell(pty);
        run->shell = co_await std::move(opening);
        if (abandoned()) co_return;
        openShellWiring(run);
        startKeepAlive(run);
        markConnected(run);

        run->autoCommand = c.autoCommand ? std::optional<QString>(c.autoCommand->trimmed()) : std::nullopt;
        run->tmuxAttach = RemoteProbes::tmuxAttachCommand(c);
        run->postConnectTimer = m_clock.createTimer();
        std::weak_ptr<Run> later = run;
        run->postConnectTimer->onTimeout = [this, alive = m_alive, later] {
            if (!*alive) return;
            if (auto r = later.lock()) postConnect(r);
        };
        run->postConnectTimer->start(kPostConnectDelay, true);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (session->closedByUser() && closedByOurselves(failure)) {
        // Closing the tab aborted the attempt: that is no failure to show.
        stopForClosedTab();
        co_return;
    }
    if (pump) pump->close();
    if (client) client->close();
    if (!session->closedByUser()) session->errorKind = sshErrorKindOf(failure);
    session->loginFailed = isLoginFailure(failure);
    failConnect(run, failureText(failure));
}

QCoro::Task<bool> SSHService::handleHostKey(std::shared_ptr<Run> run, HostKeyVerifier *verifier, SshHostKey key) {
    const auto session = run ? run->session.lock() : nullptr;
    if (!session) co_return false;
    HostKeyDecisionContext context;
    context.connection = session->connection;
    std::weak_ptr<SSHSession> weak = session;
    context.write = [weak](const QString &text) {
        if (auto s = weak.lock()) s->terminal->write(text);
    };
    context.setRefusal = [weak](HostKeyVerdict verdict) {
        if (auto s = weak.lock()) s->hostKeyRefusal = verdict;
    };
    QPointer<SSHService> self(this);
    context.onHostKeyEvent = [self, weak](HostKeyVerdict verdict, const HostKeyEvaluation &evaluation) {
        auto s = weak.lock();
        if (self && s && self->onHostKeyEvent) self->onHostKeyEvent(*s, verdict, evaluation);
    };
    context.prompter = run->options.prompter;
    context.localPolicy = localHostKeyPolicy.get();
    context.cancelled = [weak] {
        auto s = weak.lock();
        return !s || s->closedByUser();
    };
    auto deciding = decideHostKey(context, *verifier, messages, key.type, key.md5, key.sha256Fingerprint);
    co_return co_await std::move(deciding);
}

void SSHService::failConnect(const std::shared_ptr<Run> &run, const QString &text) {
    const auto session = run->session.lock();
    if (!session) return;
    if (!session->closedByUser()) session->error = text;
    writeLine(*session, framedStatusLine(messages.connectionFailed(text)));
    setState(run, SessionState::error);
    stopKeepAlive(*session);
    releaseWg(*session);
    if (session->closedByUser()) reportClosed(run);
}

void SSHService::markConnected(const std::shared_ptr<Run> &run) {
    const auto session = run->session.lock();
    if (!session) return;
    session->connectedAt = m_clock.nowLocal();
    setState(run, SessionState::connected);
}

void SSHService::openShellWiring(const std::shared_ptr<Run> &run) {
    const auto session = run->session.lock();
    SshChannel *shell = run->shell.get();
    QPointer<SshChannel> guard(shell);
    session->stdinWriter = [guard](const QString &text) {
        if (guard) guard->write(text.toUtf8());
    };
    std::weak_ptr<SSHSession> weak = session;
    session->terminal->onInput = [run, weak](const QString &text) {
        auto s = weak.lock();
        if (!s) return;
        if (run->options.onCommand) {
            const QStringList lines = run->tracker.feed(text);
            for (const QString &line : lines) run->options.onCommand(*s, line);
        }
        const QString normalized = normalizeTerminalInput(text);
        if (run->options.onInput) {
            run->options.onInput(*s, normalized);
        } else {
            s->writeStdin(normalized);
        }
    };
    session->terminal->onResize = [guard](int columns, int rows, int, int) {
        if (guard) guard->resizePty(columns, rows);
    };
    Run *raw = run.get();
    QObject::connect(shell, &SshChannel::readyRead, shell, [this, raw] {
        if (auto keep = raw->weak_from_this().lock()) onShellOutput(keep);
    });
    QObject::connect(shell, &SshChannel::finished, shell, [this, raw] {
        auto keep = raw->weak_from_this().lock();
        if (!keep) return;
        onShellOutput(keep);
        if (std::exchange(keep->ended, true)) return;
        // From the event loop: the handlers may end the session and with it this channel.
        QMetaObject::invokeMethod(
            this, [this, keep] { onShellEnd(keep); }, Qt::QueuedConnection);
    });
    // Output that came with the shell's opening.
    onShellOutput(run);
}

void SSHService::onShellOutput(const std::shared_ptr<Run> &run) {
    if (!run->shell) return;
    QByteArray bytes = run->shell->readAll();
    // A pty merges standard error into the output; anything still sent apart is shown as well.
    bytes += run->shell->readAllStderr();
    if (bytes.isEmpty()) return;
    const QString text = run->decoder.decode(bytes);
    const auto session = run->session.lock();
    if (!session || text.isEmpty()) return;
    session->terminal->write(text);
    session->emitOutput(text);
}

QCoro::Task<void> SSHService::onShellEnd(std::shared_ptr<Run> run) {
    const auto session = run->session.lock();
    if (!session || !isCurrent(run)) co_return;
    writeLine(*session, framedStatusLine(messages.connectionClosed));
    setState(run, SessionState::disconnected);
    stopKeepAlive(*session);
    // The channel has closed by now, so its exit status is known if the server sent one.
    const std::optional<int> exitStatus = run->shell ? run->shell->exitStatus() : std::nullopt;
    if (!exitStatus) {
        reportUnexpectedDisconnect(run);
        co_return;
    }
    if (session->isLocal() && !session->closedByUser() && session->state == SessionState::disconnected) {
        session->exitCode = *exitStatus;
        if (run->options.onStateChange) run->options.onStateChange(SessionState::disconnected);
    }
}

void SSHService::startKeepAlive(const std::shared_ptr<Run> &run) {
    const auto session = run->session.lock();
    const qint64 interval = session->connection.keepAliveInterval;
    if (interval <= 0) return;
    auto timer = m_clock.createTimer();
    timer->onTimeout = [this, alive = m_alive, run] {
        if (*alive) keepAliveTick(run);
    };
    timer->start(std::chrono::seconds(interval), false);
    session->keepAliveTimer = std::move(timer);
}

QCoro::Task<void> SSHService::keepAliveTick(std::shared_ptr<Run> run) {
    auto session = run->session.lock();
    if (!session || !session->client) co_return;
    std::shared_ptr<SshClient> client = session->client;
    std::optional<qint64> roundTrip;
    QPointer<SSHService> self(this);
    try {
        auto ping = client->ping(kPingTimeout);
        auto bounded = withTimeout(m_clock, kPingTimeout, std::move(ping));
        const std::optional<std::optional<qint64>> answer = co_await std::move(bounded);
        if (answer) roundTrip = *answer;
    } catch (...) {
        roundTrip.reset();
    }
    if (!self) co_return;
    session = run->session.lock();
    if (!session) co_return;
    const bool live = !session->closedByUser() && session->state == SessionState::connected;
    if (roundTrip) {
        if (live) session->latencyMs.set(int(*roundTrip));
        co_return;
    }
    session->latencyMs.set(std::nullopt);
    if (!live || !isCurrent(run)) co_return;
    session->state = SessionState::disconnected;
    writeLine(*session, framedStatusLine(messages.connectionLostKeepalive));
    setState(run, SessionState::disconnected);
    stopKeepAlive(*session);
    client->close();
    reportUnexpectedDisconnect(run);
}

void SSHService::disconnect(SSHSession &session) {
    session.markClosedByUser();
    stopKeepAlive(session);
    if (auto kill = std::exchange(session.kill, {})) kill();
    if (session.client) session.client->close();
    releaseWg(session);
    session.stdinWriter = [](const QString &) {};
    session.broadcast = false;
    session.state = SessionState::disconnected;
    writeLine(session, framedStatusLine(QStringLiteral("Disconnected")));
    session.outputController().close();
}

// --- post-connect steps

QCoro::Task<void> SSHService::postConnect(std::shared_ptr<Run> run) {
    const auto session = run->session.lock();
    if (!session || session->closedByUser() || !isCurrent(run)) co_return;
    QPointer<SSHService> self(this);
    auto injecting = injectCwdReporter(session);
    co_await std::move(injecting);
    if (!self) co_return;
    // Written straight to the shell: these lines are never broadcast to other tabs.
    auto typeLine = [run](const QString &line) {
        if (run->shell) run->shell->write((line + QLatin1Char('\n')).toUtf8());
    };
    kelpoStep(session);
    if (run->tmuxAttach) {
        auto resolving = resolveRemoteOs(session);
        const RemoteOs os = co_await std::move(resolving);
        if (!self) co_return;
        if (os == RemoteOs::posix) {
            typeLine(*run->tmuxAttach);
            publishTmuxProbe(session);
        }
    }
    if (run->autoCommand && !run->autoCommand->isEmpty()) typeLine(*run->autoCommand);
}

QCoro::Task<void> SSHService::kelpoStep(std::shared_ptr<SSHSession> session) {
    QPointer<SSHService> self(this);
    auto resolving = resolveRemoteOs(session);
    const RemoteOs os = co_await std::move(resolving);
    if (!self || os != RemoteOs::posix) co_return;
    auto publishing = publishKelpoProbe(session);
    co_await std::move(publishing);
}

QCoro::Task<void> SSHService::injectCwdReporter(std::shared_ptr<SSHSession> session) {
    if (followTerminal && !followTerminal()) co_return;
    if (session->cwdReporterInjected || m_injecting.contains(session->id)) co_return;
    if (!canTypeInto(*session)) co_return;
    // Two callers at once must not both install it.
    m_injecting.insert(session->id);
    QPointer<SSHService> self(this);
    const auto alive = m_alive;
    bool written = false;
    try {
        auto resolving = resolveRemoteOs(session);
        const RemoteOs os = co_await std::move(resolving);
        if (os == RemoteOs::posix && session->client && *alive) {
            auto writing = writeHookFile(session->client);
            co_await std::move(writing);
            written = true;
        }
    } catch (...) {
        // Left clear: a later call tries again.
        written = false;
    }
    if (!*alive) co_return;
    m_injecting.remove(session->id);
    if (!written) co_return;
    // The line is typed into whatever holds the terminal: not into a full-screen program, nor into a
    // line the user is typing. Left clear, a later call tries again.
    if (!canTypeInto(*session)) co_return;
    session->cwdReporterInjected = true;
    session->writeStdin(RemoteProbes::cwdHookSourceLine());
}

bool SSHService::canTypeInto(const SSHSession &session) const {
    if (session.terminal && session.terminal->isUsingAltBuffer()) return false;
    const auto it = m_runs.constFind(session.id);
    if (it == m_runs.constEnd()) return true;
    const std::shared_ptr<Run> run = it->lock();
    return !run || !run->tracker.hasPendingLine();
}

QCoro::Task<RemoteOs> SSHService::resolveRemoteOs(std::shared_ptr<SSHSession> session) {
    if (!session->client) co_return RemoteOs::unknown;
    auto detecting = m_remoteOsProbe.detectOn(session->client.get(), RemoteOsProbe::routeKey(session->connection));
    co_return co_await std::move(detecting);
}

QCoro::Task<std::optional<TmuxProbeResult>> SSHService::probeTmux(std::shared_ptr<SSHSession> session) {
    if (!session->client) co_return std::nullopt;
    auto probing = RemoteProbes::probeTmux(sshExecRunner(session->client.get()), m_clock);
    co_return co_await std::move(probing);
}

QCoro::Task<std::optional<KelpoProbeResult>> SSHService::probeKelpo(std::shared_ptr<SSHSession> session) {
    if (!session->client) co_return std::nullopt;
    auto probing = RemoteProbes::probeKelpo(sshExecRunner(session->client.get()), m_clock);
    co_return co_await std::move(probing);
}

QCoro::Task<void> SSHService::publishTmuxProbe(std::shared_ptr<SSHSession> session) {
    auto probing = probeTmux(session);
    const std::optional<TmuxProbeResult> result = co_await std::move(probing);
    if (result && !session->closedByUser()) session->tmuxProbe.set(result);
}

QCoro::Task<void> SSHService::publishKelpoProbe(std::shared_ptr<SSHSession> session) {
    auto probing = probeKelpo(session);
    const std::optional<KelpoProbeResult> result = co_await std::move(probing);
    if (result && !session->closedByUser()) session->kelpoProbe.set(result);
}

// --- WireGuard

QCoro::Task<std::optional<WgSessionTransport>> SSHService::openWireGuardTransport(std::shared_ptr<SSHSession> session) {
    const SSHConnection c = session->connection;
    if (!usesWireGuard(c)) co_return std::nullopt;
    QString key;
    std::optional<QString> privateKey;
    WireGuardProfile profile;
    if (!c.wireguardProfileId || c.wireguardProfileId->isEmpty()) {
        key = QStringLiteral("inline:") + c.id;
        if (wgLegacyKeyReader) {
            auto reading = wgLegacyKeyReader(c.id);
            privateKey = co_await std::move(reading);
        }
        profile = *c.wireguardProfile;
        if ((!profile.presharedKey || profile.presharedKey->isEmpty()) && wgLegacyPresharedReader) {
            auto reading = wgLegacyPresharedReader(c.id);
            std::optional<QString> preshared = co_await std::move(reading);
            if (preshared && !preshared->isEmpty()) profile.presharedKey = preshared;
        }
    } else {
        std::optional<WireguardProfileWithPrivate> saved;
        if (wgProfileLoader) {
            auto loading = wgProfileLoader(*c.wireguardProfileId);
            saved = co_await std::move(loading);
        }
        if (!saved) {
            throw SshSetupError(QStringLiteral(
                "This connection references a WireGuard profile that is no longer available. Edit the connection "
                "and pick an existing VPN profile, or remove the WireGuard profile from this connection."));
        }
        key = *c.wireguardProfileId;
        privateKey = saved->privateKey;
        profile = saved->entity.profile;
    }
    if (!privateKey || privateKey->isEmpty()) {
        throw SshSetupError(QStringLiteral("This connection has a WireGuard profile but its private key is missing from "
                                           "secure storage. Re-import the profile in Settings → VPN."));
    }
    // A bad key fails here, before a reference on a device is taken.
    const QString config = buildWireGuardUapi(profile, *privateKey);
    auto opening = m_tunnels->openStream(key, config, hostAndPort(c));
    co_return co_await std::move(opening);
}

}  // namespace qo
