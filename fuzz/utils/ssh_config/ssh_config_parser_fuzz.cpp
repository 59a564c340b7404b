// An ssh_config file is outside input. Any text must parse without fault into hosts sorted by
// alias, each alias one plain word that is no wildcard pattern, none twice.
#include "utils/ssh_config/ssh_config_parser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QList<qo::ImportableHost> hosts = qo::SshConfigParser::parse(text);
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const QString &alias = hosts[i].alias;
        if (alias.isEmpty() || alias.contains(QLatin1Char('*')) || alias.contains(QLatin1Char('?'))) std::abort();
        for (const QChar c : alias) {
            if (c == QLatin1Char('\n') || c == QLatin1Char(' ') || c == QLatin1Char('\t')) std::abort();
        }
        if (i > 0 && !(hosts[i - 1].alias < alias)) std::abort();
    }
    return 0;
}
