#include "utils/tools/secure_random.h"

#include <openssl/crypto.h>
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

SecureRandom::SecureRandom() : m_source(systemRandomBytes), m_buffered(true) {}

SecureRandom::SecureRandom(RandomByteSource source) : m_source(std::move(source)) {}

// What is left of the block is random material: it is wiped, not just freed.
SecureRandom::~SecureRandom() { OPENSSL_cleanse(m_block, sizeof m_block); }

void SecureRandom::fill(unsigned char *out, std::size_t size) {
    if (!m_buffered) {
        m_source(out, size);
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (m_used == sizeof m_block) {
            m_source(m_block, sizeof m_block);
            m_used = 0;
        }
        out[i] = m_block[m_used];
        m_block[m_used++] = 0;
    }
}

quint32 SecureRandom::word() {
    unsigned char bytes[4];
    fill(bytes, sizeof bytes);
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
