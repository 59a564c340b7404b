#pragma once

// The terminal screen's way into the agent tool of a session: the panel page (with its command
// runner over the session's SSH client) and the live pane of one agent.

#include "core/clock.h"
#include "services/kelpo/kelpo_protocol.h"

#include <memory>

class QWidget;

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class AppState;
class SSHSession;
class SshClient;

// Pushes the agent panel of the session above `from`; nothing when the session has no SSH client.
void openKelpoPanel(AppState &app, const std::shared_ptr<SSHSession> &session, QWidget *from,
                    Clock &clock = Clock::system());

// Opens the agent's live pane over a new exec channel and pushes it above `from` (a page titled
// with the agent's target). When the channel cannot be opened, "action failed" is shown and no
// page opens. The channel is closed once: when the tool ends the session (the page then goes too),
// or when the page is left. Completes once the page is pushed (or was not).
QCoro::Task<void> openKelpoLivePane(std::shared_ptr<SshClient> client, KelpoAgent agent, QWidget *from);

}  // namespace qo
