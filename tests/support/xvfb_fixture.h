#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace qo::test {

// A private X server (Xvfb) on a free display number, for tests that need a real X display.
class XvfbFixture {
public:
    explicit XvfbFixture(const QString &geometry = QStringLiteral("1280x800x24"));
    ~XvfbFixture();
    XvfbFixture(const XvfbFixture &) = delete;
    XvfbFixture &operator=(const XvfbFixture &) = delete;

    bool isRunning() const;
    QString error() const { return m_error; }
    int displayNumber() const { return m_display; }
    QString display() const { return QStringLiteral(":%1").arg(m_display); }

private:
    std::unique_ptr<QProcess> m_process;
    int m_display = -1;
    QString m_error;
};

}  // namespace qo::test
