#pragma once

#include "platform/secrets/secrets_store.h"

namespace qo {

// The secret store of the operating system (the Secret Service over D-Bus on Linux) through
// QtKeychain. The plaintext fallback stays off: when no secret store answers, every call fails with
// SecretStoreError and nothing is ever written in the clear. Holds no state; every instance
// reaches the same entries.
class KeychainSecretsStore : public SecretsStore {
public:
    // The service name under which the entries are filed.
    static const QString kServiceName;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
};

}  // namespace qo
