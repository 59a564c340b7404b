#pragma once

#include "services/local_terminal/local_shell_choice.h"

#include <QString>

#include <functional>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class StorageService;

// The user's shell choice for local terminals, one meta value of the saved data.
class LocalTerminalPrefs {
public:
    static inline const QString kShellKey = QStringLiteral("local_terminal_shell");

    // Reads a meta value as text: nothing when it is missing or is not text.
    using MetaTextReader = std::function<std::optional<QString>(const QString &key)>;
    // Stores a text under a meta key; done once it is stored.
    using MetaTextWriter = std::function<QCoro::Task<void>(QString key, QString text)>;

    LocalTerminalPrefs(MetaTextReader read, MetaTextWriter write);
    // Over the storage service's meta values.
    static LocalTerminalPrefs of(StorageService &storage);

    // The stored choice; a missing, non-text or unknown value gives the automatic choice.
    LocalShellChoice shell() const;
    QCoro::Task<void> setShell(LocalShellChoice choice);

private:
    MetaTextReader m_read;
    MetaTextWriter m_write;
};

}  // namespace qo
