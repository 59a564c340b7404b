#pragma once

// Icons by name, drawn from the Material Icons font (the filled set) that is compiled into the
// program's resources. Names are the font's own: "flash_on", "play_circle_outline", "vpn_key".
// Where a screen wants an "outlined" variant, it uses the filled glyph of the same name.
//
//   button->setIcon(kit::icon("dns"));                       // follows the palette's text colour
//   label->setPixmap(kit::icon("key", colours.primary).pixmap(18, 18));
//
// A name the font does not have is a programming error: icon() and iconGlyph() throw
// UnknownIconError at once, in every build, so the first test that builds the screen finds it; the
// font would otherwise draw the name as a row of small letters.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QStringView>

#include <optional>
#include <stdexcept>

namespace qo::kit {

class UnknownIconError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The font's code point for the name, or 0 when it has none.
char32_t iconCodePoint(QStringView name);
bool hasIcon(QStringView name);

// The family of the icon font, loaded from the resources on first use.
QString iconFontFamily();
// The icon font at the given pixel size.
QFont iconFont(int pixelSize);
// The glyph as text, for a label set in iconFont(). Fails like icon() for an unknown name.
QString iconGlyph(QStringView name);

// The icon of that name. Without a colour it is painted in the palette's text colour of the widget
// that shows it (dimmed when disabled, highlighted text colour when selected), so it follows the
// theme; with a colour it always has that colour.
QIcon icon(QStringView name, std::optional<QColor> colour = std::nullopt);

}  // namespace qo::kit
