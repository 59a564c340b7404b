#pragma once

#include <QList>

#include <memory>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// One kind of network link the machine has at the moment.
enum class ConnectivityResult { none, wifi, ethernet, mobile, vpn, bluetooth, other };

// The platform offers no way to ask for the connectivity.
class ConnectivityUnavailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Tells which kinds of network link are available. The automatic reconnect asks it once per cycle:
// mobile data alone gets fewer attempts.
class ConnectivityService {
public:
    virtual ~ConnectivityService() = default;
    // The links available now; [none] when there is none. Throws ConnectivityUnavailableError when
    // the platform cannot tell.
    virtual QCoro::Task<QList<ConnectivityResult>> checkConnectivity() = 0;
};

// Over Qt's network information (NetworkManager on the desktop).
class SystemConnectivityService final : public ConnectivityService {
public:
    QCoro::Task<QList<ConnectivityResult>> checkConnectivity() override;
};

}  // namespace qo
