#include "utils/monitor/fixed_decimals.h"

#include <cmath>
#include <cstdio>

namespace qo {

QString formatFixed(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 3) decimals = 3;
    if (!std::isfinite(value)) return QString::number(value);
    static constexpr long double kScale[] = {1.0L, 10.0L, 100.0L, 1000.0L};
    // With a 64-bit mantissa the product of a double and at most 1000 is exact, so an exact tie is
    // seen as one.
    const long double scaled = static_cast<long double>(value) * kScale[decimals];
    const long double magnitude = std::fabs(scaled);
    const long double floorPart = std::floor(magnitude);
    char buffer[64];
    if (magnitude - floorPart == 0.5L && magnitude < 1e18L) {
        const unsigned long long units = static_cast<unsigned long long>(floorPart) + 1;
        const unsigned long long divisor = static_cast<unsigned long long>(kScale[decimals]);
        const char *sign = value < 0 ? "-" : "";
        if (decimals == 0) {
            std::snprintf(buffer, sizeof buffer, "%s%llu", sign, units);
        } else {
            std::snprintf(buffer, sizeof buffer, "%s%llu.%0*llu", sign, units / divisor, decimals, units % divisor);
        }
    } else {
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    }
    QString text = QString::fromLatin1(buffer);
    // No "-0" for a value that rounds to zero.
    bool allZero = true;
    for (QChar c : text) {
        if (c != QLatin1Char('-') && c != QLatin1Char('0') && c != QLatin1Char('.')) allZero = false;
    }
    if (allZero && text.startsWith(QLatin1Char('-'))) text.remove(0, 1);
    return text;
}

}  // namespace qo
