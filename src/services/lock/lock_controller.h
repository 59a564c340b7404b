#pragma once

// The app lock. `LockController` holds whether the program is locked and whether an OS
// authentication is running; the lock screen asks it to unlock through a `BiometricService`, the
// settings switch locks at once (`lockNow`) or switches the lock off (`clearLock`). Nothing else
// locks: not idle time, not going to the background. Create it with the saved `appLockEnabled`.

#include "platform/os/os_authentication.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace qo {

// What the lock screen may offer, from the platform's answer about the user's credential.
enum class LockAvailability {
    available,     // the system can verify the user
    noCredential,  // the system positively says it can never verify the user: offer switching the lock off
    unknown,       // the question failed: keep the lock and let the user retry
};

// The OS user authentication the lock checks with.
class BiometricService {
public:
    virtual ~BiometricService() = default;
    // True only where the system can verify the current user.
    QCoro::Task<bool> isAvailable();
    virtual QCoro::Task<LockAvailability> availability() = 0;
    // Verifies the user. `secret` is what the user typed on the lock screen, for systems that check
    // a password themselves (PAM); false for a failed or cancelled check and for any system error.
    virtual QCoro::Task<bool> authenticate(QString reason, QString secret) = 0;
};

// The one implementation, over the platform's OS authentication.
class LocalAuthBiometricService : public BiometricService {
public:
    explicit LocalAuthBiometricService(std::shared_ptr<OsAuthentication> os);
    QCoro::Task<LockAvailability> availability() override;
    QCoro::Task<bool> authenticate(QString reason, QString secret) override;

private:
    std::shared_ptr<OsAuthentication> m_os;
};

class LockController : public QObject {
    Q_OBJECT
public:
    explicit LockController(bool locked, QObject *parent = nullptr);

    bool locked() const { return m_locked; }
    // An OS authentication is running.
    bool busy() const { return m_busy; }

    // Locks; nothing (and no notification) when already locked.
    void lockNow();
    // Unlocks without authentication; nothing when not locked. For the settings switch and the
    // lock screen's confirmed disable path only.
    void clearLock();
    // True when unlocked afterwards. While another authentication runs, false at once; that one still
    // unlocks when it succeeds. An error of the authentication is passed on, with busy cleared.
    QCoro::Task<bool> tryUnlock(BiometricService &biometric, QString reason, QString secret = {});

Q_SIGNALS:
    void changed();

private:
    bool m_locked;
    bool m_busy = false;
};

// Whether the program is locked; false without a controller.
bool isAppLocked(const LockController *controller);

// Resolves once the controller is unlocked (at once when it is, or when it has gone away).
QCoro::Task<void> waitUntilUnlocked(QPointer<LockController> controller);

}  // namespace qo
