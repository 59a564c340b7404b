#pragma once

#include "core/clock.h"
#include "services/session/remote_probes.h"

#include <QFuture>
#include <QPromise>
#include <QHash>
#include <QString>

#include <chrono>
#include <memory>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SshClient;
struct SSHConnection;

enum class RemoteOs { posix, windows, unknown };

// What the output of "uname -s" (standard output and error together) says about the system.
RemoteOs classifyRemoteOsOutput(const QString &text);

// Finds out once per route whether a host is a POSIX or a Windows system. Concurrent callers share
// one probe; posix and windows answers are kept for the whole run, an unknown answer is forgotten so
// that the next call asks again. Used on the UI thread only.
class RemoteOsProbe {
public:
    explicit RemoteOsProbe(std::chrono::milliseconds timeout = RemoteProbes::kProbeTimeout,
                           Clock &clock = Clock::system());
    ~RemoteOsProbe();
    RemoteOsProbe(const RemoteOsProbe &) = delete;
    RemoteOsProbe &operator=(const RemoteOsProbe &) = delete;

    // The cache key: the whole route to the shell, not only the address. The same host and port
    // reached through another jump host, WireGuard profile or HTTP proxy can be another machine,
    // and another user on the same machine can have another login shell. So the key holds the
    // user, host and port, the jump host's connection id, the WireGuard profile id (or the
    // connection's own inline profile) and the HTTP proxy's user, host and port, each when set.
    static QString routeKey(const SSHConnection &connection);

    QCoro::Task<RemoteOs> detect(QString key, RemoteCommandRunner run);
    QCoro::Task<RemoteOs> detectOn(SshClient *client, QString key);

private:
    using Pending = std::shared_ptr<QPromise<RemoteOs>>;
    static QCoro::Task<void> probe(RemoteOsProbe *self, std::shared_ptr<bool> alive, QString key,
                                   RemoteCommandRunner run, Pending pending);

    std::chrono::milliseconds m_timeout;
    Clock &m_clock;
    QHash<QString, Pending> m_cache;
    // Lets probes that outlive this object finish without touching it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qo
