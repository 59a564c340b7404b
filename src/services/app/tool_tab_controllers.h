#pragma once

#ifndef Q_MOC_RUN
// moc cannot read the concepts header it pulls in.
#include "core/observable.h"
#endif

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace qo {

class SshClient;
class StorageService;

// The SQLite browser tab's controller over one session's SSH client. It follows the session's
// working directory (to look for databases next to it). The browser itself builds on it.
class SqliteController : public QObject {
    Q_OBJECT
public:
    SqliteController(std::shared_ptr<SshClient> client, std::optional<QString> serverLabel, StorageService &storage,
                     std::optional<QString> connectionId, Observable<std::optional<QString>> *remoteCwd,
                     QObject *parent = nullptr);
    ~SqliteController() override;

    const std::shared_ptr<SshClient> &client() const { return m_client; }
    const std::optional<QString> &serverLabel() const { return m_serverLabel; }
    const std::optional<QString> &connectionId() const { return m_connectionId; }
    StorageService &storage() const { return m_storage; }
    // The working directory the shell reported last, as far as this controller has heard.
    const std::optional<QString> &remoteCwd() const { return m_cwd; }
    bool isDisposed() const { return m_disposed; }
    int discoveryRuns() const { return m_discoveryRuns; }

    // Looks for database files next to the open one or in the shell's folder (in the background).
    void discoverSiblingDatabases();
    // Stops following the working directory; nothing is done afterwards.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<SshClient> m_client;
    std::optional<QString> m_serverLabel;
    StorageService &m_storage;
    std::optional<QString> m_connectionId;
    std::optional<QString> m_cwd;
    Subscription m_cwdSubscription;
    bool m_disposed = false;
    int m_discoveryRuns = 0;
};

// The multitail tab's controller: log panes tailed over one session's SSH client. It starts with no
// panes; the multitail screen adds them.
class MultitailController : public QObject {
    Q_OBJECT
public:
    explicit MultitailController(std::shared_ptr<SshClient> client, QObject *parent = nullptr);
    ~MultitailController() override;

    const std::shared_ptr<SshClient> &client() const { return m_client; }
    int paneCount() const { return 0; }
    bool isDisposed() const { return m_disposed; }
    // Closes every pane's tail channel and drops the panes.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<SshClient> m_client;
    bool m_disposed = false;
};

}  // namespace qo
