#include "widgets/kit/app_palette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace qo::kit {

namespace {

QColor argb(Argb value) { return QColor::fromRgba(value); }

// A mix of a and b: 0 gives a, 1 gives b.
QColor mix(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

UiColors &current() {
    static UiColors colours = uiColorsFor(builtInTheme(QStringLiteral("clean_dark")).value_or(ShellTheme{}));
    return colours;
}

}  // namespace

UiColors uiColorsFor(const ShellTheme &theme) {
    UiColors c;
    const QColor background = argb(theme.background);
    const QColor foreground = argb(theme.foreground);
    c.dark = background.lightnessF() < 0.5;
    c.surface = QColor(background.rgb());
    c.onSurface = QColor(foreground.rgb());
    c.onSurfaceDim = mix(c.onSurface, c.surface, 0.35);
    // The sidebar sits a little further from the text colour than the work area.
    c.surfaceLowest = c.dark ? c.surface.darker(118) : mix(c.surface, c.onSurface, 0.04);
    c.surfaceHigh = mix(c.surface, c.onSurface, c.dark ? 0.10 : 0.06);
    c.divider = mix(c.surface, c.onSurface, 0.18);
    // The accent: the theme's blue, made readable against the surface when the theme's blue is dim.
    c.primary = QColor(argb(theme.blue).rgb());
    if (c.dark && c.primary.lightnessF() < 0.45) c.primary = c.primary.lighter(140);
    if (!c.dark && c.primary.lightnessF() > 0.6) c.primary = c.primary.darker(140);
    c.onPrimary = c.primary.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
    c.success = QColor(argb(theme.green).rgb());
    c.warning = QColor(argb(theme.yellow).rgb());
    c.error = QColor(argb(theme.red).rgb());
    return c;
}

QPalette paletteFor(const UiColors &c) {
    QPalette p;
    const QColor disabledText = withAlpha(c.onSurface, 0.38);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? disabledText : c.onSurface;
        p.setColor(group, QPalette::Window, c.surface);
        p.setColor(group, QPalette::WindowText, text);
        // Fields, check boxes and radio buttons are filled with Base, and Fusion draws their outline
        // from a darkened Window colour, which disappears on a dark surface: on a dark theme Base
        // sits a visible step above the surface so that they stand out by their fill.
        p.setColor(group, QPalette::Base, c.dark ? mix(c.surface, c.onSurface, 0.13) : c.surface.lighter(102));
        p.setColor(group, QPalette::AlternateBase, c.surfaceHigh);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, withAlpha(c.onSurface, 0.5));
        p.setColor(group, QPalette::Button, c.surfaceHigh);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, c.error);
        p.setColor(group, QPalette::Highlight, disabled ? c.divider : c.primary);
        p.setColor(group, QPalette::HighlightedText, c.onPrimary);
        p.setColor(group, QPalette::Link, c.primary);
        p.setColor(group, QPalette::LinkVisited, c.primary.darker(120));
        p.setColor(group, QPalette::ToolTipBase, c.surfaceHigh);
        p.setColor(group, QPalette::ToolTipText, c.onSurface);
        p.setColor(group, QPalette::Light, c.surfaceHigh.lighter(120));
        p.setColor(group, QPalette::Midlight, c.surfaceHigh);
        p.setColor(group, QPalette::Mid, c.divider);
        p.setColor(group, QPalette::Dark, c.surfaceLowest.darker(130));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 160));
    }
    return p;
}

QPalette itemViewPaletteFor(const UiColors &c) {
    QPalette p = paletteFor(c);
    if (c.dark) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::Base, c.surface.darker(110));
        }
    }
    return p;
}

void applyAppTheme(const ShellTheme &theme) {
    current() = uiColorsFor(theme);
    static bool styled = false;
    if (!styled) {
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
        styled = true;
    }
    QApplication::setPalette(paletteFor(current()));
    // Lists and tables keep the surface's own depth: a raised Base behind a whole list would read
    // as a box around it.
    QApplication::setPalette(itemViewPaletteFor(current()), "QAbstractItemView");
    Q_EMIT themeNotifier().themeChanged();
}

ThemeNotifier &themeNotifier() {
    static ThemeNotifier notifier;
    return notifier;
}

const UiColors &uiColors() { return current(); }

QColor withAlpha(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

}  // namespace qo::kit
