// Session output is outside input written into recordings. Any text must strip without fault, the
// same however it is cut into chunks, and leave no escape, CSI, OSC, NUL or BEL behind.
#include "services/recording/ansi_stripper.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const qsizetype cut = text.isEmpty() ? 0 : data[0] % (text.size() + 1);

    const QString once = qo::AnsiStripper().strip(text);
    qo::AnsiStripper stripper;
    QString twice = stripper.strip(text.first(cut));
    twice += stripper.strip(text.sliced(cut));

    if (once != twice || once.size() > text.size()) std::abort();
    for (const QChar c : once) {
        const char16_t u = c.unicode();
        if (u == 0x1B || u == 0x9B || u == 0x9D || u == 0 || u == 7) std::abort();
    }
    return 0;
}
