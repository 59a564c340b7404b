#include "delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

struct Packet {
    Clock::time_point due;
    std::vector<char> bytes;
    size_t sent = 0;
};

// Moves bytes from `from` to `to`, each held back by `delay`. Ends when `from` closes or on an error.
void pipeLoop(int from, int to, std::chrono::microseconds delay, const std::atomic<bool> &stop) {
    std::deque<Packet> queue;
    size_t queued = 0;
    constexpr size_t kMaxQueued = 64u << 20;
    bool eof = false;
    while (!stop) {
        const auto now = Clock::now();
        // Write what is due.
        while (!queue.empty() && queue.front().due <= now) {
            Packet &p = queue.front();
            const ssize_t n = ::send(to, p.bytes.data() + p.sent, p.bytes.size() - p.sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            p.sent += size_t(n);
            if (p.sent == p.bytes.size()) {
                queued -= p.bytes.size();
                queue.pop_front();
            }
        }
        if (eof && queue.empty()) {
            ::shutdown(to, SHUT_WR);
            return;
        }
        int timeoutMs = 100;
        if (!queue.empty()) {
            const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(queue.front().due - Clock::now());
            timeoutMs = wait.count() <= 0 ? 0 : int((wait.count() + 999) / 1000);
        }
        if (eof || queued >= kMaxQueued) {
            // Nothing to read: sleep until the next packet is due.
            if (!queue.empty()) std::this_thread::sleep_until(queue.front().due);
            continue;
        }
        pollfd pfd{from, POLLIN, 0};
        // A precise wake-up for the next due packet: poll's millisecond rounds up, so the last bit
        // is slept exactly.
        const int rc = ::poll(&pfd, 1, timeoutMs > 0 ? timeoutMs - 1 : 0);
        if (rc < 0 && errno != EINTR) return;
        if (rc > 0) {
            Packet p;
            p.bytes.resize(256 * 1024);
            const ssize_t n = ::recv(from, p.bytes.data(), p.bytes.size(), 0);
            if (n <= 0) {
                eof = true;
                continue;
            }
            p.bytes.resize(size_t(n));
            p.due = Clock::now() + delay;
            queued += size_t(n);
            queue.push_back(std::move(p));
        } else if (!queue.empty()) {
            std::this_thread::sleep_until(queue.front().due);
        }
    }
}

int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

DelayRelay::DelayRelay(quint16 targetPort, std::chrono::microseconds oneWayDelay)
    : m_target(targetPort), m_delay(oneWayDelay) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(m_listen, 16);
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

DelayRelay::~DelayRelay() {
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    if (m_acceptor.joinable()) m_acceptor.join();
    for (int fd : m_fds) ::shutdown(fd, SHUT_RDWR);
    for (auto &t : m_pipes) t.join();
    for (int fd : m_fds) ::close(fd);
}

void DelayRelay::acceptLoop() {
    while (!m_stop) {
        pollfd pfd{m_listen, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) continue;
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0) continue;
        const int server = connectTo(m_target);
        if (server < 0) {
            ::close(client);
            continue;
        }
        noDelay(client);
        noDelay(server);
        m_fds.push_back(client);
        m_fds.push_back(server);
        m_pipes.emplace_back(pipeLoop, client, server, m_delay, std::cref(m_stop));
        m_pipes.emplace_back(pipeLoop, server, client, m_delay, std::cref(m_stop));
    }
}
