#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <thread>

namespace qo::test {

// A TCP relay on 127.0.0.1 in front of a server, for links that go silent: once frozen it stops
// moving bytes either way but keeps every connection open, as a dead route or a sleeping NAT does.
// Runs on a thread of its own, so it works whatever the test's event loop is doing.
class FrozenLinkRelay {
public:
    explicit FrozenLinkRelay(quint16 targetPort);
    ~FrozenLinkRelay();
    FrozenLinkRelay(const FrozenLinkRelay &) = delete;
    FrozenLinkRelay &operator=(const FrozenLinkRelay &) = delete;

    // 0 when no listening socket could be made.
    quint16 port() const { return m_port; }
    void freeze();
    void thaw();
    // Connections accepted so far.
    int accepted() const { return m_accepted; }

private:
    void run();

    quint16 m_targetPort;
    quint16 m_port = 0;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::atomic<bool> m_frozen{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

}  // namespace qo::test
