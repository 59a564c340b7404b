#include "utils/themes/color_hex.h"

namespace qo {

QString colorToHex(Argb colour) {
    return QLatin1Char('#') + QStringLiteral("%1").arg(colour & 0x00FFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<Argb> hexToColor(const QString &text) {
    QString digits = text.trimmed();
    const qsizetype hash = digits.indexOf(QLatin1Char('#'));
    if (hash >= 0) digits.remove(hash, 1);
    if (digits.size() != 6) return std::nullopt;
    for (const QChar c : digits) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return std::nullopt;
    }
    return 0xFF000000u | digits.toUInt(nullptr, 16);
}

}  // namespace qo
