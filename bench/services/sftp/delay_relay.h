#pragma once

// A TCP relay on 127.0.0.1 that holds every byte for a fixed time in each direction, to measure
// over a round trip the kernel's loopback does not have (no netem here). Each direction of each
// connection is one thread; a full queue stops reading, so back-pressure passes through.

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

class DelayRelay {
public:
    DelayRelay(quint16 targetPort, std::chrono::microseconds oneWayDelay);
    ~DelayRelay();
    quint16 port() const { return m_port; }

private:
    void acceptLoop();

    quint16 m_target;
    std::chrono::microseconds m_delay;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_pipes;
    std::vector<int> m_fds;
};
