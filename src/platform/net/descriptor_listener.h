#pragma once

#include <QTcpServer>

#include <functional>

namespace qo {

// A listening TCP socket that hands each accepted connection over as its bare descriptor, for a
// FdStream to own; Qt keeps no socket object or buffer of its own for it. Whoever receives a
// descriptor closes it.
class DescriptorListener final : public QTcpServer {
public:
    using QTcpServer::QTcpServer;
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

}  // namespace qo
