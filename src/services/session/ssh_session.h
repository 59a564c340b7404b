#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/observable.h"
#include "models/records/known_host.h"
#include "models/records/ssh_connection.h"
#include "platform/ssh/ssh_types.h"
#include "platform/terminal/session_terminal.h"
#include "services/session/probe_results.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qo {

class SshClient;

enum class SessionState { connecting, connected, disconnected, error };

enum class AuthMethod { password, publicKey, none };

// One live session of any protocol (SSH, telnet, local shell): the record the backends fill and the
// rest of the program reads. It is unrelated to libssh's session type.
//
// A record lives as long as its tab (or its use by the fleet) and is reused when the session
// reconnects, never for another connection. Everything runs on the UI thread.
class SSHSession {
public:
    // A new record: connecting, no client, and an open output stream and empty observables.
    SSHSession(SSHConnection connection, QString id, std::shared_ptr<SessionTerminal> terminal);
    ~SSHSession();
    SSHSession(const SSHSession &) = delete;
    SSHSession &operator=(const SSHSession &) = delete;

    // Tab sessions and jump hosts: a random UUID; fleet sessions: "fleet:", the connection id, ":" and
    // the time in microseconds.
    const QString id;
    SSHConnection connection;
    const std::shared_ptr<SessionTerminal> terminal;
    SessionState state = SessionState::connecting;
    // The SSH client once it was built; none for telnet and local shells.
    std::shared_ptr<SshClient> client;
    // The text of the last failure; a later successful connect keeps it.
    std::optional<QString> error;
    // What kind of failure the SSH layer reported for the last connect, when it reported one; the
    // fleet classifies by it rather than by the words of `error`. Cleared at the start of every connect.
    std::optional<SshErrorKind> errorKind;
    std::unique_ptr<Timer> keepAliveTimer;
    // When the session last became connected; none when it never did.
    std::optional<DateTime> connectedAt;
    // The tab takes part in input broadcast.
    bool broadcast = false;
    // Sends text to the remote side, once the backend has a channel.
    std::function<void(const QString &text)> stdinWriter;
    // The working directory the shell reported (OSC 7).
    Observable<std::optional<QString>> workingDirectory;
    // Round-trip time of the last answered keep-alive; none after one went unanswered.
    Observable<std::optional<int>> latencyMs;
    bool cwdReporterInjected = false;
    Observable<std::optional<TmuxProbeResult>> tmuxProbe;
    Observable<std::optional<KelpoProbeResult>> kelpoProbe;
    AuthMethod authMethod = AuthMethod::none;
    // Tears the transport down (telnet: the socket; local shell: the process).
    std::function<void()> kill;
    // Why the host key was refused; cleared at the start of every SSH connect.
    std::optional<HostKeyVerdict> hostKeyRefusal;
    // The server turned the login down (or cut the connection during it); cleared at the start of
    // every SSH connect. Like a refused host key, trying again by itself would only repeat it.
    bool loginFailed = false;
    // Exit code of the remote shell of a local-machine SSH session, or of a local shell.
    std::optional<int> exitCode;
    // Releases the session's share of a WireGuard tunnel.
    std::function<void()> wgRelease;
    bool openedAsBastion = false;

    // The user closed the session. One-way: once set it stays set, and a connect in progress stops,
    // keep-alive failures change nothing, probes do not publish and no unexpected disconnect is told.
    bool closedByUser() const { return m_closedByUser; }
    void markClosedByUser() { m_closedByUser = true; }

    // Sends text through stdinWriter; nothing while no writer is installed.
    void writeStdin(const QString &text) const;
    // The decoded output of the session; a listener hears only what arrives after it subscribed.
    BroadcastStream<QString> output() const { return m_output.stream(); }
    // Adds output unless the stream was closed.
    void emitOutput(const QString &text) { m_output.add(text); }
    // The source of output, for the backends (the SSH service closes it on a user disconnect).
    BroadcastController<QString> &outputController() { return m_output; }
    // The connection stands for the own machine.
    bool isLocal() const;

private:
    BroadcastController<QString> m_output;
    bool m_closedByUser = false;
};

}  // namespace qo
