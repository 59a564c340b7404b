#include "support/sshd_fixture.h"

#include "support/net_util.h"
#include "support/process_util.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

namespace qo::test {

namespace {

QString fingerprint(const QString &pubPath, bool md5) {
    QStringList args{QStringLiteral("-l")};
    if (md5) args << QStringLiteral("-E") << QStringLiteral("md5");
    args << QStringLiteral("-f") << pubPath;
    const CommandResult r = runCommand(QStringLiteral("ssh-keygen"), args);
    // "256 SHA256:xxxx comment (ED25519)"
    const QStringList parts = QString::fromUtf8(r.out).split(QLatin1Char(' '));
    return parts.size() > 1 ? parts[1] : QString();
}

}  // namespace

SshdFixture::SshdFixture() : SshdFixture(Options{}) {}

SshdFixture::SshdFixture(Options options) : m_options(std::move(options)) {
    m_dir = makeSharedTempDir(QStringLiteral("qo-sshd-"));
    if (!ensureUser()) return;
    const CommandResult key = runCommand(QStringLiteral("ssh-keygen"),
                                         {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                          QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                                          QStringLiteral("qo-test-client"), QStringLiteral("-f"), clientKeyPath()});
    if (key.exitCode != 0) {
        m_error = QStringLiteral("ssh-keygen (client) failed: ") + QString::fromUtf8(key.err);
        return;
    }
    writeFile(m_dir + QStringLiteral("/authorized_keys"), clientPublicKey().toUtf8() + '\n');
    if (!generateHostKey()) return;
    m_port = freeTcpPort();
    start();
}

SshdFixture::~SshdFixture() {
    stop();
    if (m_ownUser) {
        runCommand(QStringLiteral("pkill"), {QStringLiteral("-KILL"), QStringLiteral("-u"), m_user});
        runCommand(QStringLiteral("userdel"), {QStringLiteral("-r"), QStringLiteral("-f"), m_user});
    }
    if (!m_dir.isEmpty()) QDir(m_dir).removeRecursively();
}

bool SshdFixture::ensureUser() {
    if (::geteuid() != 0) {
        // Without root we cannot make a user: the server serves the current user, key login only.
        const passwd *pw = ::getpwuid(::geteuid());
        m_user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
        m_home = pw ? QString::fromLocal8Bit(pw->pw_dir) : QString();
        return true;
    }
    // A user of our own per fixture, so tests running side by side never share a home folder.
    m_user = QStringLiteral("qot") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    m_password = QStringLiteral("pw-") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    CommandResult r;
    for (int attempt = 0; attempt < 20; ++attempt) {
        r = runCommand(QStringLiteral("useradd"),
                       {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/bin/bash"), m_user});
        // Exit code 10: the passwd file is locked by another test making its user; try again.
        if (r.exitCode != 10) break;
        QThread::msleep(100);
    }
    if (r.exitCode != 0) {
        m_error = QStringLiteral("useradd failed: ") + QString::fromUtf8(r.err);
        return false;
    }
    m_ownUser = true;
    for (int attempt = 0; attempt < 20; ++attempt) {
        r = runCommand(QStringLiteral("chpasswd"), {}, (m_user + QLatin1Char(':') + m_password).toUtf8());
        if (r.exitCode == 0) break;
        QThread::msleep(100);
    }
    if (r.exitCode != 0) {
        m_error = QStringLiteral("chpasswd failed: ") + QString::fromUtf8(r.err);
        return false;
    }
    const passwd *pw = ::getpwnam(m_user.toLocal8Bit().constData());
    m_home = pw ? QString::fromLocal8Bit(pw->pw_dir) : QStringLiteral("/home/") + m_user;
    return true;
}

bool SshdFixture::generateHostKey() {
    const QString path = m_dir + QStringLiteral("/host_key");
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    QStringList args{QStringLiteral("-q"), QStringLiteral("-t"), m_options.hostKeyType, QStringLiteral("-N"),
                     QString(), QStringLiteral("-f"), path};
    if (m_options.hostKeyType == QLatin1String("rsa")) args << QStringLiteral("-b") << QStringLiteral("3072");
    const CommandResult r = runCommand(QStringLiteral("ssh-keygen"), args);
    if (r.exitCode != 0) {
        m_error = QStringLiteral("ssh-keygen (host) failed: ") + QString::fromUtf8(r.err);
        return false;
    }
    return true;
}

bool SshdFixture::writeConfig() {
    QString cfg;
    cfg += QStringLiteral("ListenAddress 127.0.0.1\nPort %1\n").arg(m_port);
    cfg += QStringLiteral("HostKey %1/host_key\n").arg(m_dir);
    cfg += QStringLiteral("PidFile %1/sshd.pid\n").arg(m_dir);
    cfg += QStringLiteral("AuthorizedKeysFile .ssh/authorized_keys %1/authorized_keys\n").arg(m_dir);
    cfg += m_options.keyboardInteractiveOnly
               ? QStringLiteral("UsePAM yes\nPasswordAuthentication no\nKbdInteractiveAuthentication yes\n")
               : QStringLiteral("UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n");
    cfg += QStringLiteral(
        "StrictModes no\n"
        "PubkeyAuthentication yes\n"
        "PermitRootLogin no\n"
        "PermitEmptyPasswords no\n"
        "Subsystem sftp internal-sftp\n"
        "AllowTcpForwarding yes\n"
        "AllowStreamLocalForwarding yes\n"
        "GatewayPorts no\n"
        "X11Forwarding no\n"
        "PrintMotd no\n"
        "PrintLastLog no\n"
        "UseDNS no\n"
        "LogLevel DEBUG1\n"
        "MaxStartups 200\n"
        "LoginGraceTime 60\n"
        "AcceptEnv LANG LC_*\n");
    cfg += QStringLiteral("MaxAuthTries %1\n").arg(m_options.maxAuthTries);
    cfg += QStringLiteral("MaxSessions %1\n").arg(m_options.maxSessions);
    cfg += QStringLiteral("AllowUsers %1\n").arg(m_user);
    cfg += m_options.extraConfig;
    if (!cfg.endsWith(QLatin1Char('\n'))) cfg += QLatin1Char('\n');
    return writeFile(m_dir + QStringLiteral("/sshd_config"), cfg.toUtf8());
}

bool SshdFixture::start() {
    QDir().mkpath(QStringLiteral("/run/sshd"));
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) m_port = freeTcpPort();
        if (!writeConfig()) {
            m_error = QStringLiteral("cannot write sshd_config");
            return false;
        }
        const QString cfg = m_dir + QStringLiteral("/sshd_config");
        const CommandResult check =
            runCommand(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-t"), QStringLiteral("-f"), cfg});
        if (check.exitCode != 0) {
            m_error = QStringLiteral("sshd -t failed: ") + QString::fromUtf8(check.err);
            return false;
        }
        m_process = startServer(QStringLiteral("/usr/sbin/sshd"),
                                {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), cfg},
                                m_dir + QStringLiteral("/sshd.log"), m_port, &m_error);
        if (m_process) {
            m_error.clear();
            return true;
        }
        m_error += QStringLiteral(": ") + log().right(2000);
    }
    return false;
}

void SshdFixture::stop() { stopServer(m_process); }

bool SshdFixture::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

QByteArray SshdFixture::clientPrivateKey() const {
    QFile f(clientKeyPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString SshdFixture::clientPublicKey() const { return readFile(clientKeyPath() + QStringLiteral(".pub")).trimmed(); }

QString SshdFixture::encryptedClientKeyPath(const QString &passphrase) const {
    const QString path = m_dir + QStringLiteral("/client_ed25519_enc_") + QString::number(qHash(passphrase), 16);
    QFile::remove(path);
    QFile::copy(clientKeyPath(), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    runCommand(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-P"),
                                              QString(), QStringLiteral("-N"), passphrase, QStringLiteral("-f"), path});
    return path;
}

QString SshdFixture::hostKeyPublicLine() const { return readFile(m_dir + QStringLiteral("/host_key.pub")).trimmed(); }

QString SshdFixture::hostKeySha256() const { return fingerprint(m_dir + QStringLiteral("/host_key.pub"), false); }

QString SshdFixture::hostKeyMd5() const { return fingerprint(m_dir + QStringLiteral("/host_key.pub"), true); }

void SshdFixture::replaceHostKey() {
    stop();
    generateHostKey();
    start();
}

void SshdFixture::kill() { stop(); }

bool SshdFixture::restart() {
    stop();
    return start();
}

QString SshdFixture::log() const { return readFile(m_dir + QStringLiteral("/sshd.log")); }

SshdFixture::SshResult SshdFixture::runAsUser(const QString &command) const {
    const CommandResult r = runCommand(
        QStringLiteral("ssh"),
        {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-i"), clientKeyPath(),
         QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("-o"),
         QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
         QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
         QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"), QStringLiteral("-p"), QString::number(m_port),
         m_user + QStringLiteral("@127.0.0.1"), command});
    return {r.exitCode, r.out, r.err};
}

}  // namespace qo::test
