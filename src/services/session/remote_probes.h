#pragma once

// What the post-connect steps ask a fresh SSH shell's host, and the command lines they type.

#include "core/clock.h"
#include "models/records/ssh_connection.h"
#include "services/session/probe_results.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SshClient;

// Runs one command on the host in an exec channel of its own and gives its standard output and
// standard error together as text.
using RemoteCommandRunner = std::function<QCoro::Task<QString>(QString command)>;

// A runner over an SSH client: output and error streams decoded as UTF-8 (malformed sequences
// replaced). It fails once the client is gone.
RemoteCommandRunner sshExecRunner(SshClient *client);

namespace RemoteProbes {

// Time a probe may take before it counts as unanswered.
inline constexpr std::chrono::seconds kProbeTimeout{5};

// The prompt hook that makes bash and zsh report the working directory with OSC 7 before each
// prompt, written to this file (relative: it lands in the SFTP start folder, the home folder).
inline constexpr const char *kCwdHookFileName = ".quillorbit_follow";
// The file's content: one line and LF.
QByteArray cwdHookFileContent();
// Typed into the shell to source the hook; the leading space keeps it out of the shell's history.
QString cwdHookSourceLine();

QString tmuxProbeCommand();
QString kelpoProbeCommand();

// None unless the connection asks for tmux auto-attach; both forms begin with a space.
std::optional<QString> tmuxAttachCommand(const SSHConnection &connection);

std::optional<TmuxProbeResult> parseTmuxProbe(const QString &text);
std::optional<KelpoProbeResult> parseKelpoProbe(const QString &text);

// Run the probe with the time-out; failures and time-outs give none.
QCoro::Task<std::optional<TmuxProbeResult>> probeTmux(RemoteCommandRunner run, Clock &clock = Clock::system());
QCoro::Task<std::optional<KelpoProbeResult>> probeKelpo(RemoteCommandRunner run, Clock &clock = Clock::system());

}  // namespace RemoteProbes

}  // namespace qo
