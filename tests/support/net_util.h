#pragma once

#include <QtGlobal>

namespace qo::test {

// A TCP port on 127.0.0.1 that nobody listened on a moment ago. Another process may still take it
// first, so servers started on it retry with a new port when they fail to bind.
quint16 freeTcpPort();

// A TCP socket (close-on-exec) listening on 127.0.0.1 on a port the kernel picks, written to
// `port`; -1 on failure (`port` is then left as it was).
int listenOnLoopback(int backlog, quint16 *port);

// A blocking TCP connection (close-on-exec) to 127.0.0.1:port; -1 on failure.
int connectToLoopback(quint16 port);

// True once something accepts TCP connections on 127.0.0.1:port.
bool isListening(quint16 port);

}  // namespace qo::test
