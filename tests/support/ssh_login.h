#pragma once

// Logging our SSH client in to an SshdFixture, for tests and benchmarks that link qo_platform.

#include "platform/ssh/ssh_client.h"
#include "support/run_task.h"
#include "support/sshd_fixture.h"

#include <QCoroTask>

#include <memory>

namespace qo::test {

inline SshHostKeyVerifier acceptAnyHostKey() {
    return [](const SshHostKey &) -> QCoro::Task<bool> { co_return true; };
}

// Options for the fixture's server and user; another port reaches it through a relay.
inline SshConnectOptions sshOptionsFor(const SshdFixture &sshd, quint16 port = 0) {
    SshConnectOptions options;
    options.host = sshd.host();
    options.port = port ? port : sshd.port();
    options.user = sshd.user();
    return options;
}

// A client logged in with the fixture's Ed25519 key.
inline std::unique_ptr<SshClient> loginWithKey(const SshdFixture &sshd, quint16 port = 0) {
    auto client = std::make_unique<SshClient>();
    runTask(client->connect(sshOptionsFor(sshd, port), acceptAnyHostKey()));
    runTask(client->authenticateKey(sshd.clientPrivateKey(), {}));
    return client;
}

}  // namespace qo::test
