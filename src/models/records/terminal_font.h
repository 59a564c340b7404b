#pragma once

#include <QString>

namespace qo {

enum class FontPlatform { windows, macos, ios, linuxOs, fuchsia };

// The first family of the platform's list of terminal fonts: "Consolas" on Windows ("Consolas",
// "Cascadia Mono", "Cascadia Code", "Courier New"), "Menlo" on macOS and iOS, "monospace" on Linux
// and Fuchsia.
QString defaultTerminalFontFor(FontPlatform platform);

}  // namespace qo
