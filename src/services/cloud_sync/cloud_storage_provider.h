#pragma once

// What a remote store must offer to take part in cloud sync. The program registers no
// implementation; the engine (CloudSyncService) works with whatever the provider map holds.

#include "models/records/enum_names.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

enum class CloudProvider { apple, google };

template <>
struct EnumNames<CloudProvider> {
    static constexpr const char *type = "CloudProvider";
    static constexpr std::array<const char *, 2> names = {"apple", "google"};
};

// A transfer that ran out of time. Providers report time-outs with it; every other failure of a
// provider is shown by its own text.
class CloudSyncTimeoutException : public std::runtime_error {
public:
    explicit CloudSyncTimeoutException(const QString &message = QString())
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }
    QString text() const {
        return m_message.isEmpty() ? QStringLiteral("CloudSyncTimeoutException")
                                   : QStringLiteral("CloudSyncTimeoutException: ") + m_message;
    }

private:
    QString m_message;
};

class CloudStorageProvider {
public:
    virtual ~CloudStorageProvider() = default;
    // Signs in and gets ready; called once while sync is being enabled, before anything is stored. A
    // failure aborts enabling.
    virtual QCoro::Task<void> prepare() = 0;
    // Asked before every download and upload; a provider that answers no is skipped.
    virtual QCoro::Task<bool> isAvailable() = 0;
    // The bytes of the newest stored blob, or none when the provider holds none.
    virtual QCoro::Task<std::optional<QByteArray>> downloadLatest() = 0;
    // Stores the blob; afterwards downloadLatest returns these bytes.
    virtual QCoro::Task<void> upload(QByteArray blob) = 0;
};

}  // namespace qo
