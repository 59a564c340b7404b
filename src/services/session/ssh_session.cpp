#include "services/session/ssh_session.h"

namespace qo {

SSHSession::SSHSession(SSHConnection connectionIn, QString idIn, std::shared_ptr<SessionTerminal> terminalIn)
    : id(std::move(idIn)), connection(std::move(connectionIn)), terminal(std::move(terminalIn)) {}

SSHSession::~SSHSession() = default;

void SSHSession::writeStdin(const QString &text) const {
    if (stdinWriter) stdinWriter(text);
}

bool SSHSession::isLocal() const { return isLocalMachineConnection(connection); }

}  // namespace qo
