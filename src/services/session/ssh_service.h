#pragma once

#include "core/clock.h"
#include "models/records/known_host.h"
#include "models/records/ssh_key_pair.h"
#include "platform/ssh/ssh_types.h"
#include "services/session/host_key_verifier.h"
#include "services/session/remote_os_probe.h"
#include "services/session/remote_probes.h"
#include "services/session/ssh_session.h"
#include "services/session/terminal_messages.h"
#include "services/storage/storage_service.h"
#include "services/wireguard/shared_wg_tunnels.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class LocalHostKeyPolicy;
class SshClient;

// A connection set-up that cannot go on, with the text the session's failure line shows.
class SshSetupError : public std::runtime_error {
public:
    explicit SshSetupError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The key a connection asks for is missing, unreadable or still locked.
class SshKeySetupError : public SshSetupError {
public:
    using SshSetupError::SshSetupError;
};

// A stream through a WireGuard device for one session, and the hook that gives its reference on the
// shared device back.
using WgSessionTransport = SharedWgTunnels::Transport;

// How one connect of an SSH session goes, and who hears of it.
struct SessionConnectOptions {
    // False (background connections): no shell, no input wiring, no post-connect steps.
    bool interactive = true;
    // The connected client of the jump host; the transport is then a channel through it.
    std::shared_ptr<SshClient> proxyJumpClient;
    std::function<void(SessionState state)> onStateChange;
    // Typed input after normalisation; without it the text goes to the session's writer.
    std::function<void(SSHSession &session, const QString &text)> onInput;
    std::function<void(SSHSession &session, const QString &line)> onCommand;
    // At most once per connect, when an established connection is lost and the user did not
    // close the session.
    std::function<void(SSHSession &session)> onUnexpectedDisconnect;
    // Asked once for the passphrase of an encrypted key; none means cancelled.
    SshPassphrasePrompt passphrasePrompt;
    // Asked for the password of a password login when the connection holds none; the answer is
    // used for this connect only. None means cancelled; without a prompt the empty password is sent.
    SshPassphrasePrompt passwordPrompt;
    // Asked to trust an unknown host key; without it unknown keys are refused.
    HostKeyPrompter prompter;
};

// Opens and runs SSH sessions: picks the transport (a jump host's channel, a WireGuard tunnel, an
// HTTP proxy or a direct socket), checks the host key before anything secret is sent, logs in with
// a key or a password, opens the shell, keeps the link alive and prepares the shell afterwards.
// It fills the session record its caller made and never throws to that caller: a failure leaves the
// session in error with a line in its terminal. One service lives for the whole run, on the UI thread.
class SSHService : public QObject {
    Q_OBJECT
public:
    using ConnectOptions = SessionConnectOptions;

    using WgProfileLoader = std::function<QCoro::Task<std::optional<WireguardProfileWithPrivate>>(QString profileId)>;
    using WgLegacyKeyReader = std::function<QCoro::Task<std::optional<QString>>(QString connectionId)>;

    static constexpr std::chrono::milliseconds kPostConnectDelay{250};
    static constexpr std::chrono::seconds kPingTimeout{10};
    static constexpr std::chrono::seconds kProxyTimeout{15};
    // The TCP connect, the server's version line and the key exchange of one attempt, together.
    static constexpr std::chrono::seconds kHandshakeTimeout{20};

