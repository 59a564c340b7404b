#pragma once

// The tmux sessions of an SSH session's server, as a sheet over the terminal screen: one row per
// session (in use or not, its window count) with Rename; a click switches the tmux client to that
// session and closes the sheet; New creates a session and switches to it. Commands run in exec
// channels of their own, never in the interactive shell. What the server prints for a failed action
// shows in a band until the next action; a server that cannot be asked, or has no tmux, shows "The
// server couldn't be asked" with Try again.
//
//   openTmuxSessionsSheet(app, session->id, this);   // the toolbar's tmux action
//
// UI thread only.

#include "core/clock.h"
#include "services/tmux/tmux_control.h"
#include "widgets/kit/modal.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace qo {

class AppState;

class TmuxSessionsSheet : public kit::ModalDialog {
    Q_OBJECT
public:
    TmuxSessionsSheet(TmuxRunner run, QWidget *parent, Clock &clock = Clock::system());

    // Lists the sessions again.
    QCoro::Task<void> refresh();
    // Runs an action; on success lists again. Gives whether it succeeded.
    QCoro::Task<bool> act(QString command);
    QCoro::Task<void> switchTo(TmuxSession session);
    QCoro::Task<void> rename(TmuxSession session);
    QCoro::Task<void> create();

    bool isLoading() const { return m_loading; }
    bool isUnavailable() const { return m_unavailable; }
    const std::optional<QList<TmuxSession>> &sessions() const { return m_sessions; }
    const std::optional<QString> &actionError() const { return m_actionError; }
    bool actionFailed() const { return m_actionFailed; }

private:
    bool isShown() const { return isVisible(); }
    void render();
    QWidget *sessionRow(const TmuxSession &session);

    TmuxRunner m_run;
    Clock &m_clock;
    std::optional<QList<TmuxSession>> m_sessions;
    bool m_loading = true;
    bool m_unavailable = false;
    std::optional<QString> m_actionError;
    bool m_actionFailed = false;
    quint64 m_generation = 0;

    QToolButton *m_refresh = nullptr;
    QLabel *m_band = nullptr;
    QVBoxLayout *m_body = nullptr;
};

// Asks for a tmux session name: the field refuses blank names and names with ".", ":" or control
// characters. The trimmed name, or none when cancelled.
QCoro::Task<std::optional<QString>> askTmuxSessionName(QWidget *context, QString title,
                                                       std::optional<QString> initial = std::nullopt);

// Opens the sheet for the session's server (its SSH client runs the commands) and returns at once.
// Nothing happens when the session is gone or has no SSH client.
void openTmuxSessionsSheet(AppState &app, const QString &sessionId, QWidget *parent);

}  // namespace qo
