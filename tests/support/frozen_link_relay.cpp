#include "support/frozen_link_relay.h"

#include "support/net_util.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <vector>

namespace qo::test {

namespace {

// Writes everything (the relay's sockets are blocking; loopback peers keep reading).
bool writeAll(int fd, const char *data, ssize_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

FrozenLinkRelay::FrozenLinkRelay(quint16 targetPort) : m_targetPort(targetPort) {
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) return;
    m_listenFd = listenOnLoopback(16, &m_port);
    if (m_listenFd < 0) return;
    m_thread = std::thread([this] { run(); });
}

FrozenLinkRelay::~FrozenLinkRelay() {
    m_stop = true;
    if (m_wakePipe[1] >= 0) (void)!::write(m_wakePipe[1], "x", 1);
    if (m_thread.joinable()) m_thread.join();
    if (m_listenFd >= 0) ::close(m_listenFd);
    for (int fd : m_wakePipe) {
        if (fd >= 0) ::close(fd);
    }
}

void FrozenLinkRelay::freeze() {
    m_frozen = true;
    (void)!::write(m_wakePipe[1], "x", 1);
}

void FrozenLinkRelay::thaw() {
    m_frozen = false;
    (void)!::write(m_wakePipe[1], "x", 1);
}

void FrozenLinkRelay::run() {
    // Pairs of (client, server) descriptors; -1 once a pair is over.
    std::vector<std::pair<int, int>> pairs;
    char buffer[64 * 1024];
    while (!m_stop) {
        std::vector<pollfd> fds;
        fds.push_back({m_wakePipe[0], POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        const bool frozen = m_frozen;
        // A frozen relay does not even look at its connections: their bytes stay where they are.
        const std::size_t polled = frozen ? 0 : pairs.size();
        if (!frozen) {
            for (const auto &[a, b] : pairs) {
                fds.push_back({a, POLLIN, 0});
                fds.push_back({b, POLLIN, 0});
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) (void)!::read(m_wakePipe[0], buffer, sizeof buffer);
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = connectToLoopback(m_targetPort);
                if (server < 0) {
                    ::close(client);
                } else {
                    pairs.emplace_back(client, server);
                    ++m_accepted;
                }
            }
        }
        if (m_frozen) continue;
        std::vector<std::pair<int, int>> alive;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto [a, b] = pairs[i];
            bool over = false;
            // A pair accepted in this round was not polled yet.
            for (int side = 0; side < 2 && !over && i < polled; ++side) {
                const pollfd &p = fds[2 + 2 * i + side];
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const int from = side == 0 ? a : b;
                const int to = side == 0 ? b : a;
                const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
                if (n <= 0 || !writeAll(to, buffer, n)) over = true;
            }
            if (over) {
                ::close(a);
                ::close(b);
            } else {
                alive.emplace_back(a, b);
            }
        }
        pairs = std::move(alive);
    }
    for (const auto &[a, b] : pairs) {
        ::close(a);
        ::close(b);
    }
}

}  // namespace qo::test
