// A terminal selection is whatever the remote host printed. Any text classifies without failing,
// offers only selection tools, and offers nothing when it is longer than the limit after trimming.
#include "utils/tools/selection_classifier.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QList<qo::ToolId> tools = qo::selectionToolTargets(text);
    if (text.trimmed().size() > qo::kSelectionToolMaxLength && !tools.isEmpty()) std::abort();
    if (!tools.isEmpty() && (!tools.contains(qo::ToolId::hashes) || !tools.contains(qo::ToolId::encoders)))
        std::abort();
    if (qo::selectionMenuTargets(text).size() > qo::kSelectionMenuLimit) std::abort();
    qo::isSelectionCidr(text);
    return 0;
}
