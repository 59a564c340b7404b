#include "support/screenshot.h"

#include "support/xvfb_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabBar>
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

QString saveScreenshotWithDialogs(QWidget *window, const QString &name) {
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        ADD_FAILURE() << "the window was never shown";
        return {};
    }
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible() || top->parentWidget() != window) continue;
        painter.drawImage(top->mapToGlobal(QPoint(0, 0)) - origin, top->grab().toImage());
    }
    painter.end();
    const QString dir = QStringLiteral(QO_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (image.isNull() || !image.save(path)) {
        ADD_FAILURE() << "could not write " << path.toStdString();
        return {};
    }
    return path;
}

namespace {

void addRows(const QAbstractItemModel *model, const QModelIndex &parent, QStringList &out, int depth) {
    if (!model || depth > 3) return;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
            const QModelIndex index = model->index(row, column, parent);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (!text.isEmpty()) out << text;
            const QString name = index.data(Qt::AccessibleTextRole).toString();
            if (!name.isEmpty()) out << name;
            if (column == 0) addRows(model, index, out, depth + 1);
        }
    }
}

}  // namespace

QStringList visibleTexts(const QWidget *root) {
    QStringList out;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(const_cast<QWidget *>(root));
    for (const QWidget *w : widgets) {
        if (!w->isVisible()) continue;
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            out << label->text();
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            out << button->text() << button->accessibleName();
        } else if (const auto *field = qobject_cast<const QLineEdit *>(w)) {
            out << field->text() << field->placeholderText();
        } else if (const auto *text = qobject_cast<const QPlainTextEdit *>(w)) {
            out << text->toPlainText();
        } else if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
            out << combo->currentText();
        } else if (const auto *group = qobject_cast<const QGroupBox *>(w)) {
            out << group->title();
        } else if (const auto *tabs = qobject_cast<const QTabBar *>(w)) {
            for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
        } else if (const auto *view = qobject_cast<const QAbstractItemView *>(w)) {
            addRows(view->model(), view->rootIndex(), out, 0);
        }
        if (!w->accessibleName().isEmpty()) out << w->accessibleName();
    }
    out.removeAll(QString());
    return out;
}

namespace {

bool shown(const QStringList &all, const QString &text) {
    for (const QString &t : all) {
        if (t.contains(text)) return true;
    }
    return false;
}

}  // namespace

::testing::AssertionResult showsTexts(const QWidget *root, const QStringList &texts) {
    const QStringList all = visibleTexts(root);
    QStringList missing;
    for (const QString &text : texts) {
        if (!shown(all, text)) missing << text;
    }
    if (missing.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not shown: \"" << missing.join(QStringLiteral("\", \"")).toStdString()
                                         << "\"; shown: " << all.join(QStringLiteral(" | ")).left(3000).toStdString();
}

::testing::AssertionResult showsNoneOf(const QWidget *root, const QStringList &texts) {
    const QStringList all = visibleTexts(root);
    for (const QString &text : texts) {
        if (shown(all, text)) return ::testing::AssertionFailure() << "shown: \"" << text.toStdString() << "\"";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult buttonEnabled(const QWidget *root, const QString &name, bool enabled) {
    for (const QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || (b->text() != name && b->accessibleName() != name)) continue;
        if (b->isEnabled() == enabled) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "\"" << name.toStdString() << "\" is "
                                             << (b->isEnabled() ? "enabled" : "disabled");
    }
    return ::testing::AssertionFailure() << "no visible button \"" << name.toStdString() << "\"";
}

}  // namespace qo::test
