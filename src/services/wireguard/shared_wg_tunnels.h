#pragma once

#include "services/wireguard/wg_tunnel.h"

#include <QFuture>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// One WireGuard device per tunnel key (a saved profile's id, or "inline:" and the connection id),
// shared by every session on that key and freed when the last of them lets go. A device keeps the
// configuration it was made with until then. Used on the UI thread only.
class SharedWgTunnels {
public:
    using Opener = std::function<QCoro::Task<std::shared_ptr<WgTunnelHandle>>(QString config)>;

    struct Entry {
        // Settles once: the opened device, or the failure every waiting session gets.
        QFuture<std::shared_ptr<WgTunnelHandle>> opening;
        std::shared_ptr<WgTunnelHandle> tunnel;  // set once the opening succeeded
        int refCount = 0;
    };

    // What a session keeps: the stream for libssh and the hook that gives its reference back.
    struct Transport {
        std::function<void()> release;
        std::unique_ptr<WgTcpSocket> socket;
    };

    // The opener makes a device from a configuration text; WgTunnel::open unless a test says otherwise.
    explicit SharedWgTunnels(Opener opener = {});
    ~SharedWgTunnels();
    SharedWgTunnels(const SharedWgTunnels &) = delete;
    SharedWgTunnels &operator=(const SharedWgTunnels &) = delete;

    // The key's entry with one more reference; the first request for a key starts opening a device
    // from `config`, later ones share it and their text is not used.
    std::shared_ptr<Entry> acquire(const QString &key, const QString &config);

    // Takes a reference, waits for the device and dials `target` ("host:port") through it. On any
    // failure the reference is given back before the failure passes on. The returned release hook
    // gives the reference back once, however often it is called.
    QCoro::Task<Transport> openStream(QString key, QString config, QString target);

    bool contains(const QString &key) const { return m_entries.contains(key); }
    int refCount(const QString &key) const;

private:
    void releaseEntry(const QString &key, const std::shared_ptr<Entry> &entry);

    Opener m_opener;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
    // Lets release hooks and openings that outlive this object do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
