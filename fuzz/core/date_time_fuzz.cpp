// ISO dates arrive from saved files and synced documents: any text must parse or be refused, and a
// parsed value must print and parse back to the same instant.
#include "core/date_time.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto parsed = qo::DateTime::parseIso(text);
    if (parsed) {
        const auto again = qo::DateTime::parseIso(parsed->toUtc().toIsoString());
        if (!again || again->microsecondsSinceEpoch() != parsed->microsecondsSinceEpoch()) std::abort();
    }
    return 0;
}
