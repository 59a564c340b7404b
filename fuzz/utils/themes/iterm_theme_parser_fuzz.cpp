// An iTerm colour scheme is outside input. Any text either parses into a theme whose colours read
// from the file are opaque, or fails with the scheme error; nothing else may escape.
#include "utils/themes/iterm_theme_parser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const qo::ShellTheme theme = qo::ItermThemeParser::parse(text, QStringLiteral("fuzz"));
        for (const qo::Argb colour : {theme.background, theme.foreground, theme.cursor, theme.black, theme.white}) {
            if ((colour >> 24) != 0xFF) std::abort();
        }
    } catch (const qo::ItermThemeParseException &) {
    }
    return 0;
}
