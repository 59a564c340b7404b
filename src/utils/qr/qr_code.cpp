#include "utils/qr/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace qo {

std::optional<QrCode> QrCode::encode(const QByteArray &data) {
    // Version 0 asks for the smallest version that fits; a payload beyond version 40 gives null.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) return std::nullopt;
    QrCode out;
    out.m_size = code->width;
    out.m_version = code->version;
    out.m_modules.resize(static_cast<std::size_t>(code->width) * code->width);
    for (std::size_t i = 0; i < out.m_modules.size(); ++i) out.m_modules[i] = (code->data[i] & 1) != 0;
    return out;
}

}  // namespace qo
