#pragma once

// Saved connections in sections by their group name, and the flat rows the connection list shows.
// The functions are pure: they take the list they are given (the loaded list, newest use first, or
// the part of it that matches a search) and keep its order inside each section.
//
// Group names are compared exactly when sorting connections into sections and when looking up the
// collapsed state ("Prod" and "prod" are two groups), and sorted without regard to case. The key of
// a section is its group name, or "" for the connections without a group; AppSettings's
// collapsedGroups holds these keys.

#include "models/records/ssh_connection.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace qo {

struct ConnectionSection {
    // None for the section of ungrouped connections.
    std::optional<QString> group;
    QList<SSHConnection> connections;
    bool showHeader = false;

    // The group name, or "" for the ungrouped section.
    QString key() const { return group.value_or(QString()); }
};

struct ConnectionHeaderRow {
    ConnectionSection section;
};

struct ConnectionItemRow {
    SSHConnection connection;
};

// One row of the flat list: a section's header or one connection.
using ConnectionRow = std::variant<ConnectionHeaderRow, ConnectionItemRow>;

// Lower-cased code-unit order; names equal when lower-cased keep their exact order after that.
bool groupNameLess(const QString &a, const QString &b);

// The distinct group names of the connections, sorted; connections without a group are skipped.
QStringList existingGroups(const QList<SSHConnection> &connections);

// No connections: no section. No group at all: one section without a header. Otherwise one section
// per group name in sorted order, each with a header, then the ungrouped connections (when there are
// any) in a last section, also with a header.
QList<ConnectionSection> groupConnections(const QList<SSHConnection> &connections);

// The sections flattened: a header row where a section shows one, then its connections unless its
// key is in `collapsed`. A section without a header is never collapsed.
QList<ConnectionRow> connectionRows(const QList<SSHConnection> &connections, const QSet<QString> &collapsed);

// The collapsed set to show: empty while a search is typed (the query is not blank), else `stored`.
QSet<QString> collapsedDuringSearch(const QSet<QString> &stored, const QString &query);

// The stored list with `key` removed when present (its first occurrence), else appended.
QStringList toggledCollapsedGroups(const QStringList &stored, const QString &key);

}  // namespace qo
