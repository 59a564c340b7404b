#pragma once

// The HTTP/1.1 test server (tests/support/http_test_server.py) on 127.0.0.1, plain or with a TLS
// certificate the test made; see the script for its paths. The raw requests it received are in
// log(). Stopped with the object.

#include "support/process_util.h"
#include "support/tls_test_certs.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace qo::test {

class HttpTestServer {
public:
    explicit HttpTestServer(const TestCert *cert = nullptr) {
        QStringList args{QStringLiteral(QO_SUPPORT_SOURCE_DIR "/http_test_server.py"), logPath()};
        if (cert) {
            const QString certPath = m_dir.filePath(QStringLiteral("cert.pem"));
            const QString keyPath = m_dir.filePath(QStringLiteral("key.pem"));
            writeFile(certPath, cert->certPem);
            writeFile(keyPath, cert->keyPem);
            args << QStringLiteral("--cert") << certPath << QStringLiteral("--key") << keyPath;
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral("python3"), args);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && !m_process->canReadLine()) m_process->waitForReadyRead(100);
        if (m_process->canReadLine()) m_port = quint16(m_process->readLine().trimmed().toUInt());
    }
    ~HttpTestServer() { stopServer(m_process); }
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString url(const QString &path, const QString &scheme = QStringLiteral("http")) const {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path);
    }
    QString logPath() const { return m_dir.filePath(QStringLiteral("requests.log")); }
    QByteArray log() const { return readFileBytes(logPath()); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

}  // namespace qo::test
