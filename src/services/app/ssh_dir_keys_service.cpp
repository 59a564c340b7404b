#include "services/app/ssh_dir_keys_service.h"

#include <QCoroTask>

namespace qo {

QCoro::Task<bool> SshDirKeysService::hasAccess() { co_return false; }

QCoro::Task<QList<SSHKeyPair>> SshDirKeysService::discover() { co_return {}; }

QCoro::Task<std::optional<QString>> SshDirKeysService::readPrivatePem(QString) { co_return std::nullopt; }

std::optional<QString> SshDirKeysService::filenameFromId(const QString &id) {
    if (!id.startsWith(kIdPrefix)) return std::nullopt;
    return id.mid(kIdPrefix.size());
}

}  // namespace qo
