#include "utils/tools/secure_random.h"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace qo {

void systemRandomBytes(unsigned char *out, std::size_t size) {
    if (size == 0) return;
    if (size > static_cast<std::size_t>(INT_MAX) || RAND_bytes(out, static_cast<int>(size)) != 1) {
        throw std::runtime_error("The system's random source failed");
    }
}

SecureRandom::SecureRandom(RandomByteSource source) : m_source(std::move(source)) {}

void SecureRandom::fill(unsigned char *out, std::size_t size) { m_source(out, size); }

quint32 SecureRandom::word() {
    unsigned char bytes[4];
    m_source(bytes, sizeof bytes);
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | quint32(bytes[3]);
}

quint32 SecureRandom::below(quint32 n) {
    if (n == 0) throw std::invalid_argument("SecureRandom::below(0)");
    if (n == 1) return 0;
    // The words from `limit` on would make the low values more likely: draw again.
    const quint64 span = quint64(1) << 32;
    const quint64 limit = span - span % n;
    for (;;) {
        const quint32 w = word();
        if (w < limit) return w % n;
    }
}

}  // namespace qo
