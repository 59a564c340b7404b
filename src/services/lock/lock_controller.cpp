#include "services/lock/lock_controller.h"

#include <coroutine>

namespace qo {

namespace {

// Resumes on the controller's next notification, or once it is destroyed.
class NextChange {
public:
    explicit NextChange(LockController *controller) : m_controller(controller) {}
    bool await_ready() const noexcept { return !m_controller; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto done = std::make_shared<bool>(false);
        auto connections = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
        auto resume = [handle, done, connections] {
            if (std::exchange(*done, true)) return;
            QObject::disconnect(connections->first);
            QObject::disconnect(connections->second);
            handle.resume();
        };
        connections->first = QObject::connect(m_controller, &LockController::changed, resume);
        connections->second = QObject::connect(m_controller, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept {}

private:
    QPointer<LockController> m_controller;
};

}  // namespace

QCoro::Task<bool> BiometricService::isAvailable() {
    co_return co_await availability() == LockAvailability::available;
}

LocalAuthBiometricService::LocalAuthBiometricService(std::shared_ptr<OsAuthentication> os) : m_os(std::move(os)) {}

QCoro::Task<LockAvailability> LocalAuthBiometricService::availability() {
    if (!m_os) co_return LockAvailability::noCredential;
    try {
        switch (co_await m_os->credentialStatus()) {
        case CredentialStatus::available:
            co_return LockAvailability::available;
        case CredentialStatus::none:
            co_return LockAvailability::noCredential;
        case CredentialStatus::unknown:
            break;
        }
    } catch (const std::exception &) {
    }
    co_return LockAvailability::unknown;
}

QCoro::Task<bool> LocalAuthBiometricService::authenticate(QString reason, QString secret) {
    if (!m_os) co_return false;
    try {
        co_return co_await m_os->authenticate(std::move(reason), std::move(secret));
    } catch (const std::exception &) {
        co_return false;
    }
}

LockController::LockController(bool locked, QObject *parent) : QObject(parent), m_locked(locked) {}

void LockController::lockNow() {
    if (m_locked) return;
    m_locked = true;
    Q_EMIT changed();
}

void LockController::clearLock() {
    if (!m_locked) return;
    m_locked = false;
    Q_EMIT changed();
}

QCoro::Task<bool> LockController::tryUnlock(BiometricService &biometric, QString reason, QString secret) {
    if (!m_locked) co_return true;
    if (m_busy) co_return false;
    m_busy = true;
    QPointer<LockController> self(this);
    bool ok = false;
    try {
        ok = co_await biometric.authenticate(std::move(reason), std::move(secret));
    } catch (...) {
        if (self) self->m_busy = false;
        throw;
    }
    if (!self) co_return ok;
    m_busy = false;
    if (ok && m_locked) {
        m_locked = false;
        Q_EMIT changed();
    }
    co_return ok;
}

bool isAppLocked(const LockController *controller) { return controller && controller->locked(); }

QCoro::Task<void> waitUntilUnlocked(QPointer<LockController> controller) {
    while (controller && controller->locked()) {
        co_await NextChange(controller.data());
    }
}

}  // namespace qo
