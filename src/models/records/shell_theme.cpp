#include "models/records/shell_theme.h"

#include <cmath>

namespace qo {

using namespace Qt::StringLiterals;

const std::array<const char *, 20> ShellTheme::kColourKeys = {
    "background", "foreground", "cursor",       "selectionBackground", "black",       "red",
    "green",      "yellow",     "blue",         "magenta",             "cyan",        "white",
    "brightBlack", "brightRed", "brightGreen",  "brightYellow",        "brightBlue",  "brightMagenta",
    "brightCyan", "brightWhite",
};

std::array<Argb *, 20> ShellTheme::colours() {
    return {&background, &foreground, &cursor,     &selectionBackground, &black,       &red,         &green,
            &yellow,     &blue,       &magenta,    &cyan,                &white,       &brightBlack, &brightRed,
            &brightGreen, &brightYellow, &brightBlue, &brightMagenta,    &brightCyan,  &brightWhite};
}

std::array<const Argb *, 20> ShellTheme::colours() const {
    auto mutableColours = const_cast<ShellTheme *>(this)->colours();
    std::array<const Argb *, 20> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = mutableColours[i];
    return out;
}

ShellTheme ShellTheme::fromMap(const RecordMap &map) {
    ShellTheme t;
    t.name = rec::requireText(map, u"name");
    const auto targets = t.colours();
    for (std::size_t i = 0; i < kColourKeys.size(); ++i) {
        *targets[i] = static_cast<Argb>(rec::requireInt(map, QString::fromLatin1(kColourKeys[i])) & 0xFFFFFFFF);
    }
    return t;
}

RecordMap ShellTheme::toMap() const {
    RecordMap m;
    rec::set(m, u"name", rec::value(name));
    const auto sources = colours();
    for (std::size_t i = 0; i < kColourKeys.size(); ++i) {
        rec::set(m, QString::fromLatin1(kColourKeys[i]), rec::value(static_cast<qint64>(*sources[i])));
    }
    return m;
}

ShellTheme ShellTheme::copyWith(const Changes &c) const {
    ShellTheme t = *this;
    if (c.name) t.name = *c.name;
    const std::array<const std::optional<Argb> *, 20> given = {
        &c.background, &c.foreground, &c.cursor,      &c.selectionBackground, &c.black,       &c.red,
        &c.green,      &c.yellow,     &c.blue,        &c.magenta,             &c.cyan,        &c.white,
        &c.brightBlack, &c.brightRed, &c.brightGreen, &c.brightYellow,        &c.brightBlue,  &c.brightMagenta,
        &c.brightCyan, &c.brightWhite};
    const auto targets = t.colours();
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (*given[i]) *targets[i] = **given[i];
    }
    return t;
}

