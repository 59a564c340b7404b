#include "support/db_server_fixture.h"

#include "support/net_util.h"
#include "support/process_util.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace qo::test {

namespace {

const QString kPgBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// Database servers get up to a minute to listen, since a busy machine (the suite runs many tests at
// once) can take far longer than a quiet one to recover a new data folder.
constexpr int kListenTimeoutMs = 60000;

}  // namespace

// MariaDB -----------------------------------------------------------------------------------------

MariadbFixture::MariadbFixture() {
    if (::geteuid() != 0) {
        m_error = QStringLiteral("the MariaDB fixture needs root");
        return;
    }
    m_dir = makeSharedTempDir(QStringLiteral("qo-mariadb-"));
    start();
}

MariadbFixture::~MariadbFixture() {
    stopServer(m_process);
    if (!m_dir.isEmpty()) QDir(m_dir).removeRecursively();
}

bool MariadbFixture::start() {
    const QString data = m_dir + QStringLiteral("/data");
    const QString tmp = m_dir + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    const CommandResult installed =
        runCommand(QStringLiteral("mariadb-install-db"),
                   {QStringLiteral("--no-defaults"), QStringLiteral("--user=root"), QStringLiteral("--datadir=") + data,
                    QStringLiteral("--auth-root-authentication-method=socket"), QStringLiteral("--skip-test-db"),
                    // Many servers at once (parallel tests) run out of the kernel's native AIO contexts.
                    QStringLiteral("--innodb-use-native-aio=0"), QStringLiteral("--tmpdir=") + tmp,
                    QStringLiteral("--innodb-buffer-pool-size=16M"),
                    // A temporary folder of its own: servers sharing /tmp remove each other's temporary tables.
                    QStringLiteral("--tmpdir=") + tmp},
                   {}, 120000);
    if (installed.exitCode != 0) {
        m_error = QStringLiteral("mariadb-install-db failed: ") +
                  QString::fromUtf8(installed.out + installed.err).right(2000);
        return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeTcpPort();
        m_process = startServer(
            QStringLiteral("mariadbd"),
            {QStringLiteral("--no-defaults"), QStringLiteral("--user=root"), QStringLiteral("--datadir=") + data,
             QStringLiteral("--socket=") + socketPath(), QStringLiteral("--port=%1").arg(m_port),
             QStringLiteral("--bind-address=127.0.0.1"), QStringLiteral("--pid-file=") + m_dir + QStringLiteral("/pid"),
             QStringLiteral("--skip-log-bin"), QStringLiteral("--innodb-buffer-pool-size=16M"),
             QStringLiteral("--innodb-use-native-aio=0"), QStringLiteral("--tmpdir=") + tmp,
             QStringLiteral("--skip-name-resolve")},
            m_dir + QStringLiteral("/server.log"), m_port, &m_error, kListenTimeoutMs);
        if (m_process) {
            m_error.clear();
            return true;
        }
        m_error += QStringLiteral(": ") + readFile(m_dir + QStringLiteral("/server.log")).right(2000);
    }
    return false;
}

bool MariadbFixture::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

CommandResult MariadbFixture::sql(const QString &statements) const {
    return runCommand(QStringLiteral("mariadb"),
                      {QStringLiteral("--no-defaults"), QStringLiteral("-S"), socketPath(), QStringLiteral("-u"),
                       QStringLiteral("root"), QStringLiteral("-B")},
                      statements.toUtf8());
}

QString MariadbFixture::clientOptionFile() const {
    return QStringLiteral("[client]\nsocket=") + socketPath() + QLatin1Char('\n');
}

// PostgreSQL --------------------------------------------------------------------------------------

PostgresFixture::PostgresFixture() {
    if (::geteuid() != 0) {
        m_error = QStringLiteral("the PostgreSQL fixture needs root");
        return;
    }
    m_dir = makeSharedTempDir(QStringLiteral("qo-postgres-"));
    start();
}

PostgresFixture::~PostgresFixture() {
    if (m_process && m_process->state() == QProcess::Running) {
        runCommand(QStringLiteral("runuser"),
                   {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                    kPgBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), m_dir + QStringLiteral("/data"),
                    QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")},
                   {}, 20000);
    }
    stopServer(m_process);
    if (!m_dir.isEmpty()) QDir(m_dir).removeRecursively();
}

bool PostgresFixture::start() {
    // PostgreSQL refuses to run as root: the folder belongs to its own user.
    if (runCommand(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), m_dir}).exitCode != 0) {
        m_error = QStringLiteral("cannot hand the folder to postgres");
        return false;
    }
    const QString data = m_dir + QStringLiteral("/data");
    // Passwords (scram) over TCP, the system user's name (peer) on the socket.
    const CommandResult made =
        runCommand(QStringLiteral("runuser"),
                   {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                    kPgBin + QStringLiteral("initdb"), QStringLiteral("-D"), data, QStringLiteral("--auth-local=peer"),
                    QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("--username=postgres"),
                    QStringLiteral("--no-sync"), QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C")},
                   {}, 120000);
    if (made.exitCode != 0) {
        m_error = QStringLiteral("initdb failed: ") + QString::fromUtf8(made.out + made.err).right(2000);
        return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeTcpPort();
        m_process = startServer(QStringLiteral("runuser"),
                                {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                                 kPgBin + QStringLiteral("postgres"), QStringLiteral("-D"), data, QStringLiteral("-k"),
                                 m_dir, QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                 QString::number(m_port), QStringLiteral("-c"), QStringLiteral("fsync=off"),
                                 QStringLiteral("-c"), QStringLiteral("shared_buffers=16MB")},
                                m_dir + QStringLiteral("/server.log"), m_port, &m_error, kListenTimeoutMs);
        if (m_process) {
            m_error.clear();
            return true;
        }
        m_error += QStringLiteral(": ") + readFile(m_dir + QStringLiteral("/server.log")).right(2000);
    }
    return false;
}

bool PostgresFixture::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

CommandResult PostgresFixture::sql(const QString &statements, const QString &database) const {
    return runCommand(
        QStringLiteral("runuser"),
        {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), QStringLiteral("psql"),
         QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
         QStringLiteral("-h"), m_dir, QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-d"), database},
        statements.toUtf8());
}

}  // namespace qo::test
