#pragma once

// Blocking TCP peers on threads of their own, so that the test's event loop stays free to run the
// tunnels between them: a listener that serves one connection with a script, and the helpers the
// scripts use.

#include "support/net_util.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qo::test {

// Sends everything; false when the peer went away.
inline bool sendAll(int fd, const QByteArray &data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Reads until the peer's end of stream (or a failure, or 60 s of silence).
inline QByteArray readToEnd(int fd) {
    QByteArray all;
    char buffer[64 * 1024];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 60'000) != 1) return all;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return all;
        all.append(buffer, n);
    }
}

// Reads `size` bytes, or fewer when the stream ends first.
inline QByteArray readExactly(int fd, qsizetype size) {
    QByteArray all;
    char buffer[64 * 1024];
    while (all.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 60'000) != 1) return all;
        const ssize_t n = ::recv(fd, buffer, size_t(std::min<qsizetype>(qsizetype(sizeof buffer), size - all.size())), 0);
        if (n <= 0) return all;
        all.append(buffer, n);
    }
    return all;
}

// Bytes that are easy to check and that nothing on the way can compress much.
inline QByteArray pattern(qsizetype size, int seed = 1) {
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24);
    }
    return data;
}

// A listener on 127.0.0.1 whose first connection runs `script` on a thread of its own.
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<void(int fd)> script) {
        m_listener = listenOnLoopback(4, &m_port);
        m_thread = std::thread([this, script = std::move(script)] {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 60'000) != 1) return;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0) return;
            script(fd);
            ::close(fd);
            m_done = true;
        });
    }
    ~ScriptedServer() {
        if (m_thread.joinable()) m_thread.join();
        if (m_listener >= 0) ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    bool done() const { return m_done; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
};

// A client of 127.0.0.1:port that runs `script` on a thread of its own.
class ScriptedClient {
public:
    ScriptedClient(quint16 port, std::function<void(int fd)> script) {
        m_thread = std::thread([this, port, script = std::move(script)] {
            const int fd = connectToLoopback(port);
            if (fd >= 0) {
                script(fd);
                ::close(fd);
            }
            m_done = true;
        });
    }
    ~ScriptedClient() {
        if (m_thread.joinable()) m_thread.join();
    }
    bool done() const { return m_done; }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false};
};

}  // namespace qo::test
