// The agent tool's replies and live-stream output come from the remote host. Any bytes must parse
// without failing: every reply parser, and the frame reader fed the same bytes in two pieces and
// whole, which must give the same events; the reader never holds more than its bound.
#include "services/kelpo/kelpo_protocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    (void)qo::decodeKelpoEnvelope(text);
    const qo::KelpoActionOutcome outcome = qo::parseActionResult(text);
    if (outcome.ok && outcome.message) std::abort();
    if (const auto snapshot = qo::parseSnapshot(text)) {
        for (const qo::KelpoWorkspace &w : snapshot->workspaces) (void)w.label.size();
    }
    if (const auto agents = qo::parseAgentList(text)) {
        for (const qo::KelpoAgent &a : *agents) {
            if (a.target().isEmpty() && !a.paneId.isEmpty()) std::abort();
        }
    }
    (void)qo::parseFrameLine(text);

    qo::KelpoFrameReader whole(256);
    const auto all = whole.feed(bytes);
    qo::KelpoFrameReader split(256);
    const qsizetype cut = bytes.isEmpty() ? 0 : static_cast<unsigned char>(bytes[0]) % (bytes.size() + 1);
    auto pieces = split.feed(bytes.left(cut));
    const auto rest = split.feed(bytes.mid(cut));
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    if (pieces != all) std::abort();
    if (whole.pendingBytes() > 256 || split.pendingBytes() > 256) std::abort();
    return 0;
}
