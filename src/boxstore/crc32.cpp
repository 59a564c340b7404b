#include "boxstore/crc32.h"

#include <QtEndian>

#include <array>
#include <cstring>

namespace qo::Crc32 {

namespace {

// Eight tables so that eight bytes go through per step ("slicing by 8"); the first is the
// classic byte table. Opening a box checks every byte of its file, so this speed matters.
struct Tables {
    std::array<std::array<quint32, 256>, 8> t{};
    constexpr Tables() {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (quint32 i = 0; i < 256; ++i) {
            for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
        }
    }
};

constexpr Tables kTables;

}  // namespace

quint32 compute(const char *data, qsizetype offset, qsizetype length) {
    const auto *p = reinterpret_cast<const unsigned char *>(data + offset);
    const auto &t = kTables.t;
    quint32 crc = 0xFFFFFFFFu;
    while (length >= 8) {
        quint32 lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
            lo = qbswap(lo);
            hi = qbswap(hi);
        }
        lo ^= crc;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
              t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length-- > 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace qo::Crc32
