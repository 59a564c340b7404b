#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace qo::test {

// A real telnet server for one test: inetutils telnetd behind socat on 127.0.0.1, one telnetd per
// connection. Each connection gets an interactive bash without start-up files whose prompt is
// prompt(); when the tests run as root, the shell runs as nobody.
class TelnetdFixture {
public:
    TelnetdFixture();
    ~TelnetdFixture();
    TelnetdFixture(const TelnetdFixture &) = delete;
    TelnetdFixture &operator=(const TelnetdFixture &) = delete;

    bool isRunning() const;
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    static QString prompt() { return QStringLiteral("tn$ "); }
    // What socat and telnetd wrote to their error output.
    QString log() const;

private:
    bool start();
    void stop();

    QString m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};

}  // namespace qo::test
