#pragma once

// The two questions a connecting SSH session asks the user: whether to trust a host key seen for the
// first time, and the passphrase of an encrypted private key. They need no screen of their own: they
// show their dialog over whatever screen is current, which `PromptHost` names. Sessions that must
// never ask (background connections) are given no prompts by their callers.

#include "models/records/known_host.h"

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace qo {

class LockController;

// Where app-wide prompts go: the current screen (null before the first frame or after the window
// closed) and the app lock.
struct PromptHost {
    std::function<QWidget *()> currentScreen;
    QPointer<LockController> lock;
};

// True when the user trusts the key; false for Cancel, a closed dialog or no screen. For the own Mac
// over loopback it asks that path's own question. While the app is locked the dialog waits for the
// unlock before it shows.
QCoro::Task<bool> showHostKeyDialog(PromptHost host, HostKeyEvaluation evaluation);

// The text typed (an empty field gives the empty text), or nothing for Cancel, a dismissed dialog,
// no screen, or a locked app (then no dialog is shown at all).
QCoro::Task<std::optional<QString>> showPassphraseDialog(PromptHost host, QString keyName);

// The password for a login that has none saved ("ann@db1"), asked like the passphrase: the text
// typed (an empty field gives the empty text), or nothing for Cancel, a dismissed dialog, no screen
// or a locked app.
QCoro::Task<std::optional<QString>> showPasswordDialog(PromptHost host, QString account);

}  // namespace qo
