#include "platform/os/network_info.h"

#include "core/log.h"

#include <qcoro/qcorosignal.h>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

#include <stdexcept>

namespace qo {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kCallTimeoutMs = 2000;

struct DbusFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One property of a NetworkManager object; throws DbusFailure when the call fails.
QCoro::Task<QVariant> nmProperty(QDBusConnection bus, QString path, QString interface, QString name) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
    call << interface << name;
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, kCallTimeoutMs));
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusVariant> reply = watcher;
    if (reply.isError()) {
        throw DbusFailure((name + QStringLiteral(": ") + reply.error().message()).toStdString());
    }
    co_return reply.value().variant();
}

QList<QDBusObjectPath> paths(const QVariant &value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    return value.value<QList<QDBusObjectPath>>();
}

QByteArray bytes(const QVariant &value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QByteArray>(value.value<QDBusArgument>());
    return value.toByteArray();
}

}  // namespace

ConnectivityKind connectivityKindOf(const QString &type) {
    if (type == QStringLiteral("802-11-wireless")) return ConnectivityKind::wifi;
    if (type == QStringLiteral("802-3-ethernet")) return ConnectivityKind::ethernet;
    if (type == QStringLiteral("gsm") || type == QStringLiteral("cdma")) return ConnectivityKind::mobile;
    if (type == QStringLiteral("vpn") || type == QStringLiteral("wireguard")) return ConnectivityKind::vpn;
    if (type == QStringLiteral("bluetooth")) return ConnectivityKind::bluetooth;
    return ConnectivityKind::other;
}

NetworkManagerInfo::NetworkManagerInfo(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {
    // NetworkManager changes several properties for one event: answer the burst once.
    m_settle.setSingleShot(true);
    m_settle.setInterval(50);
    connect(&m_settle, &QTimer::timeout, this, [this] { announce(); });
}

QCoro::Task<QList<ConnectivityKind>> NetworkManagerInfo::connectivity() {
    QList<ConnectivityKind> kinds;
    try {
        const QVariant active = co_await nmProperty(m_bus, kManagerPath, kManager, QStringLiteral("ActiveConnections"));
        for (const QDBusObjectPath &connection : paths(active)) {
            const QVariant type = co_await nmProperty(m_bus, connection.path(), kActive, QStringLiteral("Type"));
            const ConnectivityKind kind = connectivityKindOf(type.toString());
            if (!kinds.contains(kind)) kinds << kind;
        }
    } catch (const DbusFailure &e) {
        debugLog(QStringLiteral("network"), QStringLiteral("connectivity unknown: %1").arg(QString::fromUtf8(e.what())));
        kinds.clear();
    }
    if (kinds.isEmpty()) kinds << ConnectivityKind::none;
    co_return kinds;
}

QCoro::Task<std::optional<QString>> NetworkManagerInfo::wifiName() {
    const QVariant active = co_await nmProperty(m_bus, kManagerPath, kManager, QStringLiteral("ActiveConnections"));
    for (const QDBusObjectPath &connection : paths(active)) {
        const QVariant type = co_await nmProperty(m_bus, connection.path(), kActive, QStringLiteral("Type"));
        if (connectivityKindOf(type.toString()) != ConnectivityKind::wifi) continue;
        const QVariant devices = co_await nmProperty(m_bus, connection.path(), kActive, QStringLiteral("Devices"));
        for (const QDBusObjectPath &device : paths(devices)) {
            const QVariant ap = co_await nmProperty(m_bus, device.path(), kWireless, QStringLiteral("ActiveAccessPoint"));
            const QString apPath = ap.value<QDBusObjectPath>().path();
            if (apPath.isEmpty() || apPath == QStringLiteral("/")) continue;
            const QVariant ssid = co_await nmProperty(m_bus, apPath, kAccessPoint, QStringLiteral("Ssid"));
            co_return QString::fromUtf8(bytes(ssid));
        }
    }
    co_return std::nullopt;
}

void NetworkManagerInfo::watch() {
    if (m_watching) return;
    // Every object of NetworkManager: the manager, active connections, devices and access points.
    m_watching = m_bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                               SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    if (!m_watching) debugLog(QStringLiteral("network"), QStringLiteral("cannot follow NetworkManager"));
}

void NetworkManagerInfo::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                             const QStringList &invalidated) {
    if (interface != kManager && interface != kActive && interface != kWireless && interface != kAccessPoint) return;
    // Signal strength and scan times change all the time and say nothing about the network's name.
    static const QStringList noise{QStringLiteral("Strength"), QStringLiteral("LastSeen")};
    bool relevant = !invalidated.isEmpty();
    for (auto it = changed.cbegin(); it != changed.cend() && !relevant; ++it) relevant = !noise.contains(it.key());
    if (relevant) m_settle.start();
}

QCoro::Task<void> NetworkManagerInfo::announce() {
    QPointer<NetworkManagerInfo> self(this);
    const QList<ConnectivityKind> kinds = co_await connectivity();
    if (self) Q_EMIT connectivityChanged(kinds);
}

}  // namespace qo
