#include "screens/home/home_helpers.h"

#include "services/app/app_state.h"
#include "services/storage/storage_service.h"
#include "utils/connection_duplicate.h"

#include <QUuid>

namespace qo {

QCoro::Task<SSHConnection> duplicateConnection(AppState &appState, SSHConnection connection, QString name) {
    std::optional<QString> password = connection.password;
    if (!password) password = co_await appState.storage().readConnectionPassword(connection.id);
    std::optional<QString> proxyPassword = connection.httpProxyPassword;
    if (!proxyPassword) proxyPassword = co_await appState.storage().readConnectionProxyPassword(connection.id);
    SSHConnection copy = duplicateConnectionRecord(connection, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                   name, password, proxyPassword);
    co_await appState.saveConnection(copy);
    co_return copy;
}

}  // namespace qo
