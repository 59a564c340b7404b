#include "services/local_terminal/local_terminal_prefs.h"

#include <qcoro/qcorotask.h>

namespace qo {

LocalTerminalPrefs::LocalTerminalPrefs(MetaTextReader read, MetaTextWriter write)
    : m_read(std::move(read)), m_write(std::move(write)) {}

LocalShellChoice LocalTerminalPrefs::shell() const {
    const std::optional<QString> stored = m_read(kShellKey);
    if (!stored) return LocalShellChoice::automatic;
    return localShellChoiceFromName(*stored).value_or(LocalShellChoice::automatic);
}

QCoro::Task<void> LocalTerminalPrefs::setShell(LocalShellChoice choice) {
    co_await m_write(kShellKey, localShellChoiceName(choice));
}

}  // namespace qo
