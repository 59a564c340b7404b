#include "services/local_terminal/local_terminal_prefs.h"

#include "services/storage/storage_service.h"

#include <qcoro/qcorotask.h>

namespace qo {

LocalTerminalPrefs::LocalTerminalPrefs(MetaTextReader read, MetaTextWriter write)
    : m_read(std::move(read)), m_write(std::move(write)) {}

LocalTerminalPrefs LocalTerminalPrefs::of(StorageService &storage) {
    return LocalTerminalPrefs(
        [&storage](const QString &key) -> std::optional<QString> {
            const BoxValue value = storage.getMeta(key);
            if (!value.isString()) return std::nullopt;
            return value.toString();
        },
        [&storage](QString key, QString text) { return storage.putMeta(std::move(key), std::move(text)); });
}

LocalShellChoice LocalTerminalPrefs::shell() const {
    const std::optional<QString> stored = m_read(kShellKey);
    if (!stored) return LocalShellChoice::automatic;
    return localShellChoiceFromName(*stored).value_or(LocalShellChoice::automatic);
}

QCoro::Task<void> LocalTerminalPrefs::setShell(LocalShellChoice choice) {
    auto writing = m_write(kShellKey, localShellChoiceName(choice));
    co_await std::move(writing);
}

}  // namespace qo
