#include "utils/connection_search.h"

namespace qo {

QList<SSHConnection> filterConnections(const QList<SSHConnection> &connections, const QString &query) {
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty()) return connections;
    QList<SSHConnection> out;
    for (const SSHConnection &connection : connections) {
        // Lower-casing both sides (rather than a case-blind compare) matches what the user sees for
        // letters whose lower case is longer or shorter than their upper case.
        if (connection.name.toLower().contains(needle) || connection.host.toLower().contains(needle) ||
            connection.username.toLower().contains(needle)) {
            out << connection;
        }
    }
    return out;
}

}  // namespace qo
