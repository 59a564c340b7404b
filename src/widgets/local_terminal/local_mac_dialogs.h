#pragma once

// The dialogs of the local terminal's path to a Mac's own SSH server: confirming the server's host
// key, asking for the macOS password, explaining why /etc/ssh must be read, and offering sign-in
// without a password. Each returns its answer once the dialog is closed.

#include "models/records/known_host.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>

class QWidget;

namespace qo {

class LocalTerminalLauncher;

// The command that prints the Mac's host-key fingerprints, shown for the user to run and compare.
inline const QString kLocalMacFingerprintCommand =
    QStringLiteral("cat /etc/ssh/ssh_host_*_key.pub | ssh-keygen -E md5 -lf -");

// True when the user confirms that the presented key is this Mac's; false otherwise.
QCoro::Task<bool> showLocalMacHostKeyDialog(QWidget *context, HostKeyEvaluation evaluation);
// The password exactly as typed, or nothing when cancelled.
QCoro::Task<std::optional<QString>> showLocalMacPasswordDialog(QWidget *context, QString username);
// True when the user chooses to pick the /etc/ssh folder. `wrongFolder`: the folder picked last
// time was another one.
QCoro::Task<bool> showLocalMacHostKeysAccessDialog(QWidget *context, bool wrongFolder);
// True when the user wants to sign in to this Mac with a key of the program's own.
QCoro::Task<bool> showLocalMacPasswordlessOffer(QWidget *context);

// Makes these dialogs the launcher's password, passwordless-offer and host-keys access prompts.
void useLocalMacDialogs(LocalTerminalLauncher &launcher);

}  // namespace qo
