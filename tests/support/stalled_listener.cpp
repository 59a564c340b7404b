#include "support/stalled_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qo::test {

StalledListener::StalledListener() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listener, 0) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        return;
    }
    // A backlog of 0 still queues one connection: this one fills the queue.
    m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return;
    m_port = ntohs(addr.sin_port);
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
