#pragma once

#include "core/clock.h"
#include "services/multitail/log_pane.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace qo {

class SshClient;

// The multitail tab's controller: the log panes tailed over one session's SSH client, fixed for its
// life. It starts with no panes; the multitail screen adds and removes them. AppState makes it when
// the multitail tab first opens and disposes it when that tab (or the last session tab) closes.
// No two panes have the same path. UI thread only.
class MultitailController : public QObject {
    Q_OBJECT
public:
    explicit MultitailController(std::shared_ptr<SshClient> client, Clock &clock = Clock::system(),
                                 QObject *parent = nullptr);
    ~MultitailController() override;

    const std::shared_ptr<SshClient> &client() const { return m_client; }
    // The panes in the order they were added.
    const QList<LogPaneController *> &panes() const { return m_panes; }
    int paneCount() const { return int(m_panes.size()); }
    bool isDisposed() const { return m_disposed; }

    // Adds a pane for the trimmed path; a blank path or one that already has a pane changes nothing.
    // Gives the new pane, or null.
    LogPaneController *addPane(const QString &path);
    // Disposes and drops the pane (its channel closes at once); a pane not in the list changes nothing.
    void removePane(LogPaneController *pane);
    // Closes every pane's tail channel and drops the panes.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<SshClient> m_client;
    Clock &m_clock;
    QList<LogPaneController *> m_panes;
    bool m_disposed = false;
};

}  // namespace qo
