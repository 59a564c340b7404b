#pragma once

#ifndef Q_MOC_RUN
// moc cannot read the concepts header it pulls in.
#include "core/observable.h"
#endif

#include "services/multitail/multitail_controller.h"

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

}  // namespace qo
