#pragma once

#include <QMetaType>

#include <cstdint>

namespace qo {

// A cell colour: the terminal's default, an entry of the 256-colour palette, or a direct RGB value.
// Four bytes, so that a cell stays small.
struct TerminalColor {
    enum class Kind : std::uint8_t { defaultColor, palette, rgb };

    Kind kind = Kind::defaultColor;
    // The palette index for a palette colour, the red part for an RGB colour.
    std::uint8_t index = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    static constexpr TerminalColor fromPalette(std::uint8_t i) { return {Kind::palette, i, 0, 0}; }
    static constexpr TerminalColor fromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::rgb, r, g, b}; }

    constexpr bool isDefault() const { return kind == Kind::defaultColor; }
    constexpr std::uint8_t red() const { return index; }

    friend constexpr bool operator==(const TerminalColor &, const TerminalColor &) = default;
};

// Bits of TerminalCell::attrs.
namespace cellattr {
inline constexpr std::uint16_t kBold = 1u << 0;
inline constexpr std::uint16_t kItalic = 1u << 1;
inline constexpr std::uint16_t kBlink = 1u << 2;
inline constexpr std::uint16_t kInverse = 1u << 3;
inline constexpr std::uint16_t kStrike = 1u << 4;
inline constexpr std::uint16_t kDim = 1u << 5;
// Protected against selective erase (DECSCA).
inline constexpr std::uint16_t kProtected = 1u << 6;
// Two bits: 0 none, 1 single, 2 double, 3 curly.
inline constexpr int kUnderlineShift = 8;
inline constexpr std::uint16_t kUnderlineMask = 3u << kUnderlineShift;
}  // namespace cellattr

// One cell of the screen or of a scroll-back line, as a painter reads it. Sixteen bytes.
//
// A blank cell (never written or erased) has ch 0 and width 1. A double-width character occupies two
// cells: the first has width 2, the second (its right half) has ch 0 and width 0.
struct TerminalCell {
    char32_t ch = 0;
    TerminalColor fg;
    TerminalColor bg;
    std::uint16_t attrs = 0;
    // The width in the low two bits; above them the handle of the combining marks that follow ch
    // (0 for none; TerminalEmulator::cellText gives the whole text).
    std::uint16_t widthAndCluster = 1;

    static constexpr int kClusterShift = 2;
    static constexpr std::uint16_t kMaxCluster = 0xFFFF >> kClusterShift;

    int width() const { return widthAndCluster & 3; }
    void setWidth(int w) { widthAndCluster = static_cast<std::uint16_t>((widthAndCluster & ~3u) | (w & 3)); }
    std::uint16_t cluster() const { return widthAndCluster >> kClusterShift; }
    void setCluster(std::uint16_t handle) {
        widthAndCluster = static_cast<std::uint16_t>((widthAndCluster & 3u) | (handle << kClusterShift));
    }

    bool isBlank() const { return ch == 0 && widthAndCluster == 1; }
    bool isRightHalf() const { return width() == 0; }
    bool bold() const { return attrs & cellattr::kBold; }
    bool italic() const { return attrs & cellattr::kItalic; }
    bool blink() const { return attrs & cellattr::kBlink; }
    bool inverse() const { return attrs & cellattr::kInverse; }
    bool strike() const { return attrs & cellattr::kStrike; }
    bool dim() const { return attrs & cellattr::kDim; }
    int underline() const { return (attrs & cellattr::kUnderlineMask) >> cellattr::kUnderlineShift; }

    friend bool operator==(const TerminalCell &, const TerminalCell &) = default;
};
static_assert(sizeof(TerminalCell) == 16);

// Zero-based cell position on the visible screen: x is the column, y the row.
struct CellOffset {
    int x = 0;
    int y = 0;
    friend bool operator==(const CellOffset &, const CellOffset &) = default;
};

// What the remote program asked the terminal to report of the mouse.
enum class MouseMode {
    off,
    // Presses only (X10 compatibility mode 9).
    clickOnly,
    // Presses, releases and the wheel (1000).
    upDownScroll,
    // As above, plus motion while a button is held (1002).
    upDownScrollDrag,
    // As above, plus any motion (1003).
    upDownScrollMove,
};

// How mouse reports are written.
enum class MouseReportMode { normal, utf8, sgr, urxvt };

enum class MouseButton { left, middle, right, wheelUp, wheelDown, wheelLeft, wheelRight };
enum class MouseButtonState { down, up };

enum class CursorShape { block, underline, bar };

// Keys that are not plain characters. Characters, with or without modifiers, go through charInput.
enum class TerminalKey {
    enter, tab, backspace, escape,
    up, down, left, right,
    insert, del, home, end, pageUp, pageDown,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    keypad0, keypad1, keypad2, keypad3, keypad4, keypad5, keypad6, keypad7, keypad8, keypad9,
    keypadMultiply, keypadAdd, keypadComma, keypadSubtract, keypadDecimal, keypadDivide, keypadEnter,
    keypadEqual,
};

struct KeyModifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
    friend bool operator==(const KeyModifiers &, const KeyModifiers &) = default;
};

// What changed in one update, so that a view repaints only that. Rows are visible-screen rows.
struct TerminalDamage {
    // The range of rows whose cells changed (inclusive); -1 when no cell changed.
    int firstRow = -1;
    int lastRow = -1;
    // Lines that scrolled off the top of the screen into the scroll-back during the update.
    int scrolledLines = 0;
    // The rows whose cells were written (not only moved up by those scrolls), in the rows' places
    // after the update; -1 when none. Without scrolling the same as firstRow and lastRow. A view that
    // moves its painted rows up by scrolledLines needs to repaint only these.
    int firstWrittenRow = -1;
    int lastWrittenRow = -1;
    // The cursor moved or changed its look.
    bool cursor = false;
    // Everything must be repainted (resize, switch of screen buffer, reset, scroll-back cleared).
    bool full = false;

    bool rowChanged(int row) const { return full || (firstRow >= 0 && row >= firstRow && row <= lastRow); }
};

struct CursorState {
    int row = 0;
    int column = 0;
    bool visible = true;
    bool blinking = true;
    CursorShape shape = CursorShape::block;
    friend bool operator==(const CursorState &, const CursorState &) = default;
};

}  // namespace qo

Q_DECLARE_METATYPE(qo::TerminalDamage)
