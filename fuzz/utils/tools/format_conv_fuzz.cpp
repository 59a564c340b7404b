// The format converter over any text, for every source (or detection) and target: it may refuse a
// document with its format errors, nothing else.

#include "utils/tools/format_conv.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int source = data[0] % 5;  // 4 = detect
    const auto target = qo::Fmt((data[0] / 5) % 4);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        qo::FormatConv::convert(text, source == 4 ? std::nullopt : std::optional<qo::Fmt>(qo::Fmt(source)), data[0] & 0x80,
                                target);
    } catch (const qo::ToolFormatError &) {
    }
    return 0;
}
