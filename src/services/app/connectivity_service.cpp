#include "services/app/connectivity_service.h"

#include <QCoroTask>
#include <QNetworkInformation>

namespace qo {

QCoro::Task<QList<ConnectivityResult>> SystemConnectivityService::checkConnectivity() {
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) {
        throw ConnectivityUnavailableError("no network information backend");
    }
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info) throw ConnectivityUnavailableError("no network information backend");
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) co_return {ConnectivityResult::none};
    switch (info->transportMedium()) {
        case QNetworkInformation::TransportMedium::Ethernet:
            co_return {ConnectivityResult::ethernet};
        case QNetworkInformation::TransportMedium::WiFi:
            co_return {ConnectivityResult::wifi};
        case QNetworkInformation::TransportMedium::Cellular:
            co_return {ConnectivityResult::mobile};
        case QNetworkInformation::TransportMedium::Bluetooth:
            co_return {ConnectivityResult::bluetooth};
        case QNetworkInformation::TransportMedium::Unknown:
            break;
    }
    co_return {ConnectivityResult::other};
}

}  // namespace qo
