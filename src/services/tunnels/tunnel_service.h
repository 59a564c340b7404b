#pragma once

#include "core/clock.h"
#include "models/records/tunnel.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SSHSession;
class SshClient;

// Runs saved port forwards over the SSH client of an open session: local forwards (ssh -L) on
// 127.0.0.1, SOCKS5 forwards (ssh -D) on 127.0.0.1, and remote forwards (ssh -R) on the server.
// One long-lived instance keeps the running tunnels by id and emits changed() whenever that set
// changes; a tunnel runs exactly while isRunning(id) holds.
//
// Call start() with a tunnel and the client it goes over, stop() to end it. A tunnel also ends
// by itself when its SSH connection ends (dropped or closed), with one changed() each. Data is
// moved chunk by chunk in both directions; a side whose peer has more than a few MiB waiting is
// paused until that drains, so a slow reader never makes memory grow. Everything runs on the UI
// thread.
class TunnelService : public QObject {
    Q_OBJECT
public:
    explicit TunnelService(Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~TunnelService() override;

    // Starts the tunnel on the client. Does nothing when the id runs already, or while a start of
    // the same id is still in progress. Throws the platform's error when the listener cannot be
    // bound (NetError) or the server refuses the forward (SshError "Server denied remote forward of
    // port N"), and SshError when the connection is already over; nothing is registered then.
    QCoro::Task<void> start(Tunnel tunnel, std::shared_ptr<SshClient> client);
    // Stops the tunnel: closes its listener or forward and every connection it carries, then emits
    // changed(). Does nothing for an id that is not running.
    QCoro::Task<void> stop(QString id);

    bool isRunning(const QString &id) const;
    // While a start of the id is setting up its listener or forward.
    bool isStarting(const QString &id) const;
    // "127.0.0.1:8080 → db:5432", "socks5://127.0.0.1:1080" or ":9000 (server) → localhost:3000";
    // none when the id is not running.
    std::optional<QString> endpointFor(const QString &id) const;
    // The label of a remote forward.
    static QString remoteEndpoint(qint64 serverPort, const QString &host, qint64 localPort);

    // Connections a tunnel carries right now (forwarded or being set up); 0 when it is not running.
    int openConnectionCount(const QString &id) const;

Q_SIGNALS:
    void changed();

private:
    class Running;
    void onClientEnded(const QString &id, const Running *running);

    Clock &m_clock;
    std::map<QString, std::unique_ptr<Running>> m_running;
    std::set<QString> m_starting;
};

// How a runner's start went, when it did not throw.
enum class TunnelStart {
    // This call started the tunnel.
    started,
    // The session has no SSH client (telnet, local shell, not connected yet).
    noSession,
    // The tunnel runs already or another start of it is under way; nothing was done.
    underway,
};

// What toggling a saved tunnel needs of the runner.
class TunnelRunner {
public:
    virtual ~TunnelRunner() = default;
    virtual QCoro::Task<TunnelStart> start(Tunnel tunnel, std::shared_ptr<SSHSession> session) = 0;
    virtual QCoro::Task<void> stop(QString id) = 0;
    virtual std::optional<QString> endpointFor(const QString &id) const = 0;
};

// The runner over the tunnel service.
class TunnelServiceRunner final : public TunnelRunner {
public:
    explicit TunnelServiceRunner(TunnelService &service) : m_service(service) {}

    QCoro::Task<TunnelStart> start(Tunnel tunnel, std::shared_ptr<SSHSession> session) override;
    QCoro::Task<void> stop(QString id) override;
    std::optional<QString> endpointFor(const QString &id) const override;

private:
    TunnelService &m_service;
};

}  // namespace qo