    explicit SSHService(Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~SSHService() override;

    // The status texts of the session lines; English until the language is handed over.
    TerminalMessages messages;
    // Decides the host keys of the own Mac over loopback when set.
    std::shared_ptr<LocalHostKeyPolicy> localHostKeyPolicy;
    // Accepted new host keys (unknown) and refused changed ones (mismatch).
    std::function<void(SSHSession &session, HostKeyVerdict verdict, const HostKeyEvaluation &evaluation)>
        onHostKeyEvent;
    // Whether the working-directory reporter may be installed; always when not set.
    std::function<bool()> followTerminal;
    // A saved WireGuard profile with its private key, and the own key of a connection's inline profile.
    WgProfileLoader wgProfileLoader;
    WgLegacyKeyReader wgLegacyKeyReader;
    // How long a server may take to the end of the key exchange (the user's prompts come later).
    std::chrono::milliseconds handshakeTimeout{kHandshakeTimeout};
    // The preshared key of a connection's inline profile, which the stored map no longer holds.
    WgLegacyKeyReader wgLegacyPresharedReader;

    RemoteOsProbe &remoteOsProbe() { return m_remoteOsProbe; }
    SharedWgTunnels &sharedTunnels() { return *m_tunnels; }
    // For tests: devices come from this opener instead of the shim.
    void setWgTunnelOpener(SharedWgTunnels::Opener opener);

    // Key pairs with their private text, put here by the central state (the service never reads it).
    SSHKeyPair cacheKey(SSHKeyPair keyPair);
    void forgetKey(const QString &keyId);
    std::optional<SSHKeyPair> cachedKey(const QString &keyId) const;
    void clearKeyCache();

    // Connects the session; completes when it is connected or has failed. The verifier must outlive
    // the call.
    QCoro::Task<void> connect(std::shared_ptr<SSHSession> session, std::optional<SSHKeyPair> keyPair,
                              HostKeyVerifier &verifier, ConnectOptions options = {});
    // Ends a session on the user's behalf (any protocol). Nothing a backend reports later changes it.
    void disconnect(SSHSession &session);

    // Installs the working-directory reporter in the session's shell once; never fails.
    QCoro::Task<void> injectCwdReporter(std::shared_ptr<SSHSession> session);
    QCoro::Task<RemoteOs> resolveRemoteOs(std::shared_ptr<SSHSession> session);
    QCoro::Task<std::optional<TmuxProbeResult>> probeTmux(std::shared_ptr<SSHSession> session);
    QCoro::Task<std::optional<KelpoProbeResult>> probeKelpo(std::shared_ptr<SSHSession> session);
    // None when the connection uses no WireGuard profile.
    QCoro::Task<std::optional<WgSessionTransport>> openWireGuardTransport(std::shared_ptr<SSHSession> session);

    // Pasted line ends become CR, as a typed Enter; escape sequences and a lone LF pass unchanged.
    static QString normalizeTerminalInput(const QString &text);

    // Whether a line may be typed into the session's shell for the user now: no full-screen
    // program holds the terminal and the user has no half-typed line in it.
    bool canTypeInto(const SSHSession &session) const;

private:
    struct Run;

    QCoro::Task<void> connectRoad(std::shared_ptr<Run> run, std::optional<SSHKeyPair> keyPair,
                                  HostKeyVerifier *verifier);
    QCoro::Task<bool> handleHostKey(std::shared_ptr<Run> run, HostKeyVerifier *verifier, SshHostKey key);
    void openShellWiring(const std::shared_ptr<Run> &run);
    void onShellOutput(const std::shared_ptr<Run> &run);
    QCoro::Task<void> onShellEnd(std::shared_ptr<Run> run);
    void failConnect(const std::shared_ptr<Run> &run, const QString &text);
    void markConnected(const std::shared_ptr<Run> &run);
    // Sets the state and reports it, unless the user closed the session (see reportClosed).
    void setState(const std::shared_ptr<Run> &run, SessionState state);
    void reportClosed(const std::shared_ptr<Run> &run);
    void reportUnexpectedDisconnect(const std::shared_ptr<Run> &run);
    bool isCurrent(const std::shared_ptr<Run> &run) const;
    void startKeepAlive(const std::shared_ptr<Run> &run);
    static void stopKeepAlive(SSHSession &session);
    QCoro::Task<void> keepAliveTick(std::shared_ptr<Run> run);
    QCoro::Task<void> postConnect(std::shared_ptr<Run> run);
    QCoro::Task<void> kelpoStep(std::shared_ptr<SSHSession> session);
    QCoro::Task<void> publishTmuxProbe(std::shared_ptr<SSHSession> session);
    QCoro::Task<void> publishKelpoProbe(std::shared_ptr<SSHSession> session);
    static void releaseWg(SSHSession &session);
    void writeLine(SSHSession &session, const QString &text);

    Clock &m_clock;
    RemoteOsProbe m_remoteOsProbe;
    std::unique_ptr<SharedWgTunnels> m_tunnels;
    QHash<QString, SSHKeyPair> m_keyCache;
    // The latest connect of each session (by id); reports of older ones are dropped.
    QHash<QString, std::weak_ptr<Run>> m_runs;
    QSet<QString> m_injecting;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
