#pragma once

// A network for the Wi-Fi trigger tests, standing in for NetworkManager: the test moves it between
// networks and it tells the subscribed service as NetworkManager would.

#include "services/wifi/geo_trigger_service.h"

#include <QCoreApplication>

#include <functional>
#include <optional>
#include <stdexcept>

namespace qo::test {

// A network the test moves between: connectivity events and the name the system reports.
struct FakeNetwork {
    std::optional<QString> name;
    bool failing = false;
    int queries = 0;
    std::function<void(const QList<ConnectivityKind> &)> listener;

    NetworkSources sources() {
        NetworkSources s;
        s.connectivity = [this](std::function<void(const QList<ConnectivityKind> &)> onChange) {
            listener = std::move(onChange);
            return Subscription([this] { listener = nullptr; });
        };
        s.wifiName = [this]() -> QCoro::Task<std::optional<QString>> {
            ++queries;
            if (failing) throw std::runtime_error("no NetworkManager");
            // A copy: g++ 12 would move the member out on `co_return name;`.
            std::optional<QString> current = name;
            co_return current;
        };
        return s;
    }
    void event(QList<ConnectivityKind> kinds) {
        if (listener) listener(kinds);
        QCoreApplication::processEvents();
    }
    void join(const QString &ssid) {
        name = ssid;
        event({ConnectivityKind::wifi});
    }
    void wiredOnly() {
        name.reset();
        event({ConnectivityKind::ethernet});
    }
};

}  // namespace qo::test
