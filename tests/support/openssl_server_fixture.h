#pragma once

// `openssl s_server` on 127.0.0.1 with a certificate the test made: it completes TLS handshakes
// and nothing else a test needs. Stopped with the object.

#include "support/net_util.h"
#include "support/process_util.h"
#include "support/tls_test_certs.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace qo::test {

class OpenSslServer {
public:
    // Starts the server presenting `leaf` (followed by `chain`, when given).
    explicit OpenSslServer(const TestCert &leaf, const TestCert *chain = nullptr) {
        const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        writeFile(cert, leaf.certPem);
        writeFile(key, leaf.keyPem);
        QStringList extra;
        if (chain) {
            const QString chainPath = m_dir.filePath(QStringLiteral("chain.pem"));
            writeFile(chainPath, chain->certPem);
            extra << QStringLiteral("-cert_chain") << chainPath;
        }
        for (int attempt = 0; attempt < 5 && !m_process; ++attempt) {
            const quint16 port = freeTcpPort();
            QStringList args{QStringLiteral("s_server"),
                             QStringLiteral("-accept"),
                             QStringLiteral("127.0.0.1:%1").arg(port),
                             QStringLiteral("-cert"),
                             cert,
                             QStringLiteral("-key"),
                             key,
                             QStringLiteral("-quiet")};
            args << extra;
            m_process = startServer(QStringLiteral("openssl"), args, m_dir.filePath(QStringLiteral("server.log")), port,
                                    &m_error);
            if (m_process) m_port = port;
        }
    }
    ~OpenSslServer() { stopServer(m_process); }
    OpenSslServer(const OpenSslServer &) = delete;
    OpenSslServer &operator=(const OpenSslServer &) = delete;

    bool isRunning() const { return static_cast<bool>(m_process); }
    quint16 port() const { return m_port; }
    const QString &error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

}  // namespace qo::test
