#pragma once

// NetworkManager as python3-dbusmock's template plays it, on a private bus of the system type, for
// tests of what the program reads from NetworkManager (no root, no real network). One mock per test
// process: the template breaks on a reset.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

namespace qo::test {

class NmMockFixture {
public:
    NmMockFixture();
    ~NmMockFixture();
    NmMockFixture(const NmMockFixture &) = delete;
    NmMockFixture &operator=(const NmMockFixture &) = delete;

    bool isRunning() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString address() const { return m_address; }
    // A connection of this process to the private bus.
    QDBusConnection bus() const;

    // Calls a method of the mock's control interface on an object (the manager by default); false with
    // error() set when the call failed.
    bool mock(const QString &method, const QVariantList &args, const QString &path = QStringLiteral("/org/freedesktop/NetworkManager"));
    // org.freedesktop.DBus.Properties.Set on an object of the mock.
    bool setProperty(const QString &path, const QString &interface, const QString &name, const QVariant &value);

    static QString nm(const QString &rest = {}) { return QStringLiteral("/org/freedesktop/NetworkManager") + rest; }

    // A Wi-Fi device "wlan0" with access points for each SSID (paths .../AccessPoint/ap<i>) and a saved
    // connection per SSID (.../Settings/conn<i>); not connected yet.
    bool addWifi(const QStringList &ssids);
    // Makes wlan0 connected to access point i; the active connection is .../ActiveConnection/active.
    bool joinWifi(int index);
    // Moves wlan0 to access point i within the same connection (roaming to another network name).
    bool roam(int index);
    bool leaveWifi();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QProcess> m_mock;
    QString m_address;
    QString m_error;
    QString m_connectionName;
};

}  // namespace qo::test