Argb withOpacity(Argb colour, double opacity) {
    const auto alpha = static_cast<Argb>(std::lround(255.0 * opacity));
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

XtermPalette ShellTheme::toXterm() const {
    XtermPalette p;
    p.ansi = {black,       red,       green,       yellow,       blue,       magenta,       cyan,       white,
              brightBlack, brightRed, brightGreen, brightYellow, brightBlue, brightMagenta, brightCyan, brightWhite};
    p.foreground = foreground;
    p.background = background;
    p.cursor = cursor;
    p.selection = withOpacity(selectionBackground, 0.5);
    p.searchHitBackground = withOpacity(yellow, 0.3);
    p.searchHitBackgroundCurrent = withOpacity(yellow, 0.6);
    p.searchHitForeground = foreground;
    return p;
}

const ThemesById &terminalThemes() {
    static const ThemesById themes = {
        {u"clean_dark"_s, ShellTheme{u"Clean Dark"_s, 0xFF0D0D0Fu, 0xFFD5D8DFu, 0xFF61AFEFu, 0xFF2C313Au, 0xFF2A2E37u, 0xFFE06C75u, 0xFF98C379u, 0xFFE5C07Bu, 0xFF61AFEFu, 0xFFC678DDu, 0xFF56B6C2u, 0xFFABB2BFu, 0xFF5C6370u, 0xFFE06C75u, 0xFF98C379u, 0xFFE5C07Bu, 0xFF61AFEFu, 0xFFC678DDu, 0xFF56B6C2u, 0xFFFFFFFFu}},
        {u"dracula"_s, ShellTheme{u"Dracula"_s, 0xFF282A36u, 0xFFF8F8F2u, 0xFFF8F8F2u, 0xFF44475Au, 0xFF21222Cu, 0xFFFF5555u, 0xFF50FA7Bu, 0xFFF1FA8Cu, 0xFFBD93F9u, 0xFFFF79C6u, 0xFF8BE9FDu, 0xFFF8F8F2u, 0xFF6272A4u, 0xFFFF6E6Eu, 0xFF69FF94u, 0xFFFFFFA5u, 0xFFD6ACFFu, 0xFFFF92DFu, 0xFFA4FFFFu, 0xFFFFFFFFu}},
        {u"monokai"_s, ShellTheme{u"Monokai"_s, 0xFF272822u, 0xFFF8F8F2u, 0xFFF8F8F0u, 0xFF49483Eu, 0xFF272822u, 0xFFF92672u, 0xFFA6E22Eu, 0xFFF4BF75u, 0xFF66D9EFu, 0xFFAE81FFu, 0xFFA1EFE4u, 0xFFF8F8F2u, 0xFF75715Eu, 0xFFF92672u, 0xFFA6E22Eu, 0xFFF4BF75u, 0xFF66D9EFu, 0xFFAE81FFu, 0xFFA1EFE4u, 0xFFF9F8F5u}},
        {u"solarized_dark"_s, ShellTheme{u"Solarized Dark"_s, 0xFF002B36u, 0xFF839496u, 0xFF93A1A1u, 0xFF073642u, 0xFF073642u, 0xFFDC322Fu, 0xFF859900u, 0xFFB58900u, 0xFF268BD2u, 0xFFD33682u, 0xFF2AA198u, 0xFFEEE8D5u, 0xFF002B36u, 0xFFCB4B16u, 0xFF586E75u, 0xFF657B83u, 0xFF839496u, 0xFF6C71C4u, 0xFF93A1A1u, 0xFFFDF6E3u}},
        {u"nord"_s, ShellTheme{u"Nord"_s, 0xFF2E3440u, 0xFFD8DEE9u, 0xFFD8DEE9u, 0xFF434C5Eu, 0xFF3B4252u, 0xFFBF616Au, 0xFFA3BE8Cu, 0xFFEBCB8Bu, 0xFF81A1C1u, 0xFFB48EADu, 0xFF88C0D0u, 0xFFE5E9F0u, 0xFF4C566Au, 0xFFBF616Au, 0xFFA3BE8Cu, 0xFFEBCB8Bu, 0xFF81A1C1u, 0xFFB48EADu, 0xFF8FBCBBu, 0xFFECEFF4u}},
        {u"light"_s, ShellTheme{u"Light"_s, 0xFFFAFAFAu, 0xFF383A42u, 0xFF526FFFu, 0xFFBFCEFFu, 0xFF383A42u, 0xFFE45649u, 0xFF50A14Fu, 0xFFC18401u, 0xFF4078F2u, 0xFFA626A4u, 0xFF0184BCu, 0xFFFAFAFAu, 0xFFA0A1A7u, 0xFFE06C75u, 0xFF98C379u, 0xFFE5C07Bu, 0xFF61AFEFu, 0xFFC678DDu, 0xFF56B6C2u, 0xFFFFFFFFu}},    };
    return themes;
}

std::optional<ShellTheme> builtInTheme(const QString &id) {
    for (const auto &[themeId, theme] : terminalThemes()) {
        if (themeId == id) return theme;
    }
    return std::nullopt;
}

}  // namespace qo
