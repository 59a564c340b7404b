#pragma once

#include <QByteArray>
#include <QString>

namespace qo::test {

struct SshProbeResult {
    bool ok = false;
    QString error;
    QByteArray output;
    qint64 outputBytes = 0;
    int exitStatus = -1;
};

// A plain blocking libssh client over an already connected descriptor, to prove that SSH runs
// through a transport end to end. It takes the descriptor and closes it when done, skips the host-key
// check, logs in with the key file and runs one command. Call it off the thread that drives the
// transport, since it blocks. With keepOutput false the output is only counted.
SshProbeResult runSshOverFd(int fd, const QString &user, const QString &keyPath, const QString &command,
                            bool keepOutput = true);

}  // namespace qo::test
