#include "platform/terminal/session_terminal.h"

#include <algorithm>

namespace qo {

SessionTerminal::SessionTerminal(int maxLines, int columns, int rows, QObject *parent)
    : TerminalEmulator(maxLines, columns, std::min(rows, std::max(1, maxLines)), parent) {}

void SessionTerminal::resize(int columns, int rows, int pixelWidth, int pixelHeight) {
    TerminalEmulator::resize(columns, std::min(rows, maxLines()), pixelWidth, pixelHeight);
}

bool SessionTerminal::mouseInput(MouseButton button, MouseButtonState state, CellOffset position) {
    switch (button) {
    case MouseButton::right:
        return false;
    case MouseButton::left:
    case MouseButton::middle:
        return TerminalEmulator::mouseInput(button, state, position);
    case MouseButton::wheelUp:
    case MouseButton::wheelDown: {
        const bool up = button == MouseButton::wheelUp;
        const MouseMode mode = mouseMode();
        if (mode == MouseMode::upDownScroll || mode == MouseMode::upDownScrollDrag ||
            mode == MouseMode::upDownScrollMove) {
            sendInput(mouseReport(mouseReportMode(), up ? 64 : 65, position));
        } else {
            keyInput(up ? TerminalKey::up : TerminalKey::down);
        }
        return true;
    }
    case MouseButton::wheelLeft:
    case MouseButton::wheelRight:
        return true;
    }
    return false;
}

}  // namespace qo
