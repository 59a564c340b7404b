#pragma once

#include "models/records/ssh_key_pair.h"

#include <QList>
#include <QString>

#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// Keys found in the user's ssh folder, offered next to the stored ones under ids "sshdir:" + file
// name. This platform grants no access to the folder, so it finds nothing; a test can subclass it.
class SshDirKeysService {
public:
    static inline const QString kIdPrefix = QStringLiteral("sshdir:");

    virtual ~SshDirKeysService() = default;
    virtual QCoro::Task<bool> hasAccess();
    virtual QCoro::Task<QList<SSHKeyPair>> discover();
    virtual QCoro::Task<std::optional<QString>> readPrivatePem(QString fileName);

    // The file name of an "sshdir:" id; none for any other id.
    static std::optional<QString> filenameFromId(const QString &id);
};

}  // namespace qo
