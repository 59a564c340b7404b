#pragma once

#include <QtGlobal>

namespace qo::Crc32 {

// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320, initial 0xFFFFFFFF, final
// complement) of `length` bytes starting at data + offset.
quint32 compute(const char *data, qsizetype offset, qsizetype length);

}  // namespace qo::Crc32
