#pragma once

#include "models/records/record_map.h"

#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <optional>

namespace qo {

// A colour as 32-bit ARGB, alpha in the top byte.
using Argb = quint32;

// The palette of the terminal view, made from a theme.
struct XtermPalette {
    // black, red, green, yellow, blue, magenta, cyan, white, then the bright forms.
    std::array<Argb, 16> ansi{};
    Argb foreground = 0;
    Argb background = 0;
    Argb cursor = 0;
    Argb selection = 0;
    Argb searchHitBackground = 0;
    Argb searchHitBackgroundCurrent = 0;
    Argb searchHitForeground = 0;

    friend bool operator==(const XtermPalette &, const XtermPalette &) = default;
};

// A terminal colour theme: a name and 20 colours.
struct ShellTheme {
    QString name;
    Argb background = 0;
    Argb foreground = 0;
    Argb cursor = 0;
    Argb selectionBackground = 0;
    Argb black = 0;
    Argb red = 0;
    Argb green = 0;
    Argb yellow = 0;
    Argb blue = 0;
    Argb magenta = 0;
    Argb cyan = 0;
    Argb white = 0;
    Argb brightBlack = 0;
    Argb brightRed = 0;
    Argb brightGreen = 0;
    Argb brightYellow = 0;
    Argb brightBlue = 0;
    Argb brightMagenta = 0;
    Argb brightCyan = 0;
    Argb brightWhite = 0;

    // The colour keys of the map form, in field order.
    static const std::array<const char *, 20> kColourKeys;

    // Every colour must be present as an integer.
    static ShellTheme fromMap(const RecordMap &map);
    RecordMap toMap() const;

    struct Changes {
        std::optional<QString> name;
        std::optional<Argb> background, foreground, cursor, selectionBackground, black, red, green, yellow, blue,
            magenta, cyan, white, brightBlack, brightRed, brightGreen, brightYellow, brightBlue, brightMagenta,
            brightCyan, brightWhite;
    };
    ShellTheme copyWith(const Changes &changes) const;

    XtermPalette toXterm() const;

    // The colours in field order, for walking them.
    std::array<Argb *, 20> colours();
    std::array<const Argb *, 20> colours() const;

    friend bool operator==(const ShellTheme &, const ShellTheme &) = default;
};

// Themes by id, in order.
using ThemesById = QList<QPair<QString, ShellTheme>>;

// The six built-in themes in their order: clean_dark (the default), dracula, monokai, solarized_dark,
// nord, light. Custom themes have ids "custom_" or "imported_" and a UUID v4.
const ThemesById &terminalThemes();
// The built-in theme of that id, or nothing.
std::optional<ShellTheme> builtInTheme(const QString &id);

// The colour with its opacity set (0 to 1), the way colour pickers round it.
Argb withOpacity(Argb colour, double opacity);

}  // namespace qo
