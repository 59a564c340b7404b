#include "services/wireguard/wg_tunnel.h"

#include "services/wireguard/one_shot_worker.h"

#include <QCoroTask>

namespace qo {

namespace {

struct Opened {
    int64_t handle = 0;
    std::shared_ptr<const WgBindings> bindings;
};

}  // namespace

WgTunnel::WgTunnel(int64_t handle, std::shared_ptr<const WgBindings> bindings)
    : m_handle(handle), m_bindings(std::move(bindings)) {}

// A device nobody can reach any more is freed.
WgTunnel::~WgTunnel() { close(); }

QCoro::Task<std::shared_ptr<WgTunnel>> WgTunnel::open(QString config) {
    auto work = [config] {
        auto bindings = bindWgShim();
        const QByteArray text = config.toUtf8();
        const int64_t handle = bindings->wgNew(text.constData());
        if (handle < 1) throw WireGuardError(QStringLiteral("wg_new falló: ") + bindings->lastError());
        return Opened{handle, std::move(bindings)};
    };
    // Temporaries inside a co_await expression are mishandled by g++ 12: the task is a local first.
    auto task = runOnWorker(QStringLiteral("wg-open"), std::move(work));
    const Opened opened = co_await std::move(task);
    co_return std::make_shared<WgTunnel>(opened.handle, opened.bindings);
}

QCoro::Task<std::unique_ptr<WgTcpSocket>> WgTunnel::dial(QString target) {
    if (m_closed) throw WireGuardError(QStringLiteral("túnel cerrado"));
    // The tunnel stays alive while the worker dials, even if its owner lets go meanwhile.
    auto self = shared_from_this();
    const int64_t handle = m_handle;
    auto work = [bindings = m_bindings, handle, target] {
        const QByteArray text = target.toUtf8();
        const int64_t id = bindings->wgDial(handle, text.constData());
        if (id < 1) {
            throw WireGuardError(QStringLiteral("wg_dial(") + target + QStringLiteral(") falló: ") +
                                 bindings->lastError());
        }
        return id;
    };
    auto task = runOnWorker(QStringLiteral("wg-dial"), std::move(work));
    const int64_t connId = co_await std::move(task);
    if (self->m_closed) {
        // The device went away while dialling: the new connection has no future.
        self->m_bindings->wgConnClose(connId);
        throw WireGuardError(QStringLiteral("túnel cerrado"));
    }
    co_return WgTcpSocket::create(connId, self->m_bindings);
}

void WgTunnel::close() {
    if (m_closed) return;
    m_closed = true;
    m_bindings->wgFree(m_handle);
}

}  // namespace qo
