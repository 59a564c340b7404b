#pragma once

// A readable, complete picture of a terminal's state, so that two terminals fed the same stream in
// different ways can be compared line by line.

#include "platform/terminal/terminal_emulator.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace qo::test {

inline QString colorText(const TerminalColor &c) {
    switch (c.kind) {
    case TerminalColor::Kind::defaultColor: return QStringLiteral("d");
    case TerminalColor::Kind::palette: return QStringLiteral("p%1").arg(c.index);
    case TerminalColor::Kind::rgb: return QStringLiteral("#%1.%2.%3").arg(c.red()).arg(c.green).arg(c.blue);
    }
    return {};
}

// One line: its wrap flag and every cell with its look; runs of identical blank cells are folded.
inline QString lineSnapshot(const TerminalEmulator &t, int index) {
    std::vector<TerminalCell> cells;
    t.readLine(index, cells);
    // Trailing default blanks are not kept in the scroll-back: compare without them.
    while (!cells.empty() && cells.back() == TerminalCell{}) cells.pop_back();
    QString out = t.isLineWrapped(index) ? QStringLiteral("~") : QStringLiteral("|");
    for (const TerminalCell &c : cells) {
        out += QStringLiteral("[%1 w%2 %3/%4 a%5]")
                   .arg(c.ch == 0 ? QStringLiteral("_") : t.cellText(c))
                   .arg(c.width())
                   .arg(colorText(c.fg), colorText(c.bg))
                   .arg(c.attrs);
    }
    return out;
}

inline QStringList snapshot(const TerminalEmulator &t) {
    QStringList lines;
    const CursorState cur = t.cursor();
    lines << QStringLiteral("size %1x%2 alt %3 title '%4' cursor %5,%6 vis %7 mouse %8/%9 rev %10")
                 .arg(t.columns())
                 .arg(t.rows())
                 .arg(t.isUsingAltBuffer())
                 .arg(t.title())
                 .arg(cur.row)
                 .arg(cur.column)
                 .arg(cur.visible)
                 .arg(static_cast<int>(t.mouseMode()))
                 .arg(static_cast<int>(t.mouseReportMode()))
                 .arg(t.reverseVideo());
    for (int i = 0; i < t.lineCount(); ++i) lines << lineSnapshot(t, i);
    return lines;
}

// The text rows of the visible screen without trailing blanks.
inline QStringList screenText(const TerminalEmulator &t) {
    QStringList rows;
    for (int r = 0; r < t.rows(); ++r) rows << t.lineText(t.scrollbackLineCount() + r);
    return rows;
}

}  // namespace qo::test
