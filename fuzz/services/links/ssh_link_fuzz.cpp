// ssh:// links come from whatever a web page or another program hands the desktop. Any text must
// parse without fault, and a target that comes out must keep the promises the form relies on: a
// trimmed non-empty host, a trimmed non-empty user or none, and a port from 1 to 65535 or none.
#include "services/links/ssh_link.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString link = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<qo::SshLinkTarget> target = qo::parseSshUri(link);
    if (!target) return 0;
    if (target->host.isEmpty() || target->host != target->host.trimmed()) std::abort();
    if (target->user && (target->user->isEmpty() || *target->user != target->user->trimmed())) std::abort();
    if (target->port && (*target->port < 1 || *target->port > 65535)) std::abort();
    return 0;
}
