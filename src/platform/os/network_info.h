#pragma once

// What the program follows of the machine's network: the kinds of connection it has now (to tell
// Wi-Fi from wired or none) and the name of the Wi-Fi network it is on. `NetworkManagerInfo` reads
// both from NetworkManager over the system D-Bus and says when either may have changed.

#include <qcoro/qcorotask.h>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace qo {

enum class ConnectivityKind { none, wifi, ethernet, mobile, vpn, bluetooth, other };

// The connectivity kind of a NetworkManager active connection's Type ("802-11-wireless", ...).
ConnectivityKind connectivityKindOf(const QString &nmConnectionType);

class NetworkManagerInfo : public QObject {
    Q_OBJECT
public:
    // Reads from NetworkManager on the given bus (the system bus by default).
    explicit NetworkManagerInfo(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);

    // The kinds of the active connections, in their order; [none] when there is none or
    // NetworkManager cannot be asked.
    QCoro::Task<QList<ConnectivityKind>> connectivity();
    // The SSID of the access point of the first active Wi-Fi connection, as NetworkManager reports it;
    // none when not on Wi-Fi. Throws `std::runtime_error` when NetworkManager cannot be asked.
    QCoro::Task<std::optional<QString>> wifiName();

    // Starts following NetworkManager's changes; `connectivityChanged` follows each burst of them.
    void watch();

Q_SIGNALS:
    void connectivityChanged(const QList<ConnectivityKind> &kinds);

private Q_SLOTS:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    QCoro::Task<void> announce();

    QDBusConnection m_bus;
    QTimer m_settle;
    bool m_watching = false;
};

}  // namespace qo
