#include "support/telnetd_fixture.h"

#include "support/net_util.h"
#include "support/process_util.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace qo::test {

TelnetdFixture::TelnetdFixture() {
    m_dir = makeSharedTempDir(QStringLiteral("qo-telnetd-"));
    start();
}

TelnetdFixture::~TelnetdFixture() {
    stop();
    if (!m_dir.isEmpty()) QDir(m_dir).removeRecursively();
}

bool TelnetdFixture::start() {
    // telnetd runs one program without arguments, so the shell's options live in a script.
    QString script = QStringLiteral("#!/bin/sh\ncd /\nexport PS1='%1' TERM=dumb\n").arg(prompt());
    if (::geteuid() == 0) {
        script += QStringLiteral("exec setpriv --reuid=nobody --regid=nogroup --clear-groups "
                                 "/bin/bash --norc --noprofile -i\n");
    } else {
        script += QStringLiteral("exec /bin/bash --norc --noprofile -i\n");
    }
    const QString scriptPath = m_dir + QStringLiteral("/shell.sh");
    if (!writeFile(scriptPath, script.toUtf8())) {
        m_error = QStringLiteral("cannot write shell.sh");
        return false;
    }
    QFile::setPermissions(scriptPath,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeTcpPort();
        m_process = startServer(QStringLiteral("socat"),
                                {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(m_port),
                                 QStringLiteral("EXEC:/usr/sbin/telnetd -h -E %1,nofork").arg(scriptPath)},
                                m_dir + QStringLiteral("/socat.log"), m_port, &m_error);
        if (m_process) {
            m_error.clear();
            return true;
        }
        m_error += QStringLiteral(": ") + log().right(2000);
    }
    return false;
}

void TelnetdFixture::stop() { stopServer(m_process); }

bool TelnetdFixture::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

QString TelnetdFixture::log() const { return readFile(m_dir + QStringLiteral("/socat.log")); }

}  // namespace qo::test
