#pragma once

// The full-window page shown while the app is locked: the lock's title, the password field and the
// Unlock button, the failure text, and, only when the system positively says that the user has no
// credential it could check, the way to switch the lock off. It never starts an authentication by
// itself: only the Unlock button (or Enter in the field) does.

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qo {

class BiometricService;
class LockController;

class LockScreen : public QWidget {
    Q_OBJECT
public:
    // Switches the saved lock setting off (and saves it); the lock is cleared after it completes.
    using DisableSetting = std::function<QCoro::Task<void>()>;

    LockScreen(LockController *controller, BiometricService *biometric, QWidget *parent = nullptr);

    void setDisableSetting(DisableSetting disable) { m_disableSetting = std::move(disable); }

    std::optional<QString> errorText() const { return m_errorText; }
    bool noCredentials() const { return m_noCredentials; }

    // The password field, which keeps the keyboard focus while the screen is shown.
    QLineEdit *passwordField() const { return m_password; }

    // What the Unlock button and the disable button run; public for the overlay's tests.
    QCoro::Task<void> unlock();
    QCoro::Task<void> checkCredentials();
    QCoro::Task<void> disableLock();

Q_SIGNALS:
    // The credential check has answered (the no-credentials flag is current).
    void credentialsChecked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setErrorText(std::optional<QString> text);
    void setNoCredentials(bool none);

    QPointer<LockController> m_controller;
    BiometricService *m_biometric;
    DisableSetting m_disableSetting;
    std::optional<QString> m_errorText;
    bool m_noCredentials = false;

    QLineEdit *m_password;
    QPushButton *m_unlock;
    QLabel *m_error;
    QLabel *m_noCredentialsText;
    QPushButton *m_disable;
};

}  // namespace qo
