#pragma once

// Paints a QR code as an image: dark modules black on white, with the four-module quiet zone that
// scanners need, each module a whole number of pixels so that the code stays sharp.

#include "utils/qr/qr_code.h"

#include <QImage>

namespace qo {

inline constexpr int kQrQuietZoneModules = 4;

// The largest image of whole-pixel modules that fits in side x side pixels (at least one pixel per
// module).
QImage renderQrImage(const QrCode &code, int side);

}  // namespace qo
