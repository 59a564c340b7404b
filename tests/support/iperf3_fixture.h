#pragma once

// A real iperf3 server (`iperf3 -s -B 127.0.0.1 -p PORT`) for one test. Readiness is read from the
// kernel's socket table rather than by connecting, which the server would take for a test.

#include "support/net_util.h"
#include "support/process_util.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace qo::test {

class Iperf3Fixture {
public:
    Iperf3Fixture() {
        for (int attempt = 0; attempt < 5 && !m_ready; ++attempt) {
            m_port = freeTcpPort();
            m_process = std::make_unique<QProcess>();
            m_process->setProcessChannelMode(QProcess::MergedChannels);
            m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("iperf3.log")), QIODevice::Append);
            m_process->start(QStringLiteral("iperf3"),
                             {QStringLiteral("-s"), QStringLiteral("-B"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"), QString::number(m_port)});
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 10000 && m_process->state() != QProcess::NotRunning) {
                const CommandResult ss = runCommand(
                    QStringLiteral("ss"), {QStringLiteral("-Htln"), QStringLiteral("sport = :%1").arg(m_port)});
                if (ss.out.contains(QByteArray(":") + QByteArray::number(m_port))) {
                    m_ready = true;
                    break;
                }
                QThread::msleep(20);
            }
            if (!m_ready) stop();
        }
    }
    ~Iperf3Fixture() { stop(); }
    Iperf3Fixture(const Iperf3Fixture &) = delete;
    Iperf3Fixture &operator=(const Iperf3Fixture &) = delete;

    bool isRunning() const { return m_ready; }
    quint16 port() const { return m_port; }
    QString log() const { return readFile(m_dir.filePath(QStringLiteral("iperf3.log"))); }

private:
    void stop() {
        if (!m_process) return;
        m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    bool m_ready = false;
    std::unique_ptr<QProcess> m_process;
};

}  // namespace qo::test
