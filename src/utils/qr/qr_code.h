#pragma once

// QR codes of byte strings: byte mode, error-correction level M, the smallest version that holds
// the bytes. Painting the modules is left to the screens (widgets/qr_image).

#include <QByteArray>

#include <optional>
#include <vector>

namespace qo {

class QrCode {
public:
    // The largest byte-mode payload at level M (version 40).
    static constexpr int kMaxBytesLevelM = 2331;

    // The code for the bytes, or none when no version up to 40 holds them.
    static std::optional<QrCode> encode(const QByteArray &data);

    // Modules per side (21 for version 1, 4 more per version).
    int size() const { return m_size; }
    int version() const { return m_version; }
    // True for a dark module; x is the column, y the row.
    bool isDark(int x, int y) const { return m_modules[static_cast<std::size_t>(y) * m_size + x]; }

private:
    int m_size = 0;
    int m_version = 0;
    std::vector<bool> m_modules;
};

}  // namespace qo
