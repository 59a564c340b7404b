#pragma once

// Reads an iTerm2 colour scheme (".itermcolors", an XML property list whose top-level dictionary maps
// colour names to dictionaries of colour components) into a ShellTheme. Only the colour entries are
// looked at, with two text patterns rather than an XML parser, so a scheme with odd extras still
// imports. Colours the file lacks get fixed defaults; "Foreground Color", "Background Color",
// "Ansi 0 Color" and "Ansi 7 Color" are required. Every colour read is opaque sRGB.
//
//   const ShellTheme theme = ItermThemeParser::parse(text, QStringLiteral("Solarized"));
//
// Pure: it keeps no state and touches no file.

#include "models/records/shell_theme.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace qo {

// A scheme that lacks a required colour. what() and text() read "ItermThemeParseException: " and
// the message.
class ItermThemeParseException : public std::runtime_error {
public:
    explicit ItermThemeParseException(const QString &message);
    const QString &message() const { return m_message; }
    QString text() const;

private:
    QString m_message;
};

class ItermThemeParser {
public:
    // The theme of the scheme's text, named `name`; throws ItermThemeParseException with
    // "Missing required color: <name>" for the first required colour missing.
    static ShellTheme parse(const QString &text, const QString &name);

    // The opaque colour of one colour dictionary's body, or none when red, green or blue is
    // missing.
    static std::optional<Argb> parseColor(const QString &dictBody);
};

}  // namespace qo
