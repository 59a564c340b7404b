#pragma once

// MariaDB and PostgreSQL servers for one test, each on 127.0.0.1 with a free port, a throw-away data
// folder and a Unix socket in that folder (reachable by the sshd fixture's test user). Both need
// root (the PostgreSQL server runs as the postgres user); isRunning() is false otherwise.

#include <QProcess>
#include <QString>

#include <memory>

namespace qo::test {

struct CommandResult;

class MariadbFixture {
public:
    MariadbFixture();
    ~MariadbFixture();
    MariadbFixture(const MariadbFixture &) = delete;
    MariadbFixture &operator=(const MariadbFixture &) = delete;

    bool isRunning() const;
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString socketPath() const { return m_dir + QStringLiteral("/sock"); }
    // Runs statements as the server's root user over the socket.
    CommandResult sql(const QString &statements) const;
    // The line a client's option file needs to reach this server by default ("[client]" and socket).
    QString clientOptionFile() const;

private:
    bool start();
    QString m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};

class PostgresFixture {
public:
    PostgresFixture();
    ~PostgresFixture();
    PostgresFixture(const PostgresFixture &) = delete;
    PostgresFixture &operator=(const PostgresFixture &) = delete;

    bool isRunning() const;
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    // The folder of the server's socket (PGHOST for a client that logs in by peer).
    QString socketDir() const { return m_dir; }
    // Runs statements as the postgres superuser over the socket, in the given database.
    CommandResult sql(const QString &statements, const QString &database = QStringLiteral("postgres")) const;

private:
    bool start();
    QString m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};

}  // namespace qo::test
