#include "widgets/terminal/terminal_selection.h"

#include "platform/terminal/terminal_emulator.h"

#include <algorithm>

namespace qo {

TerminalSelection TerminalSelection::normalized() const {
    if (!block) {
        if (extent < base) return {extent, base, false};
        return *this;
    }
    return {{std::min(base.column, extent.column), std::min(base.line, extent.line)},
            {std::max(base.column, extent.column), std::max(base.line, extent.line)},
            true};
}

std::vector<SelectionSegment> TerminalSelection::segments() const {
    const TerminalSelection n = normalized();
    std::vector<SelectionSegment> out;
    out.reserve(static_cast<std::size_t>(n.extent.line - n.base.line + 1));
    for (int line = n.base.line; line <= n.extent.line; ++line) {
        SelectionSegment s{line, std::nullopt, std::nullopt};
        if (n.block) {
            s.startColumn = n.base.column;
            s.endColumn = n.extent.column;
        } else {
            if (line == n.base.line) s.startColumn = n.base.column;
            if (line == n.extent.line) s.endColumn = n.extent.column;
        }
        out.push_back(s);
    }
    return out;
}

bool TerminalSelection::contains(int column, int line) const {
    const TerminalSelection n = normalized();
    if (line < n.base.line || line > n.extent.line) return false;
    if (n.block) return column >= n.base.column && column < n.extent.column;
    if (line == n.base.line && column < n.base.column) return false;
    if (line == n.extent.line && column >= n.extent.column) return false;
    return true;
}

QString selectionLineText(const TerminalEmulator &terminal, const std::vector<TerminalCell> &cells,
                          std::optional<int> startColumn, std::optional<int> endColumn) {
    const int length = static_cast<int>(cells.size());
    const int start = std::max(startColumn.value_or(0), 0);
    const int end = (!endColumn || *endColumn > length) ? length : *endColumn;
    if (start >= end) return {};
    // Cells never written (or erased) at the end do not count; the right half of a wide character
    // belongs to the character before it.
    int effectiveEnd = start;
    for (int i = end - 1; i >= start; --i) {
        if (cells[i].ch != 0) {
            effectiveEnd = i + 1;
            break;
        }
    }
    QString text;
    for (int i = start; i < effectiveEnd; ++i) {
        const TerminalCell &cell = cells[i];
        if (cell.ch != 0) {
            text += terminal.cellText(cell);
            if (cell.width() == 2) ++i;
        } else if (!cell.isRightHalf()) {
            text += QLatin1Char(' ');
        }
    }
    return text;
}

QString correctedSelectionText(const TerminalEmulator &terminal, const TerminalSelection &selection) {
    const TerminalSelection n = selection.normalized();
    const int lineCount = terminal.lineCount();
    QString text;
    std::vector<TerminalCell> cells;
    for (const SelectionSegment &s : n.segments()) {
        if (s.line < 0 || s.line >= lineCount) continue;
        // A block has no soft wraps: each of its rows is a line of its own.
        if (s.line != n.base.line && s.line != 0 && (n.block || !terminal.isLineWrapped(s.line))) {
            text += QLatin1Char('\n');
        }
        terminal.readLine(s.line, cells);
        text += selectionLineText(terminal, cells, s.startColumn, s.endColumn);
    }
    return text;
}

int pasteLineCount(const QString &text) {
    if (text.isEmpty()) return 0;
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (t.endsWith(QLatin1Char('\n'))) t.chop(1);
    if (t.isEmpty()) return 1;
    return 1 + static_cast<int>(t.count(QLatin1Char('\n')));
}

}  // namespace qo
