#pragma once

// What the recording tests share: a session record whose output the test writes, for the recorder
// to listen to, and the files of the recordings folder.

#include "services/session/ssh_session.h"
#include "support/process_util.h"
#include "support/temp_home.h"

#include <QFile>

#include <memory>

namespace qo::test {

// Puts a file where the recordings folder should be, so that it cannot be made; false when even
// that file cannot be made.
inline bool blockRecordingsFolder(const TempHome &home) {
    QFile blocker(home.filePath(QStringLiteral("recordings")));
    return blocker.open(QIODevice::WriteOnly);
}

inline std::shared_ptr<SSHSession> makeRecordedSession(const QString &name = QStringLiteral("web prod"),
                                                       const QString &host = QStringLiteral("10.0.0.5")) {
    SSHConnection connection;
    connection.id = QStringLiteral("c1");
    connection.name = name;
    connection.host = host;
    return std::make_shared<SSHSession>(connection, QStringLiteral("s1"), std::make_shared<SessionTerminal>(100));
}

}  // namespace qo::test
