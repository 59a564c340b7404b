#pragma once

#include "services/vnc/remote_frame_buffer_isolate_messages.h"

#include <memory>

class QThread;

namespace qo {

// What a server may declare before we give up on it: a larger frame buffer, a rectangle outside it
// or a longer cut text ends the connection with a failure report.
inline constexpr int kVncMaxFrameBufferSide = 16384;
inline constexpr qint64 kVncMaxFrameBufferBytes = qint64(1) << 30;
inline constexpr qint64 kVncMaxCutTextBytes = qint64(1) << 20;

namespace detail {
struct VncKillSwitch;
}

// One running VNC protocol worker, owned by the view that started it. Killing it (or destroying
// the handle) closes the connection; the worker posts nothing after that.
class RemoteFrameBufferWorker {
public:
    ~RemoteFrameBufferWorker();
    RemoteFrameBufferWorker(const RemoteFrameBufferWorker &) = delete;
    RemoteFrameBufferWorker &operator=(const RemoteFrameBufferWorker &) = delete;

    void kill();

private:
    friend std::unique_ptr<RemoteFrameBufferWorker> startRemoteFrameBufferClient(RemoteFrameBufferIsolateInitMessage init);
    RemoteFrameBufferWorker() = default;

    QThread *m_thread = nullptr;
    std::shared_ptr<detail::VncKillSwitch> m_killSwitch;
};

// Starts a worker on a thread of its own that connects to init.hostName:init.port, performs the RFB
// handshake (security None without a password, VNC authentication with one) and then forwards every
// update and server cut text to init.sendPort. Each frameBufferUpdate carries the worker's own port,
// through which the view sends keys, pointer events, its clipboard and the next update request. A
// failure (connect, handshake, a broken or oversized server message, a failed send) ends the worker
// and arrives on init.sendPort as a VncWorkerFailure.
std::unique_ptr<RemoteFrameBufferWorker> startRemoteFrameBufferClient(RemoteFrameBufferIsolateInitMessage init);

// Text for the server's cut-text message: carriage returns dropped, every character Latin-1 cannot
// hold replaced by "?", so a clipboard never ends the connection.
QByteArray vncClientCutText(const QString &text);

}  // namespace qo
