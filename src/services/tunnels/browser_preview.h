#pragma once

#include "services/tunnels/tunnel_toggle.h"

#include <QString>

#include <map>
#include <memory>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SSHSession;
class TunnelService;

// The terminal's "preview in browser": a web server listening on a port of the remote host is
// forwarded to 127.0.0.1 and opened in the external browser. One preview tunnel runs per
// connection and remote port; a later preview of the same pair reuses it on the same local port.
// The local port is the remote one when that is free here, otherwise one the system picks.
class BrowserPreview {
public:
    BrowserPreview(TunnelService &tunnels, UrlOpener open);

    // Starts or reuses the preview tunnel of the session's connection (connectionKey names it, as
    // the recent folders do) and the remote port, then opens the browser on it. Every failure ends
    // in `failed` through notify (a session without SSH client, a tunnel that cannot start, a
    // browser that cannot be opened); the port of the running preview is given back, or none.
    QCoro::Task<std::optional<quint16>> open(std::shared_ptr<SSHSession> session, QString connectionKey,
                                             quint16 remotePort, NotifyFn notify, QString failed);

    // "preview-" + connection key + "-" + port.
    static QString tunnelId(const QString &connectionKey, quint16 port);
    // The wanted port when 127.0.0.1 has it free, else one the system assigns; the wanted port
    // unchanged when neither can be bound (the tunnel's start then fails).
    static quint16 freeLocalPort(quint16 wanted);

private:
    TunnelService &m_tunnels;
    UrlOpener m_open;
    // The local port of each preview tunnel started here, by tunnel id.
    std::map<QString, quint16> m_localPorts;
};

}  // namespace qo
