#include "services/app/tool_tab_controllers.h"

namespace qo {

SqliteController::SqliteController(std::shared_ptr<SshClient> client, std::optional<QString> serverLabel,
                                   StorageService &storage, std::optional<QString> connectionId,
                                   Observable<std::optional<QString>> *remoteCwd, QObject *parent)
    : QObject(parent),
      m_client(std::move(client)),
      m_serverLabel(std::move(serverLabel)),
      m_storage(storage),
      m_connectionId(std::move(connectionId)) {
    if (remoteCwd) {
        m_cwd = remoteCwd->value();
        m_cwdSubscription = remoteCwd->subscribe([this](const std::optional<QString> &cwd) {
            if (m_disposed) return;
            m_cwd = cwd;
            Q_EMIT changed();
        });
    }
}

SqliteController::~SqliteController() = default;

void SqliteController::discoverSiblingDatabases() {
    if (m_disposed) return;
    ++m_discoveryRuns;
}

void SqliteController::dispose() {
    m_cwdSubscription.cancel();
    m_disposed = true;
}

}  // namespace qo
