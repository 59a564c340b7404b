#pragma once

// Helpers of the main window's saved-connection section that need the application state.

#include "models/records/ssh_connection.h"

#include <qcoro/qcorotask.h>

#include <QString>

namespace qo {

class AppState;

// Saves a copy of the connection under a new id and the given name (see duplicateConnectionRecord
// for what is copied) and returns it. Its password and proxy password are the ones the original
// holds in memory, else the ones stored for the original in the secret store, so the copy signs in
// as the original does.
QCoro::Task<SSHConnection> duplicateConnection(AppState &appState, SSHConnection connection, QString name);

}  // namespace qo
