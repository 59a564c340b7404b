#include "support/tinyproxy_fixture.h"

#include "support/net_util.h"
#include "support/process_util.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace qo::test {

TinyproxyFixture::TinyproxyFixture(const QString &user, const QString &password) : m_user(user), m_password(password) {
    // Shared so that tinyproxy, which drops root for nobody, can still write its log there.
    m_dir = makeSharedTempDir(QStringLiteral("qo-tinyproxy-"));
    QFile::setPermissions(m_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                     QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                     QFile::ExeOther);
    m_port = freeTcpPort();
    start();
}

TinyproxyFixture::~TinyproxyFixture() {
    stop();
    if (!m_dir.isEmpty()) QDir(m_dir).removeRecursively();
}

bool TinyproxyFixture::start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) m_port = freeTcpPort();
        QString cfg;
        cfg += QStringLiteral("Port %1\nListen 127.0.0.1\n").arg(m_port);
        cfg += QStringLiteral("Timeout 600\nMaxClients 200\nAllow 127.0.0.1\nDisableViaHeader Yes\nLogLevel Connect\n");
        cfg += QStringLiteral("LogFile \"%1/tinyproxy.log\"\nPidFile \"%1/tinyproxy.pid\"\n").arg(m_dir);
        if (::geteuid() == 0) cfg += QStringLiteral("User nobody\nGroup nogroup\n");
        if (!m_user.isEmpty()) cfg += QStringLiteral("BasicAuth %1 %2\n").arg(m_user, m_password);
        const QString cfgPath = m_dir + QStringLiteral("/tinyproxy.conf");
        if (!writeFile(cfgPath, cfg.toUtf8())) {
            m_error = QStringLiteral("cannot write tinyproxy.conf");
            return false;
        }
        m_process = startServer(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), cfgPath},
                                m_dir + QStringLiteral("/stdout.log"), m_port, &m_error);
        if (m_process) {
            m_error.clear();
            return true;
        }
        m_error += QStringLiteral(": ") + log().right(2000);
    }
    return false;
}

void TinyproxyFixture::stop() { stopServer(m_process); }

bool TinyproxyFixture::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

QString TinyproxyFixture::log() const {
    return readFile(m_dir + QStringLiteral("/tinyproxy.log")) + readFile(m_dir + QStringLiteral("/stdout.log"));
}

}  // namespace qo::test
