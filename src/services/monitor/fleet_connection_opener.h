#pragma once

// The fleet's own background connections ("ghost sessions") and the pieces around them.
//
//   - ConnectLimiter: at most N handshakes at once (4 for the fleet), so that a sync of fifty hosts
//     does not open fifty connections in one burst; the rest wait their turn.
//   - FleetGhostPool: what the fleet's openers share: the limiter and one ghost per jump host, which
//     serves every host behind it and is closed with the last of them.
//   - FleetConnectionOpener: connects a ghost through the session engine without a shell and without
//     any prompt (an unknown or changed host key fails, a key that needs a passphrase fails), opens
//     the collector's exec channel on it (open / channelFor) or asks the host which system it runs
//     (osFor), and closes every ghost it made when the stream ends or the call fails.
//   - fleetGuestChannel: the collector on a terminal session the user already has open; closing the
//     stream closes the exec channel only, never the user's session.
//   - answeredRemoteOs: the shared OS probe, where a host that never answers is a time-out failure
//     (tried again later) rather than an unknown system (never tried again).
//
// UI thread only. The opener must not outlive the AppState it is given.

#include "models/records/ssh_connection.h"
#include "services/monitor/text_stream.h"
#include "services/session/remote_os_probe.h"
#include "services/session/remote_probes.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace QCoro {
template <typename T>
class Task;
}

template <typename T>
class QPromise;

namespace qo {

class AppState;
class SSHSession;
class SshClient;

class ConnectLimiter {
public:
    explicit ConnectLimiter(int slots);
    // Completes when a slot is free; the slot is held until the returned token is dropped.
    QCoro::Task<std::shared_ptr<void>> acquire();
    int inUse() const { return m_state->inUse; }
    int waiting() const { return int(m_state->waiting.size()); }
    // The most slots ever held at once.
    int peak() const { return m_state->peak; }

private:
    struct State {
        int slots = 0;
        int inUse = 0;
        int peak = 0;
        std::deque<std::shared_ptr<QPromise<void>>> waiting;
    };
    static std::shared_ptr<void> tokenFor(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

struct FleetGhostPool {
    static constexpr int kConcurrentHandshakes = 4;

    struct Bastion {
        std::shared_ptr<SSHSession> session;
        // Closes the bastion's own ghost and the ghosts it was reached through.
        std::shared_ptr<std::vector<std::function<void()>>> closers;
        int users = 0;
        // Finished once the bastion's connect has ended, connected or not.
        std::shared_ptr<QPromise<void>> ready;
    };

    ConnectLimiter limiter{kConcurrentHandshakes};
    QHash<QString, std::shared_ptr<Bastion>> bastions;
    // Every ghost session ever connected, for tests and benchmarks.
    int ghostsConnected = 0;
};

class FleetConnectionOpener {
public:
    FleetConnectionOpener(AppState &app, std::shared_ptr<FleetGhostPool> pool);
    ~FleetConnectionOpener();

    ChannelFunction channelFor(const SSHConnection &connection);
    QCoro::Task<TextStreamPtr> open(SSHConnection connection, QString command);
    QCoro::Task<RemoteOs> osFor(SSHConnection connection);

    const std::shared_ptr<FleetGhostPool> &pool() const { return m_pool; }

private:
    using Closers = std::shared_ptr<std::vector<std::function<void()>>>;
    QCoro::Task<std::shared_ptr<SSHSession>> connectGhost(SSHConnection connection, Closers closers,
                                                          QSet<QString> visited);
    QCoro::Task<std::shared_ptr<SshClient>> bastionClient(SSHConnection jumpHost, Closers closers,
                                                          QSet<QString> visited);
    std::shared_ptr<SshClient> liveClientFor(const QString &connectionId) const;
    static void closeAll(const Closers &closers);

    AppState &m_app;
    std::shared_ptr<FleetGhostPool> m_pool;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The collector over the first connected terminal session of that connection (not being closed,
// with an SSH client); an empty function when there is none.
ChannelFunction fleetGuestChannel(AppState &app, const SSHConnection &connection);

// The shared probe under `key`, run through `run`. Throws the run's failure when it failed, and a
// time-out failure when the host gave no answer in time; unknown only when it answered something
// the probe does not recognise.
QCoro::Task<RemoteOs> answeredRemoteOs(RemoteOsProbe &probe, QString key, RemoteCommandRunner run);

}  // namespace qo
