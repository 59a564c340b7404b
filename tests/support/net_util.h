#pragma once

#include <QtGlobal>

namespace qo::test {

// A TCP port on 127.0.0.1 that nobody listened on a moment ago. Another process may still take it
// first, so servers started on it retry with a new port when they fail to bind.
quint16 freeTcpPort();

// True once something accepts TCP connections on 127.0.0.1:port.
bool isListening(quint16 port);

}  // namespace qo::test
