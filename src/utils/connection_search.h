#pragma once

// The search of the saved-connection list.

#include "models/records/ssh_connection.h"

#include <QList>
#include <QString>

namespace qo {

// The connections whose name, host or user name contains the query, ignoring case, in their order.
// The query is trimmed first; a blank query keeps every connection. Port and group are not searched.
QList<SSHConnection> filterConnections(const QList<SSHConnection> &connections, const QString &query);

}  // namespace qo
