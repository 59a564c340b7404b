#pragma once

#include "models/records/ssh_connection.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SshClient;

// What opening a connection's jump host gave.
struct JumpHostResolution {
    // The jump host's connected client; null when the connection has no jump host or on a failure.
    SshClient *client = nullptr;
    // The text the dependent session fails with instead of connecting.
    std::optional<QString> failure;
};

namespace JumpHostChain {

QString cycleText();
QString notFoundText();
// "Bastion \"name\" failed to connect. Refusing to connect directly."
QString failedText(const QString &jumpHostName);

// The connection with that id among the loaded ones, or none.
using ConnectionLookup = std::function<std::optional<SSHConnection>(const QString &id)>;
// Opens the jump host as a session of its own (handing on the ids visited so far) and gives its SSH
// client when that session connected, else null.
using JumpHostOpener = std::function<QCoro::Task<SshClient *>(SSHConnection jumpHost, QSet<QString> visited)>;

// Whether the connection goes through a jump host.
bool hasJumpHost(const SSHConnection &connection);

// Opens the connection's jump host. The chain of visited ids starts from `visitedBastions` (given
// when this connection is itself opened as a jump host) and gains this connection's id; a jump host
// already in it is a cycle, and a jump host that is not loaded is never bypassed by connecting
// directly. A connection without a jump host gives an empty resolution at once.
QCoro::Task<JumpHostResolution> open(SSHConnection connection, std::optional<QSet<QString>> visitedBastions,
                                     ConnectionLookup lookup, JumpHostOpener opener);

}  // namespace JumpHostChain

}  // namespace qo
