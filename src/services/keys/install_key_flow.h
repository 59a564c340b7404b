#pragma once

#include "utils/keys/authorized_key_install.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class AppLocalizations;
class SshClient;
class SSHSession;

// Runs the install command for a public key line on a connected SSH client and reads its outcome
// from standard output and error together. Channel and transport failures are thrown (SshError).
QCoro::Task<AuthorizedKeyInstallOutcome> installAuthorizedKey(std::shared_ptr<SshClient> client,
                                                              QString publicKeyLine);

// The sessions a key can be installed over: the live sessions (in tab order) that are connected and
// have an SSH client. Telnet and local shells never qualify.
std::vector<std::shared_ptr<SSHSession>> installKeyCandidates(const std::vector<std::shared_ptr<SSHSession>> &sessions);

// What the install flow shows; the screen that starts it supplies these.
struct InstallKeyUi {
    // A transient message with the default duration.
    std::function<void(const QString &text)> showMessage;
    // Asks which of several sessions to use; none when the picker was dismissed.
    std::function<QCoro::Task<std::shared_ptr<SSHSession>>(std::vector<std::shared_ptr<SSHSession>> sessions)>
        pickSession;
    // The "Install key?" confirmation for "user@host"; true only for Install.
    std::function<QCoro::Task<bool>(QString label)> confirm;
    // The calling screen is still shown; the flow stops quietly once it is not.
    std::function<bool()> isShown;
};

// Installs a public key on a server over a session that is already connected: checks the line,
// takes the target (when it is still a candidate), the only candidate, or the one the user picks,
// asks for confirmation, runs the idempotent install command and reports the outcome as a message.
// Sends nothing unless the user confirmed. Never throws.
QCoro::Task<void> showInstallKeyFlow(InstallKeyUi ui, const AppLocalizations &localizations, QString publicKeyLine,
                                     std::vector<std::shared_ptr<SSHSession>> liveSessions,
                                     std::shared_ptr<SSHSession> target = {});

}  // namespace qo
