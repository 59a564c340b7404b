// The post-connect probes read whatever a remote shell prints: any text must classify and parse
// without failing, and a parsed tmux answer must be one the probe's own lines could give.
#include "services/session/remote_os_probe.h"
#include "services/session/remote_probes.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    (void)qo::classifyRemoteOsOutput(text);
    const auto tmux = qo::RemoteProbes::parseTmuxProbe(text);
    if (tmux && !text.contains(QLatin1String("tmux="))) std::abort();
    const auto kelpo = qo::RemoteProbes::parseKelpoProbe(text);
    if (kelpo && !text.contains(QLatin1String("kelpo="))) std::abort();
    return 0;
}
