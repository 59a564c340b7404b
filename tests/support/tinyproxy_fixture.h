#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace qo::test {

// A real HTTP proxy (tinyproxy) on 127.0.0.1 for one test: CONNECT to any port, Basic authentication
// with the given user and password (none when the user is empty).
class TinyproxyFixture {
public:
    explicit TinyproxyFixture(const QString &user = QStringLiteral("proxyuser"),
                              const QString &password = QStringLiteral("proxy-pass"));
    ~TinyproxyFixture();
    TinyproxyFixture(const TinyproxyFixture &) = delete;
    TinyproxyFixture &operator=(const TinyproxyFixture &) = delete;

    bool isRunning() const;
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // What tinyproxy logged so far (requests and connects).
    QString log() const;

private:
    bool start();
    void stop();

    QString m_dir;
    QString m_user;
    QString m_password;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};

}  // namespace qo::test
