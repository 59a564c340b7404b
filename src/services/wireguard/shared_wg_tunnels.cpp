#include "services/wireguard/shared_wg_tunnels.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPromise>

namespace qo {

namespace {

QCoro::Task<std::shared_ptr<WgTunnelHandle>> openWgTunnel(QString config) {
    auto task = WgTunnel::open(std::move(config));
    co_return co_await std::move(task);
}

}  // namespace

SharedWgTunnels::SharedWgTunnels(Opener opener) : m_opener(opener ? std::move(opener) : Opener(openWgTunnel)) {}

SharedWgTunnels::~SharedWgTunnels() {
    *m_alive = false;
    for (const auto &entry : std::as_const(m_entries)) {
        if (entry->tunnel) entry->tunnel->close();
    }
}

std::shared_ptr<SharedWgTunnels::Entry> SharedWgTunnels::acquire(const QString &key, const QString &config) {
    auto entry = m_entries.value(key);
    if (!entry) {
        entry = std::make_shared<Entry>();
        QPromise<std::shared_ptr<WgTunnelHandle>> promise;
        entry->opening = promise.future();
        promise.start();
        m_entries.insert(key, entry);
        [](SharedWgTunnels *self, std::shared_ptr<bool> alive, QString key, std::shared_ptr<Entry> entry,
           QPromise<std::shared_ptr<WgTunnelHandle>> promise,
           QCoro::Task<std::shared_ptr<WgTunnelHandle>> opening) -> QCoro::Task<void> {
            try {
                auto tunnel = co_await std::move(opening);
                entry->tunnel = tunnel;
                // Everyone let go while it opened: nobody would ever free it.
                if (!*alive || self->m_entries.value(key) != entry) tunnel->close();
                promise.addResult(tunnel);
            } catch (...) {
                // The next request for the key opens a fresh device.
                if (*alive && self->m_entries.value(key) == entry) self->m_entries.remove(key);
                promise.setException(std::current_exception());
            }
            promise.finish();
        }(this, m_alive, key, entry, std::move(promise), m_opener(config));
    }
    ++entry->refCount;
    return entry;
}

void SharedWgTunnels::releaseEntry(const QString &key, const std::shared_ptr<Entry> &entry) {
    --entry->refCount;
    if (entry->refCount > 0) return;
    // Only the entry this reference was taken on: after a failed opening another session may have
    // made a fresh one under the same key.
    if (m_entries.value(key) != entry) return;
    m_entries.remove(key);
    if (entry->tunnel) entry->tunnel->close();
}

int SharedWgTunnels::refCount(const QString &key) const {
    const auto entry = m_entries.value(key);
    return entry ? entry->refCount : 0;
}

QCoro::Task<SharedWgTunnels::Transport> SharedWgTunnels::openStream(QString key, QString config, QString target) {
    const auto entry = acquire(key, config);
    const auto alive = m_alive;
    auto giveBack = [this, alive, key, entry] {
        if (*alive) releaseEntry(key, entry);
    };
    std::shared_ptr<WgTunnelHandle> tunnel;
    std::unique_ptr<WgTcpSocket> socket;
    try {
        tunnel = co_await entry->opening;
        auto dialling = tunnel->dial(target);
        socket = co_await std::move(dialling);
    } catch (...) {
        giveBack();
        throw;
    }
    auto released = std::make_shared<bool>(false);
    co_return Transport{[giveBack, released] {
                            if (std::exchange(*released, true)) return;
                            giveBack();
                        },
                        std::move(socket)};
}

}  // namespace qo
