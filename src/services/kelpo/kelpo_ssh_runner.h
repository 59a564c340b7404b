#pragma once

#include "services/kelpo/kelpo_control.h"

#include <memory>

namespace qo {

class SshClient;

// The run function of KelpoControl over a session's SSH client: one exec channel per command, read
// until it ends, standard output and standard error kept in the order they arrived. A reply larger
// than kKelpoMaxReplyBytes closes the channel and fails; a cancel closes the channel and fails. The
// channel is always closed when the call ends.
KelpoRun kelpoSshRunner(std::weak_ptr<SshClient> client);

// One such run, for callers that hold the client themselves.
QCoro::Task<QString> runKelpoCommand(std::shared_ptr<SshClient> client, QString command,
                                     std::shared_ptr<KelpoCancel> cancel = {});

}  // namespace qo
