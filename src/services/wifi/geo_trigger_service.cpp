#include "services/wifi/geo_trigger_service.h"

#include "core/log.h"
#include "l10n/app_localizations.h"

#include <QPointer>

namespace qo {

NetworkSources networkManagerSources(NetworkManagerInfo &info) {
    QPointer<NetworkManagerInfo> guard(&info);
    NetworkSources sources;
    sources.connectivity = [guard](std::function<void(const QList<ConnectivityKind> &)> onChange) {
        if (!guard) return Subscription();
        guard->watch();
        auto connection = QObject::connect(guard.data(), &NetworkManagerInfo::connectivityChanged, guard.data(),
                                           std::move(onChange));
        return Subscription([connection] { QObject::disconnect(connection); });
    };
    sources.wifiName = [guard]() -> QCoro::Task<std::optional<QString>> {
        if (!guard) co_return std::nullopt;
        co_return co_await guard->wifiName();
    };
    return sources;
}

std::optional<QString> normalizedSsid(const std::optional<QString> &reported) {
    if (!reported) return std::nullopt;
    const QString &name = *reported;
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) return name.mid(1, name.size() - 2);
    if (name == QStringLiteral("\"")) return std::nullopt;
    return name;
}

GeoTriggerService::GeoTriggerService(NetworkSources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources)) {}

GeoTriggerService::~GeoTriggerService() { m_subscription.cancel(); }

QCoro::Task<void> GeoTriggerService::start() {
    if (m_sources.connectivity && !m_subscription.isActive()) {
        QPointer<GeoTriggerService> self(this);
        m_subscription = m_sources.connectivity([self](const QList<ConnectivityKind> &kinds) {
            if (self) self->onChange(kinds);
        });
    }
    co_await refresh();
}

void GeoTriggerService::dispose() {
    m_subscription.cancel();
    m_matches.close();
}

QCoro::Task<void> GeoTriggerService::onChange(QList<ConnectivityKind> kinds) {
    if (kinds.contains(ConnectivityKind::wifi)) {
        co_await refresh();
        co_return;
    }
    m_currentSsid.reset();
    Q_EMIT changed();
}

QCoro::Task<void> GeoTriggerService::refresh() {
    QPointer<GeoTriggerService> self(this);
    std::optional<QString> name;
    try {
        if (m_sources.wifiName) name = co_await m_sources.wifiName();
    } catch (const std::exception &e) {
        // A name that cannot be read is no name.
        debugLog(QStringLiteral("wifi"), QStringLiteral("network name unknown: %1").arg(QString::fromUtf8(e.what())));
        name.reset();
    }
    // Another refresh may have run meanwhile: compare with the name as it is now.
    if (!self) co_return;
    name = normalizedSsid(name);
    if (name == m_currentSsid) co_return;
    m_currentSsid = name;
    Q_EMIT changed();
    if (!name || !connectionsGetter) co_return;
    const QList<SSHConnection> connections = connectionsGetter();
    for (const SSHConnection &connection : connections) {
        if (connection.triggerWifiSsid && *connection.triggerWifiSsid == *name) m_matches.add(connection);
    }
}

QString wifiTriggerPromptText(const AppLocalizations &texts, const SSHConnection &connection) {
    return texts.wifiTriggerPrompt(connection.triggerWifiSsid.value_or(QString()), connection.name);
}

Subscription offerWifiTriggerMatches(
    GeoTriggerService &service, std::function<std::shared_ptr<const AppLocalizations>()> texts,
    std::function<bool(const QString &, const QString &, std::function<void()>)> showMessage,
    std::function<void(const SSHConnection &)> openSession) {
    return service.matches().listen([texts, showMessage, openSession](const SSHConnection &connection) {
        const auto catalogue = texts();
        if (!catalogue || !showMessage) return;
        showMessage(wifiTriggerPromptText(*catalogue, connection), catalogue->wifiTriggerOpen(),
                    [openSession, connection] {
                        if (openSession) openSession(connection);
                    });
    });
}

}  // namespace qo
