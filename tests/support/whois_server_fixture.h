#pragma once

// The scripted whois servers of tests/support/whois_server.py: a root on 127.0.0.1 and the server it
// refers to on 127.0.0.2, both on one port the fixture picks. What they answer is chosen by the
// query (see the script).

#include "support/net_util.h"
#include "support/process_util.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <memory>

#ifndef QO_WHOIS_SERVER_SCRIPT
#error "QO_WHOIS_SERVER_SCRIPT must name tests/support/whois_server.py"
#endif

namespace qo::test {

class WhoisServerFixture {
public:
    WhoisServerFixture() {
        for (int attempt = 0; attempt < 5 && !m_ready; ++attempt) {
            m_port = freeTcpPort();
            m_process = std::make_unique<QProcess>();
            m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_process->start(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral(QO_WHOIS_SERVER_SCRIPT), QString::number(m_port)});
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 10000 && m_process->state() != QProcess::NotRunning) {
                m_process->waitForReadyRead(100);
                if (m_process->readAll().contains("ready")) {
                    m_ready = true;
                    break;
                }
            }
            if (!m_ready) stopServer(m_process);
        }
    }
    ~WhoisServerFixture() { stopServer(m_process); }
    WhoisServerFixture(const WhoisServerFixture &) = delete;
    WhoisServerFixture &operator=(const WhoisServerFixture &) = delete;

    bool isRunning() const { return m_ready; }
    quint16 port() const { return m_port; }

private:
    quint16 m_port = 0;
    bool m_ready = false;
    std::unique_ptr<QProcess> m_process;
};

}  // namespace qo::test
