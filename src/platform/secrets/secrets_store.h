#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

// A failure of the secret store, with the store's own text.
class SecretStoreError : public std::runtime_error {
public:
    explicit SecretStoreError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The seam in front of the operating system's per-user secret store: text values under text keys.
// Key names come from SecretKeys.
class SecretsStore {
public:
    virtual ~SecretsStore() = default;
    // The stored text, or nothing when there is no entry (an empty text is an entry).
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Creates or replaces the entry; an empty text is stored as such.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removes the entry; removing one that does not exist succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

}  // namespace qo
