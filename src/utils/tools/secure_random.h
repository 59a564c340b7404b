#pragma once

// Uniform random choices for the generators (identifiers, passwords) from the operating system's
// cryptographically secure source, OpenSSL's RAND_bytes. A value below n is drawn by rejection:
// random words at or above the largest multiple of n that fits are thrown away, so every value is
// equally likely (a byte taken modulo n would favour the small values).
//
//   SecureRandom random;
//   const quint32 index = random.below(57);
//
// The system source is read in blocks of 256 bytes (one RAND_bytes call per block rather than per
// draw); a test hands in its own byte source, read draw by draw, to make the draws known.

#include <QtGlobal>

#include <cstddef>
#include <functional>

namespace qo {

// Fills `size` bytes at `out`; throws std::runtime_error when the source fails.
using RandomByteSource = std::function<void(unsigned char *out, std::size_t size)>;

// RAND_bytes; throws std::runtime_error when OpenSSL cannot give random bytes.
void systemRandomBytes(unsigned char *out, std::size_t size);

class SecureRandom {
public:
    // The system's source, read in blocks.
    SecureRandom();
    // Another source, read for each draw as it is needed.
    explicit SecureRandom(RandomByteSource source);
    ~SecureRandom();
    SecureRandom(const SecureRandom &) = delete;
    SecureRandom &operator=(const SecureRandom &) = delete;

    // A value in 0 … n − 1, every one equally likely; n must be at least 1.
    quint32 below(quint32 n);
    void fill(unsigned char *out, std::size_t size);

private:
    quint32 word();

    RandomByteSource m_source;
    bool m_buffered = false;
    unsigned char m_block[256];
    std::size_t m_used = sizeof m_block;
};

}  // namespace qo
