#pragma once

// A fleet over fakes: saved connections the test edits, terminal sessions it opens and closes (the
// guest channels), own connections whose streams it feeds or fails, a probe with a chosen answer and
// a fake clock for the graces and the controllers' retries.

#include "services/monitor/fleet_service.h"
#include "services/monitor/metrics_command.h"
#include "services/monitor/text_stream.h"

#include "support/fake_clock.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <vector>

namespace qo::test {

struct FleetFakes {
    struct Opened {
        QString connectionId;
        QString command;
        bool guest = false;
        std::shared_ptr<TextStreamSource> stream;
    };

    QList<SSHConnection> saved;
    // Connection ids with a live terminal session.
    QSet<QString> sessions;
    std::vector<Opened> opened;
    // Own connections fail with this while set.
    std::exception_ptr ownFailure;
    RemoteOs os = RemoteOs::posix;
    int probes = 0;
    FakeClock clock;

    ChannelFunction channelFor(const QString &id, bool guest) {
        return [this, id, guest](QString command) -> QCoro::Task<TextStreamPtr> {
            if (!guest && ownFailure) std::rethrow_exception(ownFailure);
            auto stream = TextStreamSource::create();
            opened.push_back({id, command, guest, stream});
            co_return stream;
        };
    }

    FleetCollaborators collaborators(MetricsAlerts *alerts, MetricsHistoryStore *history) {
        FleetCollaborators c;
        c.alerts = alerts;
        c.history = history;
        c.connections = [this] { return saved; };
        c.guestChannel = [this](const SSHConnection &connection) {
            return sessions.contains(connection.id) ? channelFor(connection.id, true) : ChannelFunction{};
        };
        c.ownChannel = [this](const SSHConnection &connection) { return channelFor(connection.id, false); };
        c.osProbe = [this](SSHConnection) -> QCoro::Task<RemoteOs> {
            ++probes;
            co_return os;
        };
        c.backgroundGrace = std::chrono::seconds(90);
        c.clock = &clock;
        c.controllerDelay = [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            auto sleeping = sleepFor(clock, delay);
            co_await std::move(sleeping);
        };
        return c;
    }

    // The channels opened for that host, oldest first.
    std::vector<Opened> openedFor(const QString &id) const {
        std::vector<Opened> out;
        for (const Opened &o : opened) {
            if (o.connectionId == id) out.push_back(o);
        }
        return out;
    }
    const Opened *lastFor(const QString &id) const {
        for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
            if (it->connectionId == id) return &*it;
        }
        return nullptr;
    }

    static SSHConnection fleetConnection(const QString &id, bool inFleet = true) {
        SSHConnection c;
        c.id = id;
        c.name = QStringLiteral("host ") + id;
        c.host = QStringLiteral("10.0.0.") + QString::number(qHash(id) % 200 + 1);
        c.port = 22;
        c.username = QStringLiteral("ops");
        c.inFleet = inFleet;
        return c;
    }
};

inline void settle() {
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
}

}  // namespace qo::test
