#pragma once

#include "platform/terminal/terminal_emulator.h"

namespace qo {

// The terminal of one live session. Its scroll-back limit (the lines it keeps, rows included) is
// chosen by its creator; it never shows more rows than that.
class SessionTerminal : public TerminalEmulator {
    Q_OBJECT
public:
    explicit SessionTerminal(int maxLines, int columns = 80, int rows = 24, QObject *parent = nullptr);

    // As the base terminal, with the height clamped to the scroll-back limit.
    void resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0) override;

    // The right button is never taken (the view shows its menu); the wheel is reported to a remote
    // program that tracks presses and releases, and otherwise turned into Up and Down keys; other
    // buttons go to the base terminal. True when the event was consumed.
    bool mouseInput(MouseButton button, MouseButtonState state, CellOffset position) override;
};

}  // namespace qo
