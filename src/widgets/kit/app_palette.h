#pragma once

// The application's colours, made once from the active theme (the settings' themeId, a ShellTheme)
// and handed to Qt as the Fusion style's palette. Screens never write colour literals: they take
// palette roles, or the named roles of UiColors for what a palette has no role for (primary,
// success, warning, the faint tints).
//
//   kit::applyAppTheme(theme);              // at start and whenever the theme changes
//   const kit::UiColors &c = kit::uiColors();
//   painter.fillRect(r, kit::withAlpha(c.onSurface, 0.04));

#include "models/records/shell_theme.h"

#include <QColor>
#include <QObject>
#include <QPalette>

namespace qo::kit {

struct UiColors {
    bool dark = true;
    QColor primary;            // accents, the selected sidebar entry, focus rings
    QColor onPrimary;          // text and icons on primary
    QColor surface;            // window and panel background
    QColor surfaceLowest;      // the sidebar, a step away from the surface
    QColor surfaceHigh;        // raised parts: buttons, fields, toasts
    QColor onSurface;          // text
    QColor onSurfaceDim;       // secondary text
    QColor divider;            // thin separators and outlines
    QColor success;            // "connected" dots
    QColor warning;            // "connecting" dots
    QColor error;              // errors and "disconnected" dots
};

// The colours of a theme; pure, no application needed.
UiColors uiColorsFor(const ShellTheme &theme);
QPalette paletteFor(const UiColors &colours);
// The palette of lists and tables: on a dark theme their Base stays at the surface's depth, below
// the raised Base of fields and check boxes.
QPalette itemViewPaletteFor(const UiColors &colours);

// Sets the Fusion style (once) and the palette of the theme on the application, and keeps the
// colours for uiColors(), then says so through themeNotifier(). A widget that took colours from
// uiColors() into pixmaps, palettes or style sheets takes them again on that signal; painting code
// that reads uiColors() at paint time needs nothing.
void applyAppTheme(const ShellTheme &theme);
// The colours last applied; those of the default theme before any call.
const UiColors &uiColors();

class ThemeNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // After applyAppTheme() put new colours in place.
    void themeChanged();
};
ThemeNotifier &themeNotifier();

// The colour with its alpha set to `opacity` (0 to 1) times its own.
QColor withAlpha(QColor colour, double opacity);

}  // namespace qo::kit
