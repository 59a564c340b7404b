#pragma once

#include "services/wireguard/wg_bindings.h"
#include "services/wireguard/wg_tcp_socket.h"

#include <QString>

#include <memory>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// An open WireGuard device as the SSH service sees it.
class WgTunnelHandle {
public:
    virtual ~WgTunnelHandle() = default;
    // A TCP stream through the device to "host:port".
    virtual QCoro::Task<std::unique_ptr<WgTcpSocket>> dial(QString target) = 0;
    // Frees the device and ends its streams. Safe to call more than once.
    virtual void close() = 0;
};

// A device of the shim. wg_new and wg_dial may block (handshakes, name resolution), so each runs on
// a one-shot worker; wg_free runs on the caller's thread.
class WgTunnel final : public WgTunnelHandle, public std::enable_shared_from_this<WgTunnel> {
public:
    // Loads the shim and makes a device from the configuration text. Fails with WireGuardError
    // ("wg_new falló: " and the shim's text, or the loader's text).
    static QCoro::Task<std::shared_ptr<WgTunnel>> open(QString config);

    // Fails with "túnel cerrado" on a closed tunnel, or "wg_dial(" target ") falló: " and the
    // shim's text.
    QCoro::Task<std::unique_ptr<WgTcpSocket>> dial(QString target) override;
    void close() override;

    int64_t handle() const { return m_handle; }
    bool isClosed() const { return m_closed; }

    WgTunnel(int64_t handle, std::shared_ptr<const WgBindings> bindings);
    ~WgTunnel() override;

private:
    int64_t m_handle;
    std::shared_ptr<const WgBindings> m_bindings;
    bool m_closed = false;
};

}  // namespace qo
