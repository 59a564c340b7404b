// The cheat-sheet answer comes from a web service. Any text must split without failing; every
// snippet has a command that is not blank and is made of lines of the answer.
#include "services/commands/command_search_service.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QList<qo::CommandSnippet> snippets = qo::CommandSearchService::parseSnippets(text);
    if (snippets.size() > text.count(QLatin1Char('\n')) + 1) std::abort();
    for (const qo::CommandSnippet &s : snippets) {
        if (s.command.trimmed().isEmpty()) std::abort();
        for (const QString &line : s.command.split(QLatin1Char('\n'))) {
            if (!text.contains(line)) std::abort();
        }
    }
    return 0;
}
