#include "support/screenshot.h"

#include "support/xvfb_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace qo::test {

namespace {
constexpr const char *kChildFlag = "QO_XVFB_CHILD";
}

bool isXvfbChild() { return qEnvironmentVariableIsSet(kChildFlag); }

bool runThisTestUnderXvfb(const QString &fullName) {
    XvfbFixture x(QStringLiteral("1600x1000x24"));
    if (!x.isRunning()) {
        ADD_FAILURE() << "Xvfb did not start: " << x.error().toStdString();
        return false;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + fullName});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(3000);
        ADD_FAILURE() << "the screenshot test did not finish: " << child.readAll().toStdString();
        return false;
    }
    const QByteArray output = child.readAll();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        ADD_FAILURE() << "the screenshot test failed on Xvfb:\n" << output.toStdString();
        return false;
    }
    if (!output.contains("[  PASSED  ] 1 test")) {
        ADD_FAILURE() << "the screenshot test did not run on Xvfb:\n" << output.toStdString();
        return false;
    }
    return true;
}

QString saveScreenshot(QWidget *widget, const QString &name) {
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget)) {
        ADD_FAILURE() << "the window was never shown";
        return {};
    }
    // Let queued layout and paint events settle.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    const QString dir = QStringLiteral(QO_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    const QImage image = widget->grab().toImage();
    if (image.isNull() || !image.save(path)) {
        ADD_FAILURE() << "could not write " << path.toStdString();
        return {};
    }
    return path;
}

}  // namespace qo::test
