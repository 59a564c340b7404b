#pragma once

// Wi-Fi triggers: a saved connection may name a Wi-Fi network (`triggerWifiSsid`); when the machine
// joins that network the program offers to open the connection. `GeoTriggerService` follows the
// machine's connectivity and the current network's name and emits, on each change of the name, every
// saved connection whose trigger equals it. Create it, set `connectionsGetter`, listen to `matches`,
// then `start`.

// moc cannot read the concepts in observable.h and needs none of it.
#ifndef Q_MOC_RUN
#include "core/observable.h"
#endif
#include "models/records/ssh_connection.h"
#include "platform/os/network_info.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace qo {

class AppLocalizations;

// Where the service learns about the network.
struct NetworkSources {
    // Subscribes to the machine's connectivity kinds, called on each change.
    std::function<Subscription(std::function<void(const QList<ConnectivityKind> &)>)> connectivity;
    // The current Wi-Fi network's name, none when not on Wi-Fi; may throw.
    std::function<QCoro::Task<std::optional<QString>>()> wifiName;
};

// NetworkManager's answers as the service's sources (the info object must outlive them).
NetworkSources networkManagerSources(NetworkManagerInfo &info);

class GeoTriggerService : public QObject {
    Q_OBJECT
public:
    explicit GeoTriggerService(NetworkSources sources, QObject *parent = nullptr);
    ~GeoTriggerService() override;

    // The saved connections, read anew on every change of the network name.
    std::function<QList<SSHConnection>()> connectionsGetter;

    const std::optional<QString> &currentSsid() const { return m_currentSsid; }
    // Connections whose trigger matches a newly seen network name; lost while nobody listens.
    BroadcastStream<SSHConnection> matches() const { return m_matches.stream(); }

    QCoro::Task<void> start();
    void dispose();

    // Public for the tests: one connectivity event, and one reading of the network name.
    QCoro::Task<void> onChange(QList<ConnectivityKind> kinds);
    QCoro::Task<void> refresh();

Q_SIGNALS:
    void changed();

private:
    NetworkSources m_sources;
    Subscription m_subscription;
    BroadcastController<SSHConnection> m_matches;
    std::optional<QString> m_currentSsid;
};

// The network name as the triggers compare it: surrounding double quotes removed; a name that is a
// lone double quote is no name.
std::optional<QString> normalizedSsid(const std::optional<QString> &reported);

// The text of the message offered for a matching connection.
QString wifiTriggerPromptText(const AppLocalizations &texts, const SSHConnection &connection);

// Shows one message per match: `showMessage(text, actionText, onAction)` shows it (and answers false
// when there is no screen to show it on); the action opens the connection with `openSession`.
Subscription offerWifiTriggerMatches(
    GeoTriggerService &service, std::function<std::shared_ptr<const AppLocalizations>()> texts,
    std::function<bool(const QString &text, const QString &actionText, std::function<void()> onAction)> showMessage,
    std::function<void(const SSHConnection &)> openSession);

}  // namespace qo
