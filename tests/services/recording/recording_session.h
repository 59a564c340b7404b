#pragma once

// A session record whose output the test writes, for the recorder to listen to.

#include "services/session/ssh_session.h"

#include <memory>

namespace qo::test {

inline std::shared_ptr<SSHSession> makeRecordedSession(const QString &name = QStringLiteral("web prod"),
                                                       const QString &host = QStringLiteral("10.0.0.5")) {
    SSHConnection connection;
    connection.id = QStringLiteral("c1");
    connection.name = name;
    connection.host = host;
    return std::make_shared<SSHSession>(connection, QStringLiteral("s1"), std::make_shared<SessionTerminal>(100));
}

}  // namespace qo::test
