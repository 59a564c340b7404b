#include "models/records/terminal_font.h"

namespace qo {

QString defaultTerminalFontFor(FontPlatform platform) {
    switch (platform) {
    case FontPlatform::windows:
        return QStringLiteral("Consolas");
    case FontPlatform::macos:
    case FontPlatform::ios:
        return QStringLiteral("Menlo");
    case FontPlatform::linuxOs:
    case FontPlatform::fuchsia:
        break;
    }
    return QStringLiteral("monospace");
}

}  // namespace qo
