#include "utils/connection_grouping.h"

#include <QHash>

#include <algorithm>

namespace qo {

bool groupNameLess(const QString &a, const QString &b) {
    const int folded = QString::compare(a.toLower(), b.toLower(), Qt::CaseSensitive);
    if (folded != 0) return folded < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

QStringList existingGroups(const QList<SSHConnection> &connections) {
    QStringList names;
    QSet<QString> seen;
    for (const SSHConnection &connection : connections) {
        if (!connection.group) continue;
        if (seen.contains(*connection.group)) continue;
        seen.insert(*connection.group);
        names << *connection.group;
    }
    std::sort(names.begin(), names.end(), groupNameLess);
    return names;
}

QList<ConnectionSection> groupConnections(const QList<SSHConnection> &connections) {
    if (connections.isEmpty()) return {};
    QList<SSHConnection> ungrouped;
    QHash<QString, QList<SSHConnection>> byGroup;
    QStringList names;
    for (const SSHConnection &connection : connections) {
        if (!connection.group) {
            ungrouped << connection;
            continue;
        }
        auto it = byGroup.find(*connection.group);
        if (it == byGroup.end()) {
            names << *connection.group;
            it = byGroup.insert(*connection.group, {});
        }
        it->append(connection);
    }
    if (names.isEmpty()) return {ConnectionSection{std::nullopt, connections, false}};
    std::sort(names.begin(), names.end(), groupNameLess);
    QList<ConnectionSection> sections;
    sections.reserve(names.size() + 1);
    for (const QString &name : names) sections << ConnectionSection{name, byGroup.value(name), true};
    if (!ungrouped.isEmpty()) sections << ConnectionSection{std::nullopt, ungrouped, true};
    return sections;
}

QList<ConnectionRow> connectionRows(const QList<SSHConnection> &connections, const QSet<QString> &collapsed) {
    QList<ConnectionRow> rows;
    rows.reserve(connections.size() + 8);
    for (const ConnectionSection &section : groupConnections(connections)) {
        if (section.showHeader) {
            rows << ConnectionHeaderRow{section};
            if (collapsed.contains(section.key())) continue;
        }
        for (const SSHConnection &connection : section.connections) rows << ConnectionItemRow{connection};
    }
    return rows;
}

QSet<QString> collapsedDuringSearch(const QSet<QString> &stored, const QString &query) {
    return query.trimmed().isEmpty() ? stored : QSet<QString>{};
}

QStringList toggledCollapsedGroups(const QStringList &stored, const QString &key) {
    QStringList out = stored;
    if (const qsizetype at = out.indexOf(key); at >= 0) {
        out.removeAt(at);
    } else {
        out << key;
    }
    return out;
}

}  // namespace qo
