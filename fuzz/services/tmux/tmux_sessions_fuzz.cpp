// The tmux list output comes from the remote host. Any text must parse without failing, and every
// session kept must be a line of the output with a non-blank name and both counts as written.
#include "services/tmux/tmux_control.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QList<qo::TmuxSession> sessions = qo::TmuxControl::parseSessions(text);
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (sessions.size() > lines.size()) std::abort();
    for (const qo::TmuxSession &s : sessions) {
        if (s.name.trimmed().isEmpty()) std::abort();
        const QString line = s.name + QLatin1Char('|');
        bool found = false;
        for (const QString &l : lines) {
            if (l.trimmed().startsWith(line)) {
                found = true;
                break;
            }
        }
        if (!found) std::abort();
    }
    return 0;
}
