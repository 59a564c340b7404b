#pragma once

#include "models/records/ssh_connection.h"
#include "platform/ssh/ssh_types.h"
#include "services/local_terminal/local_shell_choice.h"
#include "services/local_terminal/local_terminal_prefs.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qo {

class SSHSession;

// What the screens hold to open a terminal on the own machine: whether one can run here, the pseudo
// connection that stands for this machine, opening it as a session, and the preferences and shell
// resolver of the settings section. Its platform collaborators can be replaced; the dialogs of the
// macOS path come from the widgets layer (useLocalMacDialogs), which this layer cannot reach.
class LocalTerminalLauncher {
public:
    // Opens a connection as a session (the central state's openSession) and yields it, or nothing.
    using SessionOpener =
        std::function<QCoro::Task<std::shared_ptr<SSHSession>>(QObject *context, SSHConnection connection)>;

    struct Collaborators {
        // Whether a local terminal can run here; by default whether pseudo terminals open.
        std::function<bool()> available;
        // The local SSH server probe of the macOS path; by default probeLocalSshd.
        std::function<QCoro::Task<bool>()> probeSshd;
        // The macOS path's prompts; none until the widgets layer installs its dialogs.
        std::function<QCoro::Task<std::optional<QString>>(QObject *context, QString username)> passwordDialog;
        std::function<QCoro::Task<bool>(QObject *context)> offerPasswordless;
        std::function<QCoro::Task<bool>(QObject *context, bool wrongFolder)> hostKeysAccessDialog;
        // Shows a short transient message; does nothing by default.
        std::function<void(QObject *context, const QString &message)> notify;
        // Runs a command over a session's SSH client to its end; by default runRemoteCommand.
        std::function<QCoro::Task<SshExecResult>(std::shared_ptr<SSHSession> session, QString command)> runRemote;
        // The machine's host name as the platform reports it.
        std::function<QString()> hostname;
        // The account name: USERNAME, else USER (the Linux spelling), else empty text.
        std::function<QString()> username;
        // The shell resolver of this machine, built anew at each call.
        std::function<std::unique_ptr<ShellResolver>()> shellResolver;
    };

    // Every collaborator left empty gets its default.
    LocalTerminalLauncher(LocalTerminalPrefs prefs, SessionOpener sessionOpener, Collaborators collaborators = {});

    bool isAvailable() const;
    LocalTerminalPrefs &prefs() { return m_prefs; }
    const LocalTerminalPrefs &prefs() const { return m_prefs; }
    std::unique_ptr<ShellResolver> shellResolver() const;
    Collaborators &collaborators() { return m_collaborators; }

    // The connection that stands for this machine's own shell; never stored.
    SSHConnection localConnection(const QString &title) const;
    // Opens the local shell as a session; the title is the localised "Local terminal".
    QCoro::Task<std::shared_ptr<SSHSession>> launch(QObject *context);

private:
    LocalTerminalPrefs m_prefs;
    SessionOpener m_sessionOpener;
    Collaborators m_collaborators;
};

// Runs a command over the session's SSH client and waits for it to finish; a session without a
// client fails with std::logic_error "No SSH client".
QCoro::Task<SshExecResult> runRemoteCommand(std::shared_ptr<SSHSession> session, QString command);

}  // namespace qo
