#include "utils/ui/screen_helpers.h"

#include <cmath>

namespace qo {

bool isWideLayout(QSizeF size) { return size.width() >= kWideLayoutMinWidth; }

QString formatHms(std::chrono::microseconds duration) {
    using namespace std::chrono;
    const bool negative = duration.count() < 0;
    // The magnitude in whole seconds; going through unsigned keeps the most negative value sane.
    const quint64 micros = negative ? 0 - static_cast<quint64>(duration.count()) : static_cast<quint64>(duration.count());
    const quint64 total = micros / 1'000'000;
    const quint64 hours = total / 3600;
    const quint64 minutes = (total / 60) % 60;
    const quint64 seconds = total % 60;
    const auto two = [](quint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return (negative ? QStringLiteral("-") : QString()) + two(hours) + QLatin1Char(':') + two(minutes) +
           QLatin1Char(':') + two(seconds);
}

double toolContentSidePadding(std::optional<double> availableWidth) {
    if (!availableWidth || !std::isfinite(*availableWidth) || *availableWidth <= kToolContentWidth) return 0;
    return (*availableWidth - kToolContentWidth) / 2;
}

QString PlatformCapabilities::shortcutModifierLabelOn() { return QStringLiteral("Ctrl+"); }

}  // namespace qo
