#pragma once

// Two streams to one target through one shared device of the test profile, each carried by a pump of
// its own: what two SSH sessions on one WireGuard profile stand on.

#include "platform/net/stream_pump.h"
#include "services/wireguard/shared_wg_tunnels.h"

#include "support/run_task.h"
#include "wg_shim_control.h"

#include <QCoroTask>

namespace qo::test {

struct SharedDeviceStreams {
    SharedDeviceStreams(SharedWgTunnels &tunnels, const QString &target)
        : first(runTask(tunnels.openStream(QStringLiteral("profile-1"), wgTestConfig(), target))),
          second(runTask(tunnels.openStream(QStringLiteral("profile-1"), wgTestConfig(), target))),
          pump1(std::move(first.socket), SocketPairPump::Thread::own),
          pump2(std::move(second.socket), SocketPairPump::Thread::own) {}

    // Their release hooks stay here; the sockets went into the pumps.
    SharedWgTunnels::Transport first;
    SharedWgTunnels::Transport second;
    SocketPairPump pump1;
    SocketPairPump pump2;
};

}  // namespace qo::test
