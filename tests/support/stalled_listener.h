#pragma once

#include <QtGlobal>

namespace qo::test {

// A port on 127.0.0.1 whose connection attempts hang: it listens with a full accept queue and never
// accepts, so the kernel drops new SYNs and a client's connect waits until its own time-out.
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }

    // Takes the filling connection off the queue, so a client's next connect attempt gets in, and
    // waits up to timeoutMs for that connection. Returns its descriptor (the caller closes it) or -1.
    int releaseAndAccept(int timeoutMs);

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

}  // namespace qo::test
