#include "widgets/qr_image.h"

#include <QPainter>

#include <algorithm>

namespace qo {

QImage renderQrImage(const QrCode &code, int side) {
    const int modules = code.size() + 2 * kQrQuietZoneModules;
    const int scale = std::max(1, side / modules);
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code.size(); ++y) {
        for (int x = 0; x < code.size(); ++x) {
            if (!code.isDark(x, y)) continue;
            painter.fillRect((x + kQrQuietZoneModules) * scale, (y + kQrQuietZoneModules) * scale, scale, scale,
                             Qt::black);
        }
    }
    return image;
}

}  // namespace qo
