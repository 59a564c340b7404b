#include "support/telnetd_fixture.h"

#include "support/net_util.h"
#include "support/process_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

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
    QFile f(scriptPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(script.toUtf8()) != script.toUtf8().size()) {
        m_error = QStringLiteral("cannot write shell.sh");
        return false;
    }
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeTcpPort();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(m_dir + QStringLiteral("/socat.log"), QIODevice::Append);
        m_process->start(QStringLiteral("socat"),
                         {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(m_port),
                          QStringLiteral("EXEC:/usr/sbin/telnetd -h -E %1,nofork").arg(scriptPath)});
        if (!m_process->waitForStarted(10000)) {
            m_error = QStringLiteral("socat did not start");
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && m_process->state() == QProcess::Running) {
            if (isListening(m_port)) {
                m_error.clear();
                return true;
            }
            QThread::msleep(10);
        }
        m_error = QStringLiteral("socat did not listen on port %1: %2").arg(m_port).arg(log().right(2000));
        stop();
    }
    return false;
}

void TelnetdFixture::stop() {
    if (!m_process) return;
    if (m_process->state() != QProcess::NotRunning) {
        killTree(static_cast<pid_t>(m_process->processId()));
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

bool TelnetdFixture::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

QString TelnetdFixture::log() const {
    QFile f(m_dir + QStringLiteral("/socat.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace qo::test
