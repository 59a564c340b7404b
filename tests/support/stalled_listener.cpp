#include "support/stalled_listener.h"

#include "support/net_util.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qo::test {

StalledListener::StalledListener() {
    quint16 port = 0;
    m_listener = listenOnLoopback(0, &port);
    if (m_listener < 0) return;
    // A backlog of 0 still queues one connection: this one fills the queue.
    m_filler = connectToLoopback(port);
    if (m_filler >= 0) m_port = port;
}

int StalledListener::releaseAndAccept(int timeoutMs) {
    if (m_listener < 0) return -1;
    const int queued = ::accept(m_listener, nullptr, nullptr);
    if (queued >= 0) ::close(queued);
    if (m_filler >= 0) {
        ::close(m_filler);
        m_filler = -1;
    }
    pollfd p{m_listener, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return -1;
    return ::accept(m_listener, nullptr, nullptr);
}

StalledListener::~StalledListener() {
    if (m_filler >= 0) ::close(m_filler);
    if (m_listener >= 0) ::close(m_listener);
}

}  // namespace qo::test
