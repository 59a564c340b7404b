#include "support/tinyproxy_fixture.h"

#include "support/net_util.h"
#include "support/process_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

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
        QFile f(m_dir + QStringLiteral("/tinyproxy.conf"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(cfg.toUtf8()) != cfg.toUtf8().size()) {
            m_error = QStringLiteral("cannot write tinyproxy.conf");
            return false;
        }
        f.close();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(m_dir + QStringLiteral("/stdout.log"), QIODevice::Append);
        m_process->start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), f.fileName()});
        if (!m_process->waitForStarted(10000)) {
            m_error = QStringLiteral("tinyproxy did not start");
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            if (m_process->state() != QProcess::Running) break;
            if (isListening(m_port)) {
                m_error.clear();
                return true;
            }
            QThread::msleep(10);
        }
        m_error = QStringLiteral("tinyproxy did not listen on port %1: %2").arg(m_port).arg(log().right(2000));
        stop();
    }
    return false;
}

void TinyproxyFixture::stop() {
    if (!m_process) return;
    if (m_process->state() != QProcess::NotRunning) {
        killTree(static_cast<pid_t>(m_process->processId()));
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

bool TinyproxyFixture::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

QString TinyproxyFixture::log() const {
    QString text;
    for (const char *name : {"/tinyproxy.log", "/stdout.log"}) {
        QFile f(m_dir + QLatin1String(name));
        if (f.open(QIODevice::ReadOnly)) text += QString::fromUtf8(f.readAll());
    }
    return text;
}

}  // namespace qo::test
