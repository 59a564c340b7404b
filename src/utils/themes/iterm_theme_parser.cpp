#include "utils/themes/iterm_theme_parser.h"

#include "utils/text/ecma_regex.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qo {

namespace {

constexpr auto kPatternOptions = QRegularExpression::DotMatchesEverythingOption |
                                 QRegularExpression::MultilineOption;

const QRegularExpression &entryPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("<key>([^<]+)</key>" QO_ECMA_SPACE "*<dict>(.*?)</dict>"), kPatternOptions);
    return pattern;
}

const QRegularExpression &componentPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("<key>(Red|Green|Blue) Component</key>" QO_ECMA_SPACE "*<real>([0-9eE.+\\-]+)</real>"),
        kPatternOptions);
    return pattern;
}

// The component texts the pattern lets through include non-numbers ("." or "1e"); only a complete
// decimal number counts.
std::optional<double> parseNumber(const QString &text) {
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || std::isnan(value)) return std::nullopt;
    return value;
}

quint32 channelByte(double value) {
    // Halves away from zero; the value is never negative after clamping.
    return static_cast<quint32>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

}  // namespace

ItermThemeParseException::ItermThemeParseException(const QString &message)
    : std::runtime_error(("ItermThemeParseException: " + message).toStdString()), m_message(message) {}

QString ItermThemeParseException::text() const { return QStringLiteral("ItermThemeParseException: ") + m_message; }

std::optional<Argb> ItermThemeParser::parseColor(const QString &dictBody) {
    std::optional<double> red, green, blue;
    auto it = componentPattern().globalMatch(dictBody);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const std::optional<double> value = parseNumber(m.captured(2));
        if (!value) continue;
        const QString channel = m.captured(1);
        if (channel == QLatin1String("Red")) red = value;
        else if (channel == QLatin1String("Green")) green = value;
        else blue = value;
    }
    if (!red || !green || !blue) return std::nullopt;
    return 0xFF000000u | (channelByte(*red) << 16) | (channelByte(*green) << 8) | channelByte(*blue);
}

ShellTheme ItermThemeParser::parse(const QString &text, const QString &name) {
    QHash<QString, Argb> colours;
    auto it = entryPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (const std::optional<Argb> colour = parseColor(m.captured(2))) colours.insert(m.captured(1).trimmed(), *colour);
    }
    for (const char *required : {"Foreground Color", "Background Color", "Ansi 0 Color", "Ansi 7 Color"}) {
        if (!colours.contains(QLatin1String(required))) {
            throw ItermThemeParseException(QStringLiteral("Missing required color: ") + QLatin1String(required));
        }
    }
    const auto colour = [&colours](const char *key, Argb fallback) {
        return colours.value(QLatin1String(key), fallback);
    };
    ShellTheme theme;
    theme.name = name;
    theme.background = colours.value(QStringLiteral("Background Color"));
    theme.foreground = colours.value(QStringLiteral("Foreground Color"));
    theme.cursor = colour("Cursor Color", theme.foreground);
    theme.selectionBackground = colour("Selection Color", withOpacity(theme.foreground, 0.3));
    theme.black = colours.value(QStringLiteral("Ansi 0 Color"));
    theme.red = colour("Ansi 1 Color", 0xFFCC0000u);
    theme.green = colour("Ansi 2 Color", 0xFF4E9A06u);
    theme.yellow = colour("Ansi 3 Color", 0xFFC4A000u);
    theme.blue = colour("Ansi 4 Color", 0xFF3465A4u);
    theme.magenta = colour("Ansi 5 Color", 0xFF75507Bu);
    theme.cyan = colour("Ansi 6 Color", 0xFF06989Au);
    theme.white = colours.value(QStringLiteral("Ansi 7 Color"));
    theme.brightBlack = colour("Ansi 8 Color", theme.black);
    theme.brightRed = colour("Ansi 9 Color", 0xFFEF2929u);
    theme.brightGreen = colour("Ansi 10 Color", 0xFF8AE234u);
    theme.brightYellow = colour("Ansi 11 Color", 0xFFFCE94Fu);
    theme.brightBlue = colour("Ansi 12 Color", 0xFF729FCFu);
    theme.brightMagenta = colour("Ansi 13 Color", 0xFFAD7FA8u);
    theme.brightCyan = colour("Ansi 14 Color", 0xFF34E2E2u);
    theme.brightWhite = colour("Ansi 15 Color", theme.white);
    return theme;
}

}  // namespace qo
