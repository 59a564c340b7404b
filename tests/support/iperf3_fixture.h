#pragma once

// A real iperf3 server (`iperf3 -s -B 127.0.0.1 -p PORT`) for one test. Readiness is read from the
// kernel's socket table (startServer) rather than by connecting, which the server would take for a test.

#include "support/net_util.h"
#include "support/process_util.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace qo::test {

class Iperf3Fixture {
public:
    Iperf3Fixture() {
        for (int attempt = 0; attempt < 5 && !m_process; ++attempt) {
            m_port = freeTcpPort();
            m_process = startServer(QStringLiteral("iperf3"),
                                    {QStringLiteral("-s"), QStringLiteral("-B"), QStringLiteral("127.0.0.1"),
                                     QStringLiteral("-p"), QString::number(m_port)},
                                    m_dir.filePath(QStringLiteral("iperf3.log")), m_port, nullptr);
        }
    }
    ~Iperf3Fixture() { stopServer(m_process); }
    Iperf3Fixture(const Iperf3Fixture &) = delete;
    Iperf3Fixture &operator=(const Iperf3Fixture &) = delete;

    bool isRunning() const { return m_process != nullptr; }
    quint16 port() const { return m_port; }
    QString log() const { return readFile(m_dir.filePath(QStringLiteral("iperf3.log"))); }

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

}  // namespace qo::test
