#pragma once

// Colours as the six hexadecimal digits the theme editor shows and accepts.

#include "models/records/shell_theme.h"

#include <QString>

#include <optional>

namespace qo {

// "#" and six upper-case digits, red, green, blue; the alpha channel is dropped.
QString colorToHex(Argb colour);

// An opaque colour from six hexadecimal digits (either case). Blanks around the text and the first
// "#" anywhere in it are ignored; anything else gives none.
std::optional<Argb> hexToColor(const QString &text);

}  // namespace qo
