#include "services/session/jump_host_chain.h"

#include <QCoroTask>

namespace qo::JumpHostChain {

QString cycleText() {
    return QStringLiteral("ProxyJump cycle detected — check the bastion chain in the connection editor.");
}

QString notFoundText() {
    return QStringLiteral("ProxyJump bastion not found (was it deleted?). Refusing to connect directly.");
}

QString failedText(const QString &jumpHostName) {
    return QStringLiteral("Bastion \"") + jumpHostName + QStringLiteral("\" failed to connect. Refusing to connect directly.");
}

bool hasJumpHost(const SSHConnection &connection) {
    return connection.proxyJumpId && !connection.proxyJumpId->isEmpty();
}

QCoro::Task<JumpHostResolution> open(SSHConnection connection, std::optional<QSet<QString>> visitedBastions,
                                     ConnectionLookup lookup, JumpHostOpener opener) {
    JumpHostResolution result;
    if (!hasJumpHost(connection)) co_return result;
    QSet<QString> visited = visitedBastions.value_or(QSet<QString>());
    visited.insert(connection.id);
    const QString jumpId = *connection.proxyJumpId;
    if (visited.contains(jumpId)) {
        result.failure = cycleText();
        co_return result;
    }
    const std::optional<SSHConnection> jumpHost = lookup ? lookup(jumpId) : std::nullopt;
    if (!jumpHost) {
        result.failure = notFoundText();
        co_return result;
    }
    auto opening = opener(*jumpHost, visited);
    SshClient *client = co_await std::move(opening);
    if (!client) {
        result.failure = failedText(jumpHost->name);
        co_return result;
    }
    result.client = client;
    co_return result;
}

}  // namespace qo::JumpHostChain
