#pragma once

// What the connection and key screen tests share: an AppState over real storage with the English
// catalogue installed, and finding widgets the way a user names them.

#include "services/app/app_state_fixture.h"

#include "l10n/locale_controller.h"
#include "support/widget_util.h"
#include "widgets/kit/toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace qo::test {

class ScreenTest : public AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        locale.setSettingsCode(QStringLiteral("en"));
        locale.install();
        makeApp();
    }
    void TearDown() override {
        host.reset();
        spin();
        AppStateTest::TearDown();
    }

    // A window that holds the screen, as the main window would.
    QWidget *show(QWidget *screen) {
        host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        host->resize(760, 1000);
        host->show();
        spin();
        return screen;
    }

    QString toastText() const {
        kit::Toast *t = host ? kit::Toast::current(host.get()) : nullptr;
        return t ? t->text() : QString();
    }

    // A password connection to the test server (not saved).
    template <typename Sshd>
    static SSHConnection serverConnection(const Sshd &sshd, const QString &id, const QString &name) {
        SSHConnection c;
        c.id = id;
        c.name = name;
        c.host = sshd.host();
        c.port = sshd.port();
        c.username = sshd.user();
        c.password = sshd.password();
        c.keepAliveInterval = 0;
        return c;
    }

    // A saved password connection to the test server.
    template <typename Sshd>
    SSHConnection saveServer(const Sshd &sshd, const QString &name = QStringLiteral("test server")) {
        SSHConnection c = serverConnection(sshd, QStringLiteral("srv"), name);
        runTask(app->saveConnection(c));
        return c;
    }

    LocaleController locale;
    std::unique_ptr<QWidget> host;
};

// The first widget of type T under root whose accessible name is `name`.
template <typename T>
T *byName(const QObject *root, const QString &name) {
    for (T *w : root->findChildren<T *>()) {
        if (w->accessibleName() == name) return w;
    }
    return nullptr;
}

// The first button under root whose text is `text`.
template <typename T = QAbstractButton>
T *byText(const QObject *root, const QString &text) {
    for (T *w : root->findChildren<T *>()) {
        if (w->text() == text) return w;
    }
    return nullptr;
}

inline bool hasLabel(const QObject *root, const QString &text) {
    for (QLabel *l : root->findChildren<QLabel *>()) {
        if (l->text() == text && l->isVisibleTo(l->window())) return true;
    }
    return false;
}

// The modal dialog shown now in the application, or none.
inline QDialog *openDialog() {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) return d;
    }
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) return d;
    }
    return nullptr;
}

}  // namespace qo::test
