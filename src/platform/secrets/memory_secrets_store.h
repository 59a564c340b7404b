#pragma once

#include "platform/secrets/secrets_store.h"

#include <QHash>

namespace qo {

// A secret store held in memory only, for tests and for code that must run without the system's
// secret store.
class MemorySecretsStore : public SecretsStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // What is stored now, for inspection.
    const QHash<QString, QString> &entries() const { return m_entries; }

private:
    QHash<QString, QString> m_entries;
};

}  // namespace qo
