#pragma once

#include "services/session/ssh_session.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace qo {

// The multiexec group: the live sessions that receive what the user types while the multiexec tab is
// shown. The central state owns the one controller of the run, routes keystrokes to broadcast() and
// listens to changed(); the terminal screen installs onEvicted to tell the user about each member a
// broadcast dropped because its session had died (closed by the user, disconnected or in error).
//
// Members are compared by session id, never by identity. Everything runs on the UI thread; no
// operation throws.
class MultiexecController : public QObject {
    Q_OBJECT
public:
    using SessionPtr = std::shared_ptr<SSHSession>;

    explicit MultiexecController(QObject *parent = nullptr);

    // Told about every member a broadcast dropped, in group order.
    std::function<void(const SessionPtr &session)> onEvicted;

    // A copy of the group, in order; later changes of the group do not show in it.
    QList<SessionPtr> sessions() const { return m_group; }
    bool isActive() const { return m_active; }

    // Replaces the group by the list (the first session of each id kept); active exactly when the
    // list is non-empty. Always notifies.
    void enter(const QList<SessionPtr> &sessions);
    // Empties the group and ends multiexec. Always notifies.
    void exit();
    // Drops the member with that id; notifies only when something was dropped.
    void remove(const SSHSession &session);
    bool contains(const SSHSession &session) const { return containsId(session.id); }
    bool containsId(const QString &id) const;

    // Writes the text unchanged to every connected member the user did not close, and returns those
    // members. Afterwards the members that were dead before the write are dropped (each told to
    // onEvicted) and listeners are notified once. Inactive: nothing is written, nothing returned.
    QList<SessionPtr> broadcast(const QString &text);

Q_SIGNALS:
    void changed();

private:
    static bool isDead(const SSHSession &session);

    QList<SessionPtr> m_group;
    bool m_active = false;
};

}  // namespace qo
