#include "platform/secrets/memory_secrets_store.h"

#include <QCoroTask>

namespace qo {

QCoro::Task<std::optional<QString>> MemorySecretsStore::read(QString key) {
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecretsStore::write(QString key, QString value) {
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecretsStore::remove(QString key) {
    m_entries.remove(key);
    co_return;
}

}  // namespace qo
