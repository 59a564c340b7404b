#pragma once

// Selections of the terminal view and the text they copy, without widgets.
//
// A selection runs between two cells of the terminal's buffer (line 0 is the oldest scroll-back line),
// either across whole lines (line mode) or as a rectangle (block mode). correctedSelectionText() joins
// soft-wrapped lines back into one, leaves out never-written cells at line ends and writes a wide
// character once; pasteLineCount() tells a paste of one command from a paste of several lines.

#include "platform/terminal/terminal_types.h"

#include <QString>

#include <optional>
#include <vector>

namespace qo {

class TerminalEmulator;

// A cell in the buffer: column and buffer line.
struct BufferCell {
    int column = 0;
    int line = 0;
    friend bool operator==(const BufferCell &, const BufferCell &) = default;
    friend auto operator<=>(const BufferCell &a, const BufferCell &b) {
        if (a.line != b.line) return a.line <=> b.line;
        return a.column <=> b.column;
    }
};

// One line's part of a selection; no column means the line's start or end.
struct SelectionSegment {
    int line = 0;
    std::optional<int> startColumn;
    std::optional<int> endColumn;
    friend bool operator==(const SelectionSegment &, const SelectionSegment &) = default;
};

struct TerminalSelection {
    // Where the selection started and where it ends now; the end may lie before the start.
    BufferCell base;
    BufferCell extent;
    bool block = false;

    // Start before end; a block is given by its top-left and bottom-right corners (end exclusive).
    TerminalSelection normalized() const;
    // The segments, one per line, top to bottom (end columns exclusive).
    std::vector<SelectionSegment> segments() const;
    // Whether the cell lies inside the selection.
    bool contains(int column, int line) const;

    friend bool operator==(const TerminalSelection &, const TerminalSelection &) = default;
};

// The text of cells [start, end) of a line: never-written cells at the end left out, blank cells inside
// as spaces, a wide character once, combining marks kept.
QString selectionLineText(const TerminalEmulator &terminal, const std::vector<TerminalCell> &cells,
                          std::optional<int> startColumn, std::optional<int> endColumn);

// The text a copy of the selection gives: real lines joined by LF, soft-wrapped ones without, no
// trailing LF. Lines outside the buffer are skipped.
QString correctedSelectionText(const TerminalEmulator &terminal, const TerminalSelection &selection);

// How many lines a paste has: CR LF and lone CR count as LF, one trailing line break does not count.
int pasteLineCount(const QString &text);

}  // namespace qo
