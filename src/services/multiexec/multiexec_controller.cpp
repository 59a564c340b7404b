#include "services/multiexec/multiexec_controller.h"

#include <QSet>

namespace qo {

MultiexecController::MultiexecController(QObject *parent) : QObject(parent) {}

void MultiexecController::enter(const QList<SessionPtr> &sessions) {
    QList<SessionPtr> group;
    QSet<QString> seen;
    for (const SessionPtr &session : sessions) {
        if (!session || seen.contains(session->id)) continue;
        seen.insert(session->id);
        group.append(session);
    }
    m_group = std::move(group);
    m_active = !m_group.isEmpty();
    Q_EMIT changed();
}

void MultiexecController::exit() {
    m_group.clear();
    m_active = false;
    Q_EMIT changed();
}

void MultiexecController::remove(const SSHSession &session) {
    const QString id = session.id;
    const qsizetype removed = m_group.removeIf([&id](const SessionPtr &member) { return member->id == id; });
    if (removed == 0) return;
    if (m_group.isEmpty()) m_active = false;
    Q_EMIT changed();
}

bool MultiexecController::containsId(const QString &id) const {
    return std::any_of(m_group.cbegin(), m_group.cend(), [&id](const SessionPtr &member) { return member->id == id; });
}

bool MultiexecController::isDead(const SSHSession &session) {
    return session.closedByUser() || session.state == SessionState::disconnected ||
           session.state == SessionState::error;
}

QList<MultiexecController::SessionPtr> MultiexecController::broadcast(const QString &text) {
    QList<SessionPtr> written;
    if (!m_active) return written;
    // Decided before writing: a member that dies during this call is written to no more.
    QList<SessionPtr> dead;
    for (const SessionPtr &member : std::as_const(m_group)) {
        if (isDead(*member)) dead.append(member);
    }
    const QList<SessionPtr> group = m_group;
    for (const SessionPtr &member : group) {
        if (member->closedByUser() || member->state != SessionState::connected) continue;
        member->writeStdin(text);
        written.append(member);
    }
    if (dead.isEmpty()) return written;
    QSet<QString> deadIds;
    for (const SessionPtr &member : std::as_const(dead)) deadIds.insert(member->id);
    m_group.removeIf([&deadIds](const SessionPtr &member) { return deadIds.contains(member->id); });
    if (m_group.isEmpty()) m_active = false;
    if (onEvicted) {
        for (const SessionPtr &member : std::as_const(dead)) onEvicted(member);
    }
    Q_EMIT changed();
    return written;
}

}  // namespace qo
