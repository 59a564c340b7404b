#pragma once

// Small rules that many screens share, kept free of widgets so they can be tested as plain
// functions: the wide-layout test, the hours:minutes:seconds text of a duration, the widths of the
// capped content areas and the label of the shortcut modifier key.

#include <QSizeF>
#include <QString>

#include <chrono>
#include <optional>

namespace qo {

// A window counts as wide from 700 logical pixels across.
inline constexpr double kWideLayoutMinWidth = 700;
// The widest a centred content column grows (command search and the like).
inline constexpr int kCappedContentMaxWidth = 1100;
// The width of a tool screen's content on a wide window.
inline constexpr int kToolContentWidth = 680;

bool isWideLayout(QSizeF size);

// "HH:MM:SS", hours not wrapped at 24 and at least two digits each, fractions of a second dropped,
// "-" in front of a negative duration: 00:00:59 for 59.9 s, 100:00:00, -00:01:30.
QString formatHms(std::chrono::microseconds duration);

// The left and right padding that centres a tool screen's content at 680 wide: (width − 680) / 2
// when the width is known and above 680, else 0.
double toolContentSidePadding(std::optional<double> availableWidth);

struct PlatformCapabilities {
    // What is written before a shortcut's letter in labels and tooltips: "Ctrl+".
    static QString shortcutModifierLabelOn();
};

}  // namespace qo
