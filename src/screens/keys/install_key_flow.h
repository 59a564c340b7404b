#pragma once

// The dialogs of installing a public key on a server: the picker of connected sessions (a sheet
// headed "Choose a connected server") and the "Install key?" confirmation, wired into the install
// flow of services/keys, whose messages appear as toasts in the window of the calling screen.
//
//   launchGuarded(runInstallKeyFlow(this, app, key.publicKey), "keys");
//
// The flow stops quietly once the calling widget is gone.

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class QWidget;

namespace qo {

class AppState;
class SSHSession;

QCoro::Task<void> runInstallKeyFlow(QWidget *context, AppState &app, QString publicKeyLine,
                                    std::shared_ptr<SSHSession> target = {});

// The picker sheet: one entry per session (its name, and user@host in monospace); the chosen
// session, or none when dismissed.
QCoro::Task<std::shared_ptr<SSHSession>> pickInstallSession(QWidget *context,
                                                            std::vector<std::shared_ptr<SSHSession>> sessions);

}  // namespace qo
