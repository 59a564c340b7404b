#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace qo::test {

// A private session D-Bus with gnome-keyring's Secret Service unlocked on it, and a throw-away HOME
// and XDG_RUNTIME_DIR. Create it before anything in the process touches D-Bus: the session bus
// address is read once per process.
class KeyringFixture {
public:
    KeyringFixture();
    ~KeyringFixture();
    KeyringFixture(const KeyringFixture &) = delete;
    KeyringFixture &operator=(const KeyringFixture &) = delete;

    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }
    QString home() const { return m_home.path(); }

    // Stops the keyring daemon while the bus stays up: secret-store calls fail from then on.
    void stopKeyring();

private:
    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QByteArray m_oldHome, m_oldRuntime, m_oldBus;
    bool m_ready = false;
    QString m_error;
};

}  // namespace qo::test
