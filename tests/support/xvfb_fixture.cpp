#include "support/xvfb_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

namespace qo::test {

XvfbFixture::XvfbFixture(const QString &geometry) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Pick a display whose lock file does not exist; Xvfb refuses a taken one and we try again.
        const int n = 100 + static_cast<int>(QRandomGenerator::global()->bounded(800));
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                                  QStringLiteral("0"), geometry, QStringLiteral("-nolisten"),
                                                  QStringLiteral("tcp")});
        if (!m_process->waitForStarted(10000)) continue;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && m_process->state() == QProcess::Running) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                m_display = n;
                return;
            }
            QThread::msleep(20);
        }
        m_error = QString::fromUtf8(m_process->readAll());
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    if (m_error.isEmpty()) m_error = QStringLiteral("Xvfb did not start");
}

XvfbFixture::~XvfbFixture() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

bool XvfbFixture::isRunning() const { return m_process && m_process->state() == QProcess::Running && m_display > 0; }

}  // namespace qo::test
