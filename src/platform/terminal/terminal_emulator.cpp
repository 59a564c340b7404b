#include "platform/terminal/terminal_emulator.h"

#include "platform/terminal/output_scanner.h"
#include "platform/terminal/scrollback_buffer.h"

#include <vterm.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

namespace qo {

namespace {

// Printable runs shorter than this go through libvterm: placing cells directly pays off only for
// longer runs.
constexpr std::size_t kMinDirectRun = 12;
constexpr std::size_t kMinDirectCells = 8;
// How many scroll-back lines a change of width takes back to wrap a line that began there again.
constexpr std::size_t kMaxRewrapTakenBack = 2000;

struct Row {
    std::vector<TerminalCell> cells;
    // This row continues the one above it (the text overflowed into it).
    bool wrapped = false;
    // No cell at or after this column differs from a default blank. A bound, not exact: writes only
    // raise it, and only a row cleared to default blanks lowers it. Rows made elsewhere (a resize)
    // start unbounded. Scrolling a short line away then stores and clears only its start.
    int used = std::numeric_limits<int>::max();

    int usedCells() const { return std::min(used, static_cast<int>(cells.size())); }
    void touch(int endColumn) { used = std::max(used, endColumn); }
};

// The rows of one screen buffer. Scrolling the whole screen moves the index of the top row instead
// of the rows.
class Grid {
public:
    Grid() = default;
    Grid(int rows, int cols) {
        m_rows.reserve(rows);
        for (int r = 0; r < rows; ++r) m_rows.push_back(std::make_unique<Row>(Row{std::vector<TerminalCell>(cols), false, 0}));
    }

    int size() const { return static_cast<int>(m_rows.size()); }
    Row &operator[](int r) { return *m_rows[index(r)]; }
    const Row &operator[](int r) const { return *m_rows[index(r)]; }

    // Moves rows [first, last) up by n (down for a negative n); the rows that fall off one end come
    // back at the other.
    void rotate(int first, int last, int n) {
        const int count = last - first;
        n %= count;
        if (n < 0) n += count;
        if (n == 0) return;
        if (first == 0 && last == size()) {
            m_top = (m_top + n) % count;
            return;
        }
        auto &rows = linear();
        std::rotate(rows.begin() + first, rows.begin() + first + n, rows.begin() + last);
    }

    // The rows in screen order, for changes of their number.
    std::vector<std::unique_ptr<Row>> &linear() {
        std::rotate(m_rows.begin(), m_rows.begin() + m_top, m_rows.end());
        m_top = 0;
        return m_rows;
    }

private:
    int index(int r) const {
        const int i = m_top + r;
        return i >= size() ? i - size() : i;
    }

    std::vector<std::unique_ptr<Row>> m_rows;
    int m_top = 0;
};

void fillCells(TerminalCell *out, std::size_t count, const TerminalCell &value) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&value));
    for (std::size_t i = 0; i < count; ++i) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
#else
    std::fill(out, out + count, value);
#endif
}

TerminalColor toColor(const VTermColor &c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return TerminalColor::fromPalette(c.indexed.idx);
    return TerminalColor::fromRgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

void setBit(std::uint16_t &attrs, std::uint16_t bit, bool on) {
    attrs = on ? (attrs | bit) : (attrs & ~bit);
}

bool rowIsBlank(const Row &row) {
    return std::all_of(row.cells.begin(), row.cells.end(), [](const TerminalCell &c) { return c.isBlank(); });
}

VTermModifier toVTermModifier(KeyModifiers m) {
    int mod = VTERM_MOD_NONE;
    if (m.shift) mod |= VTERM_MOD_SHIFT;
    if (m.alt) mod |= VTERM_MOD_ALT;
    if (m.ctrl) mod |= VTERM_MOD_CTRL;
    return static_cast<VTermModifier>(mod);
}

VTermKey toVTermKey(TerminalKey key) {
    switch (key) {
    case TerminalKey::enter: return VTERM_KEY_ENTER;
    case TerminalKey::tab: return VTERM_KEY_TAB;
    case TerminalKey::backspace: return VTERM_KEY_BACKSPACE;
    case TerminalKey::escape: return VTERM_KEY_ESCAPE;
    case TerminalKey::up: return VTERM_KEY_UP;
    case TerminalKey::down: return VTERM_KEY_DOWN;
    case TerminalKey::left: return VTERM_KEY_LEFT;
    case TerminalKey::right: return VTERM_KEY_RIGHT;
    case TerminalKey::insert: return VTERM_KEY_INS;
    case TerminalKey::del: return VTERM_KEY_DEL;
    case TerminalKey::home: return VTERM_KEY_HOME;
    case TerminalKey::end: return VTERM_KEY_END;
    case TerminalKey::pageUp: return VTERM_KEY_PAGEUP;
    case TerminalKey::pageDown: return VTERM_KEY_PAGEDOWN;
    case TerminalKey::keypadMultiply: return VTERM_KEY_KP_MULT;
    case TerminalKey::keypadAdd: return VTERM_KEY_KP_PLUS;
    case TerminalKey::keypadComma: return VTERM_KEY_KP_COMMA;
    case TerminalKey::keypadSubtract: return VTERM_KEY_KP_MINUS;
    case TerminalKey::keypadDecimal: return VTERM_KEY_KP_PERIOD;
    case TerminalKey::keypadDivide: return VTERM_KEY_KP_DIVIDE;
    case TerminalKey::keypadEnter: return VTERM_KEY_KP_ENTER;
    case TerminalKey::keypadEqual: return VTERM_KEY_KP_EQUAL;
    default: break;
    }
    if (key >= TerminalKey::f1 && key <= TerminalKey::f12) {
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION(static_cast<int>(key) - static_cast<int>(TerminalKey::f1) + 1));
    }
    return static_cast<VTermKey>(VTERM_KEY_KP_0 + (static_cast<int>(key) - static_cast<int>(TerminalKey::keypad0)));
}

}  // namespace

struct TerminalEmulator::Impl final : TerminalOutputScanner::Sink {
    explicit Impl(int maxLinesIn, int cols, int rowsIn);
    ~Impl() override;
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    static Impl *from(void *user);
    static const VTermStateCallbacks kStateCallbacks;

    // Scanner sink.
    void forward(const char *data, std::size_t len, bool endsInText) override;
    void printableRun(const char *data, std::size_t len) override;
    void osc(std::string_view payload) override;
    void special(TerminalOutputScanner::Special kind, bool dimOn, const char *data, std::size_t len) override;

    // libvterm state callbacks.
    int putGlyph(VTermGlyphInfo *info, VTermPos pos);
    int moveCursor(VTermPos pos, int visible);
    int scrollRect(VTermRect rect, int downward, int rightward);
    int moveRect(VTermRect dest, VTermRect src);
    int erase(VTermRect rect, int selective);
    int initPen();
    int setPenAttr(VTermAttr attr, VTermValue *val);
    int setTermProp(VTermProp prop, VTermValue *val);
    int resizeScreen(int newRows, int newCols, VTermPos *delta);

    bool clampRect(VTermRect &rect) const;
    TerminalCell erasedCell() const;
    void fixWideBefore(Row &row, int col);
    void fixWideAfter(Row &row, int lastCol);
    void writeAsciiCells(int row, int col, const char *p, std::size_t count);
    void forwardCursorForward(std::size_t columns);
    void resetMargins();
    void forwardCursorTo(VTermPos pos);
    std::size_t absorbLeadingMarks(const char *data, std::size_t len);
    bool isCombining(char32_t cp);
    void pushToScrollback(const Row &row);
    void resizeGrid(Grid &grid, bool active, bool primary, int newRows, int newCols, VTermPos *delta);
    // The primary screen at another width: its lines (and those of the scroll-back that a taller
    // screen takes back) wrapped again, the cursor kept on its character.
    void rewrapPrimary(int newRows, int newCols, VTermPos *delta);
    void markRows(int first, int lastRow) {
        if (dirtyFirst < 0 || first < dirtyFirst) dirtyFirst = first;
        if (lastRow > dirtyLast) dirtyLast = lastRow;
        markWritten(first, lastRow);
    }
    void markWritten(int first, int lastRow) {
        if (writtenFirst < 0 || first < writtenFirst) writtenFirst = first;
        if (lastRow > writtenLast) writtenLast = lastRow;
    }
    // The whole screen moved up by n rows: the rows written so far move with it.
    void shiftWritten(int n) {
        if (writtenFirst < 0) return;
        writtenLast -= n;
        writtenFirst = std::max(0, writtenFirst - n);
        if (writtenLast < 0) writtenFirst = writtenLast = -1;
    }
    void markRow(int row) { markRows(row, row); }
    void markAll() { fullDirty = true; }
    void syncCursor();
    Grid &active() { return altActive ? alt : primary; }
    const Grid &active() const { return altActive ? alt : primary; }
    void flushOutputTo(TerminalEmulator *q);
    void deliver(TerminalEmulator *q);

    VTerm *vt = nullptr;
    VTermState *state = nullptr;
    TerminalOutputScanner scanner;
    int maxLines = 0;
    int rows = 0;
    int cols = 0;
    Grid primary;
    Grid alt;
    bool altActive = false;
    ScrollbackBuffer scrollback;
    ClusterTable clusters;

    struct Pen {
        std::uint16_t attrs = 0;
        TerminalColor fg;
        TerminalColor bg;
    } pen;

    CursorState cursorState;
    bool reverse = false;
    QString titleText;

    // The last glyph placed, to tell a soft wrap from a move of the cursor.
    struct LastGlyph {
        bool valid = false;
        int row = 0;
        int col = 0;
        int width = 1;
    } last;
    // Width libvterm reported for the last glyph it printed (REP repeats that glyph).
    int lastGlyphWidth = 0;
    // The last bytes handed to libvterm ended in a printable character.
    bool afterText = false;

    // Pending notifications.
    int dirtyFirst = -1;
    int dirtyLast = -1;
    // Rows written, in their places after the scrolls so far (see TerminalDamage).
    int writtenFirst = -1;
    int writtenLast = -1;
    int scrolled = 0;
    bool cursorDirty = false;
    bool fullDirty = false;
    bool titleDirty = false;
    int bells = 0;
    std::vector<std::pair<QString, QStringList>> oscEvents;
    QByteArray output;

    // A one-row terminal that answers whether libvterm combines a code point with the glyph before it.
    struct CombiningProbe {
        VTerm *vt = nullptr;
        char32_t seen = 0;
        std::unordered_map<char32_t, bool> answers;
    } probe;
};

TerminalEmulator::Impl *TerminalEmulator::Impl::from(void *user) { return static_cast<Impl *>(user); }

const VTermStateCallbacks TerminalEmulator::Impl::kStateCallbacks = {
    [](VTermGlyphInfo *info, VTermPos pos, void *user) { return from(user)->putGlyph(info, pos); },
    [](VTermPos pos, VTermPos, int visible, void *user) { return from(user)->moveCursor(pos, visible); },
    [](VTermRect rect, int down, int right, void *user) { return from(user)->scrollRect(rect, down, right); },
    [](VTermRect dest, VTermRect src, void *user) { return from(user)->moveRect(dest, src); },
    [](VTermRect rect, int selective, void *user) { return from(user)->erase(rect, selective); },
    [](void *user) { return from(user)->initPen(); },
    [](VTermAttr attr, VTermValue *val, void *user) { return from(user)->setPenAttr(attr, val); },
    [](VTermProp prop, VTermValue *val, void *user) { return from(user)->setTermProp(prop, val); },
    [](void *user) {
        ++from(user)->bells;
        return 1;
    },
    [](int rows, int cols, VTermPos *delta, void *user) { return from(user)->resizeScreen(rows, cols, delta); },
    [](int, const VTermLineInfo *, const VTermLineInfo *, void *) { return 1; },
};

TerminalEmulator::Impl::Impl(int maxLinesIn, int colsIn, int rowsIn)
    : maxLines(std::max(1, maxLinesIn)),
      rows(std::clamp(rowsIn, 1, kMaxRows)),
      cols(std::clamp(colsIn, 1, kMaxColumns)) {
    primary = Grid(rows, cols);
    alt = Grid(rows, cols);
    scrollback.setCapacity(static_cast<std::size_t>(std::max(0, maxLines - rows)));
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(
        vt, [](const char *s, size_t len, void *user) { from(user)->output.append(s, static_cast<qsizetype>(len)); },
        this);
    state = vterm_obtain_state(vt);
    vterm_state_set_callbacks(state, &kStateCallbacks, this);
    vterm_state_reset(state, 1);
    dirtyFirst = dirtyLast = -1;
    writtenFirst = writtenLast = -1;
    fullDirty = false;
}

TerminalEmulator::Impl::~Impl() {
    vterm_free(vt);
    if (probe.vt) vterm_free(probe.vt);
}

void TerminalEmulator::Impl::forward(const char *data, std::size_t len, bool endsInText) {
    if (afterText && len > 0 && static_cast<unsigned char>(data[0]) >= 0xC0) {
        const std::size_t absorbed = absorbLeadingMarks(data, len);
        data += absorbed;
        len -= absorbed;
    }
    if (len > 0) {
        vterm_input_write(vt, data, len);
        afterText = endsInText;
    }
}

bool TerminalEmulator::Impl::isCombining(char32_t cp) {
    if (auto it = probe.answers.find(cp); it != probe.answers.end()) return it->second;
    if (!probe.vt) {
        probe.vt = vterm_new(1, 8);
        vterm_set_utf8(probe.vt, 1);
        static const VTermStateCallbacks callbacks = [] {
            VTermStateCallbacks c{};
            c.putglyph = [](VTermGlyphInfo *info, VTermPos, void *user) {
                auto *self = static_cast<CombiningProbe *>(user);
                if (info->chars[0] == U'a' && info->chars[1] != 0) self->seen = info->chars[1];
                return 1;
            };
            c.erase = [](VTermRect, int, void *) { return 1; };
            c.moverect = [](VTermRect, VTermRect, void *) { return 1; };
            c.scrollrect = [](VTermRect, int, int, void *) { return 1; };
            return c;
        }();
        vterm_state_set_callbacks(vterm_obtain_state(probe.vt), &callbacks, &probe);
    }
    vterm_state_reset(vterm_obtain_state(probe.vt), 1);
    probe.seen = 0;
    const QByteArray text = QByteArray("a") + QString::fromUcs4(&cp, 1).toUtf8();
    vterm_input_write(probe.vt, text.constData(), static_cast<std::size_t>(text.size()));
    const bool combining = probe.seen == cp;
    probe.answers.emplace(cp, combining);
    return combining;
}

// libvterm joins a combining mark that starts a write to the glyph before it only when the cursor
// stands right after that glyph. After a glyph that reached the end of its row the cursor still stands
// on it, and libvterm would put the mark alone on the next row (within one write it joins them).
// Marks at the start of a write that directly follow text, with the cursor on the last glyph, are
// therefore joined to that glyph here. Returns the bytes taken.
std::size_t TerminalEmulator::Impl::absorbLeadingMarks(const char *data, std::size_t len) {
    // A glyph without width leaves the cursor on it too, and there libvterm does join the mark.
    if (!last.valid || lastGlyphWidth <= 0 || cursorState.row != last.row || cursorState.column != last.col) return 0;
    Row &lastRow = active()[last.row];
    TerminalCell &cell = lastRow.cells[last.col];
    if (cell.ch == 0) return 0;
    lastRow.touch(last.col + 1);
    std::size_t taken = 0;
    while (taken < len) {
        const auto *p = reinterpret_cast<const unsigned char *>(data + taken);
        const std::size_t n = p[0] < 0x80 ? 1 : p[0] < 0xE0 ? 2 : p[0] < 0xF0 ? 3 : 4;
        if (p[0] < 0xC0 || taken + n > len) break;
        char32_t cp = p[0] & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (p[k] & 0x3F);
        if (!isCombining(cp)) break;
        std::u32string marks(clusters.marks(cell.cluster()));
        // libvterm keeps a character and at most five marks in a cell.
        if (marks.size() + 1 < VTERM_MAX_CHARS_PER_CELL) {
            marks.push_back(cp);
            cell.setCluster(clusters.intern(marks));
        }
        taken += n;
    }
    if (taken > 0) markRow(last.row);
    return taken;
}

bool TerminalEmulator::Impl::clampRect(VTermRect &r) const {
    r.start_row = std::max(r.start_row, 0);
    r.start_col = std::max(r.start_col, 0);
    r.end_row = std::min(r.end_row, rows);
    r.end_col = std::min(r.end_col, cols);
    return r.start_row < r.end_row && r.start_col < r.end_col;
}

TerminalCell TerminalEmulator::Impl::erasedCell() const {
    TerminalCell c;
    // Erased cells keep the colours of the pen, as in libvterm's own screen.
    c.fg = pen.fg;
    c.bg = pen.bg;
    return c;
}

// Writing at `col` splits a wide character whose right half is there: blank its left half.
void TerminalEmulator::Impl::fixWideBefore(Row &row, int col) {
    if (col > 0 && col < cols && row.cells[col].width() == 0) {
        TerminalCell &left = row.cells[col - 1];
        left.ch = 0;
        left.widthAndCluster = 1;
    }
}

// Writing up to `lastCol` splits a wide character whose left half is there: blank its right half.
void TerminalEmulator::Impl::fixWideAfter(Row &row, int lastCol) {
    if (lastCol >= 0 && lastCol + 1 < cols && row.cells[lastCol].width() == 2) {
        TerminalCell &right = row.cells[lastCol + 1];
        right.ch = 0;
        right.widthAndCluster = 1;
    }
}

int TerminalEmulator::Impl::putGlyph(VTermGlyphInfo *info, VTermPos pos) {
    lastGlyphWidth = info->width;
    if (pos.row < 0 || pos.row >= rows || pos.col < 0 || pos.col >= cols) {
        last.valid = false;
        return 1;
    }
    int width = std::clamp(info->width, 1, 2);
    if (pos.col + width > cols) width = 1;
    Row &row = active()[pos.row];

    const bool reemit = last.valid && last.row == pos.row && last.col == pos.col;
    if (pos.col == 0 && !reemit) {
        // Placed at the start of a row right after a glyph on the row above, with no cursor move in
        // between: the text wrapped.
        row.wrapped = last.valid && last.row == pos.row - 1;
    }

    fixWideBefore(row, pos.col);
    fixWideAfter(row, pos.col + width - 1);
    row.touch(pos.col + width);
    TerminalCell &cell = row.cells[pos.col];
    cell.ch = info->chars[0];
    cell.widthAndCluster = static_cast<std::uint16_t>(width);
    if (info->chars[1] != 0) {
        std::u32string marks;
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i] != 0; ++i) marks.push_back(info->chars[i]);
        cell.setCluster(clusters.intern(marks));
    }
    cell.attrs = pen.attrs;
    if (info->protected_cell) cell.attrs |= cellattr::kProtected;
    cell.fg = pen.fg;
    cell.bg = pen.bg;
    if (width == 2) {
        TerminalCell &right = row.cells[pos.col + 1];
        right = cell;
        right.ch = 0;
        right.widthAndCluster = 0;
    }
    last = {true, pos.row, pos.col, width};
    markRow(pos.row);
    return 1;
}

int TerminalEmulator::Impl::moveCursor(VTermPos pos, int visible) {
    if (last.valid) {
        // After a glyph the cursor stands right of it, or still on it when the glyph reached the end
        // of the row (which is half as wide on a double-width line) or took no width.
        if (pos.row != last.row || (pos.col != last.col && pos.col != last.col + last.width)) last.valid = false;
    }
    cursorState.row = std::clamp(pos.row, 0, rows - 1);
    cursorState.column = std::clamp(pos.col, 0, cols - 1);
    cursorState.visible = visible != 0;
    cursorDirty = true;
    return 1;
}

void TerminalEmulator::Impl::syncCursor() {
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    const int row = std::clamp(pos.row, 0, rows - 1);
    const int col = std::clamp(pos.col, 0, cols - 1);
    if (row != cursorState.row || col != cursorState.column) {
        cursorState.row = row;
        cursorState.column = col;
        cursorDirty = true;
    }
}

void TerminalEmulator::Impl::pushToScrollback(const Row &row) {
    scrollback.push(row.cells.data(), row.usedCells(), row.wrapped, clusters);
}

int TerminalEmulator::Impl::scrollRect(VTermRect rect, int downward, int rightward) {
    if (!clampRect(rect)) return 1;
    Grid &grid = active();
    const int height = rect.end_row - rect.start_row;
    const int width = rect.end_col - rect.start_col;
    const bool fullWidth = rect.start_col == 0 && rect.end_col == cols;
    if (downward != 0) {
        const int n = std::min(std::abs(downward), height);
        if (fullWidth) {
            const TerminalCell blank = erasedCell();
            const bool defaultBlank = blank == TerminalCell{};
            const auto clearRow = [&](int r) {
                Row &row = grid[r];
                // Past `used` the cells are default blanks already.
                if (defaultBlank) {
                    fillCells(row.cells.data(), static_cast<std::size_t>(row.usedCells()), blank);
                    row.used = 0;
                } else {
                    fillCells(row.cells.data(), row.cells.size(), blank);
                    row.touch(cols);
                }
                row.wrapped = false;
            };
            if (downward > 0) {
                bool wholeScreen = false;
                if (!altActive && rect.start_row == 0) {
                    for (int i = 0; i < n; ++i) pushToScrollback(grid[i]);
                    if (rect.end_row == rows) {
                        scrolled += n;
                        wholeScreen = true;
                    }
                }
                grid.rotate(rect.start_row, rect.end_row, n);
                for (int r = rect.end_row - n; r < rect.end_row; ++r) clearRow(r);
                if (wholeScreen) {
                    // Every row changed place; only the new ones at the bottom were written.
                    dirtyFirst = 0;
                    dirtyLast = rows - 1;
                    shiftWritten(n);
                    markWritten(rows - n, rows - 1);
                    if (last.valid) {
                        last.row -= n;
                        if (last.row < 0) last.valid = false;
                    }
                    return 1;
                }
            } else {
                grid.rotate(rect.start_row, rect.end_row, -n);
                for (int r = rect.start_row; r < rect.start_row + n; ++r) clearRow(r);
            }
        } else {
            // A region narrower than the screen: move the cells, rows keep their flags.
            const auto copyRow = [&](int to, int from) {
                std::copy(grid[from].cells.begin() + rect.start_col, grid[from].cells.begin() + rect.end_col,
                          grid[to].cells.begin() + rect.start_col);
                grid[to].touch(rect.end_col);
            };
            const auto clearRow = [&](int r) {
                std::fill(grid[r].cells.begin() + rect.start_col, grid[r].cells.begin() + rect.end_col, erasedCell());
                grid[r].touch(rect.end_col);
            };
            for (int r = rect.start_row; r < rect.end_row; ++r) {
                fixWideBefore(grid[r], rect.start_col);
                fixWideAfter(grid[r], rect.end_col - 1);
            }
            if (downward > 0) {
                for (int r = rect.start_row; r < rect.end_row - n; ++r) copyRow(r, r + n);
                for (int r = rect.end_row - n; r < rect.end_row; ++r) clearRow(r);
            } else {
                for (int r = rect.end_row - 1; r >= rect.start_row + n; --r) copyRow(r, r - n);
                for (int r = rect.start_row; r < rect.start_row + n; ++r) clearRow(r);
            }
        }
        if (last.valid && last.row >= rect.start_row && last.row < rect.end_row) {
            last.row -= downward;
            if (last.row < rect.start_row || last.row >= rect.end_row) last.valid = false;
        }
    } else if (rightward != 0) {
        const int n = std::min(std::abs(rightward), width);
        for (int r = rect.start_row; r < rect.end_row; ++r) {
            Row &row = grid[r];
            fixWideBefore(row, rect.start_col);
            fixWideAfter(row, rect.end_col - 1);
            row.touch(rect.end_col);
            auto first = row.cells.begin() + rect.start_col;
            auto last_ = row.cells.begin() + rect.end_col;
            if (rightward > 0) {
                std::rotate(first, first + n, last_);
                std::fill(last_ - n, last_, erasedCell());
            } else {
                std::rotate(first, last_ - n, last_);
                std::fill(first, first + n, erasedCell());
            }
            // Halves of wide characters cut off at the edges of the region.
            if (row.cells[rect.start_col].width() == 0) row.cells[rect.start_col] = erasedCell();
            if (row.cells[rect.end_col - 1].width() == 2) row.cells[rect.end_col - 1] = erasedCell();
        }
    }
    markRows(rect.start_row, rect.end_row - 1);
    return 1;
}

int TerminalEmulator::Impl::moveRect(VTermRect dest, VTermRect src) {
    // libvterm's state moves rectangles through scrollRect; this serves any other caller.
    const int h = std::min(dest.end_row - dest.start_row, src.end_row - src.start_row);
    const int w = std::min(dest.end_col - dest.start_col, src.end_col - src.start_col);
    if (h <= 0 || w <= 0) return 1;
    Grid &grid = active();
    std::vector<std::vector<TerminalCell>> copy(h, std::vector<TerminalCell>(w));
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const int sr = src.start_row + r;
            const int sc = src.start_col + c;
            if (sr >= 0 && sr < rows && sc >= 0 && sc < cols) copy[r][c] = grid[sr].cells[sc];
        }
    }
    for (int r = 0; r < h; ++r) {
        const int dr = dest.start_row + r;
        if (dr < 0 || dr >= rows) continue;
        for (int c = 0; c < w; ++c) {
            const int dc = dest.start_col + c;
            if (dc >= 0 && dc < cols) grid[dr].cells[dc] = copy[r][c];
        }
        grid[dr].touch(cols);
        markRow(dr);
    }
    return 1;
}

int TerminalEmulator::Impl::erase(VTermRect rect, int selective) {
    if (!clampRect(rect)) return 1;
    Grid &grid = active();
    const TerminalCell blank = erasedCell();
    for (int r = rect.start_row; r < rect.end_row; ++r) {
        Row &row = grid[r];
        fixWideBefore(row, rect.start_col);
        fixWideAfter(row, rect.end_col - 1);
        if (!(blank == TerminalCell{})) row.touch(rect.end_col);
        for (int c = rect.start_col; c < rect.end_col; ++c) {
            if (selective && (row.cells[c].attrs & cellattr::kProtected)) continue;
            row.cells[c] = blank;
        }
        if (rect.start_col == 0 && rect.end_col == cols && !selective) row.wrapped = false;
        markRow(r);
    }
    return 1;
}

int TerminalEmulator::Impl::initPen() {
    pen = Pen{};
    return 1;
}

int TerminalEmulator::Impl::setPenAttr(VTermAttr attr, VTermValue *val) {
    switch (attr) {
    case VTERM_ATTR_BOLD:
        setBit(pen.attrs, cellattr::kBold, val->boolean);
        // SGR 22 and SGR 0 end faint as well; libvterm only reports the bold part.
        if (!val->boolean) setBit(pen.attrs, cellattr::kDim, false);
        break;
    case VTERM_ATTR_UNDERLINE:
        pen.attrs = static_cast<std::uint16_t>((pen.attrs & ~cellattr::kUnderlineMask) |
                                               ((std::clamp(val->number, 0, 3) << cellattr::kUnderlineShift) &
                                                cellattr::kUnderlineMask));
        break;
    case VTERM_ATTR_ITALIC:
        setBit(pen.attrs, cellattr::kItalic, val->boolean);
        break;
    case VTERM_ATTR_BLINK:
        setBit(pen.attrs, cellattr::kBlink, val->boolean);
        break;
    case VTERM_ATTR_REVERSE:
        setBit(pen.attrs, cellattr::kInverse, val->boolean);
        break;
    case VTERM_ATTR_STRIKE:
        setBit(pen.attrs, cellattr::kStrike, val->boolean);
        break;
    case VTERM_ATTR_FOREGROUND:
        pen.fg = toColor(val->color);
        break;
    case VTERM_ATTR_BACKGROUND:
        pen.bg = toColor(val->color);
        break;
    default:
        break;
    }
    return 1;
}

int TerminalEmulator::Impl::setTermProp(VTermProp prop, VTermValue *val) {
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        cursorState.visible = val->boolean;
        cursorDirty = true;
        break;
    case VTERM_PROP_CURSORBLINK:
        cursorState.blinking = val->boolean;
        cursorDirty = true;
        break;
    case VTERM_PROP_CURSORSHAPE:
        cursorState.shape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::underline
                            : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::bar
                                                                               : CursorShape::block;
        cursorDirty = true;
        break;
    case VTERM_PROP_ALTSCREEN:
        if (static_cast<bool>(val->boolean) != altActive) {
            altActive = val->boolean;
            if (altActive) {
                for (int r = 0; r < alt.size(); ++r) {
                    fillCells(alt[r].cells.data(), alt[r].cells.size(), TerminalCell{});
                    alt[r].wrapped = false;
                }
            }
            last.valid = false;
            markAll();
        }
        break;
    case VTERM_PROP_REVERSE:
        reverse = val->boolean;
        markAll();
        break;
    case VTERM_PROP_TITLE:
        // Titles arrive as OSC, which the scanner hands over itself.
    case VTERM_PROP_ICONNAME:
    case VTERM_PROP_MOUSE:
        // Mouse modes are read by the scanner, which also knows the report encodings.
    default:
        break;
    }
    return 1;
}

void TerminalEmulator::Impl::resizeGrid(Grid &grid, bool isActive, bool isPrimary, int newRows, int newCols,
                                        VTermPos *delta) {
    auto &lines = grid.linear();
    if (newCols != cols) {
        for (auto &row : lines) {
            row->cells.resize(newCols);
            if (newCols < cols && row->cells[newCols - 1].width() == 2) {
                row->cells[newCols - 1].ch = 0;
                row->cells[newCols - 1].widthAndCluster = 1;
            }
        }
    }
    const int oldRows = static_cast<int>(lines.size());
    if (newRows < oldRows) {
        int excess = oldRows - newRows;
        // Blank rows under the cursor go first, then rows from the top, into the scroll-back.
        const int keepBelow = isActive ? cursorState.row : -1;
        while (excess > 0 && static_cast<int>(lines.size()) - 1 > keepBelow && rowIsBlank(*lines.back())) {
            lines.pop_back();
            --excess;
        }
        if (excess > 0) {
            if (isPrimary) {
                for (int i = 0; i < excess; ++i) pushToScrollback(*lines[i]);
            }
            lines.erase(lines.begin(), lines.begin() + excess);
            if (isActive) delta->row -= excess;
        }
    } else if (newRows > oldRows) {
        int add = newRows - oldRows;
        if (isPrimary && isActive) {
            // Lines come back from the scroll-back when the screen grows.
            std::vector<TerminalCell> cells;
            bool wrapped = false;
            while (add > 0 && scrollback.popNewest(cells, wrapped, clusters)) {
                cells.resize(newCols);
                if (cells[newCols - 1].width() == 2) cells[newCols - 1] = TerminalCell{};
                lines.insert(lines.begin(), std::make_unique<Row>(Row{cells, wrapped}));
                --add;
                ++delta->row;
            }
        }
        for (int i = 0; i < add; ++i) {
            lines.push_back(std::make_unique<Row>(Row{std::vector<TerminalCell>(newCols), false}));
        }
    }
}

void TerminalEmulator::Impl::rewrapPrimary(int newRows, int newCols, VTermPos *delta) {
    auto &screen = primary.linear();
    const int oldRows = static_cast<int>(screen.size());
    const int cursorRow = cursorState.row;
    const int cursorCol = cursorState.column;
    // The rows that take part: the screen's down to the cursor or its last text (blank rows below
    // them are made afresh), after the lines a taller screen takes back from the scroll-back and the
    // start of a line that began there.
    int lastRow = cursorRow;
    for (int r = oldRows - 1; r > lastRow; --r) {
        if (!rowIsBlank(*screen[r])) {
            lastRow = r;
            break;
        }
    }
    std::vector<Row> taken;
    int wantBack = std::max(0, newRows - oldRows);
    bool continues = screen[0]->wrapped;
    while ((wantBack > 0 || continues) && taken.size() < kMaxRewrapTakenBack) {
        Row row;
        if (!scrollback.popNewest(row.cells, row.wrapped, clusters)) break;
        continues = row.wrapped;
        if (wantBack > 0) --wantBack;
        taken.push_back(std::move(row));
    }
    std::vector<Row> in;
    in.reserve(taken.size() + static_cast<std::size_t>(lastRow) + 1);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) in.push_back(std::move(*it));
    const std::size_t cursorIndex = in.size() + static_cast<std::size_t>(cursorRow);
    for (int r = 0; r <= lastRow; ++r) in.push_back(std::move(*screen[r]));

    std::vector<std::unique_ptr<Row>> out;
    int newCursorRow = 0;
    int newCursorCol = 0;
    std::vector<TerminalCell> cells;
    for (std::size_t i = 0; i < in.size();) {
        // One line as the program wrote it: a row and the rows that continue it.
        std::size_t end = i + 1;
        while (end < in.size() && in[end].wrapped) ++end;
        cells.clear();
        long cursorAt = -1;
        for (std::size_t k = i; k < end; ++k) {
            // Never-written cells at a row's end are no text to carry along (before a wrap they are
            // the room a wide character did not fit into).
            std::vector<TerminalCell> &row = in[k].cells;
            while (!row.empty() && row.back().isBlank()) row.pop_back();
            if (k == cursorIndex) cursorAt = static_cast<long>(cells.size()) + cursorCol;
            cells.insert(cells.end(), row.begin(), row.end());
        }
        if (cursorAt > static_cast<long>(cells.size())) cells.resize(static_cast<std::size_t>(cursorAt));
        const bool startsAbove = i == 0 && in[0].wrapped;
        std::size_t pos = 0;
        bool first = true;
        do {
            auto row = std::make_unique<Row>(Row{std::vector<TerminalCell>(newCols), !first || startsAbove});
            int col = 0;
            while (pos < cells.size() && col < newCols) {
                const TerminalCell &cell = cells[pos];
                const int width = cell.width();
                if (width == 0) {
                    ++pos;
                    continue;
                }
                if (width == 2 && col + 1 >= newCols) {
                    if (newCols > 1) break;  // on the next row
                    ++pos;                   // a one-column terminal has no room for it at all
                    continue;
                }
                const std::size_t span = width == 2 && pos + 1 < cells.size() && cells[pos + 1].width() == 0 ? 2 : 1;
                if (cursorAt >= static_cast<long>(pos) && cursorAt < static_cast<long>(pos + span)) {
                    newCursorRow = static_cast<int>(out.size());
                    newCursorCol = col + static_cast<int>(cursorAt - static_cast<long>(pos));
                }
                row->cells[col] = cell;
                if (width == 2) {
                    TerminalCell right = span == 2 ? cells[pos + 1] : cell;
                    right.setWidth(0);
                    row->cells[col + 1] = right;
                }
                col += width;
                pos += span;
            }
            if (cursorAt == static_cast<long>(cells.size()) && pos == cells.size()) {
                newCursorRow = static_cast<int>(out.size());
                newCursorCol = std::min(col, newCols - 1);
            }
            out.push_back(std::move(row));
            first = false;
        } while (pos < cells.size());
        i = end;
    }

    // Rows beyond the new height go into the scroll-back from the top, never the cursor's row; what
    // is still too much lies below the cursor and is dropped.
    const int excess = std::min(std::max(0, static_cast<int>(out.size()) - newRows), newCursorRow);
    for (int r = 0; r < excess; ++r) pushToScrollback(*out[static_cast<std::size_t>(r)]);
    out.erase(out.begin(), out.begin() + excess);
    newCursorRow -= excess;
    if (static_cast<int>(out.size()) > newRows) out.resize(static_cast<std::size_t>(newRows));
    while (static_cast<int>(out.size()) < newRows) {
        out.push_back(std::make_unique<Row>(Row{std::vector<TerminalCell>(newCols), false}));
    }
    screen = std::move(out);
    delta->row += newCursorRow - cursorRow;
    delta->col += newCursorCol - cursorCol;
}

int TerminalEmulator::Impl::resizeScreen(int newRows, int newCols, VTermPos *delta) {
    // A change of width wraps the shell's lines again at the new width, as they were written; the
    // full-screen programs of the alternate screen draw theirs again themselves.
    if (newCols != cols && !altActive) {
        rewrapPrimary(newRows, newCols, delta);
    } else {
        resizeGrid(primary, !altActive, true, newRows, newCols, delta);
    }
    VTermPos altDelta{0, 0};
    resizeGrid(alt, altActive, false, newRows, newCols, altActive ? delta : &altDelta);
    rows = newRows;
    cols = newCols;
    scrollback.setCapacity(static_cast<std::size_t>(std::max(0, maxLines - rows)));
    last.valid = false;
    markAll();
    return 1;
}

void TerminalEmulator::Impl::writeAsciiCells(int rowIndex, int col, const char *p, std::size_t count) {
    Row &row = active()[rowIndex];
    fixWideBefore(row, col);
    fixWideAfter(row, col + static_cast<int>(count) - 1);
    TerminalCell cell;
    cell.attrs = pen.attrs;
    cell.fg = pen.fg;
    cell.bg = pen.bg;
    row.touch(col + static_cast<int>(count));
    TerminalCell *out = row.cells.data() + col;
#if defined(__SSE2__)
    // One 16-byte store per cell: the pen with the character merged into its first four bytes.
    const __m128i look = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&cell));
    for (std::size_t i = 0; i < count; ++i) {
        const __m128i ch = _mm_cvtsi32_si128(static_cast<unsigned char>(p[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_or_si128(look, ch));
    }
#else
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = cell;
        out[i].ch = static_cast<unsigned char>(p[i]);
    }
#endif
    last = {true, rowIndex, col + static_cast<int>(count) - 1, 1};
    markRow(rowIndex);
}

void TerminalEmulator::Impl::forwardCursorForward(std::size_t columns) {
    char move[24];
    char *end = move + sizeof move;
    char *q = end;
    *--q = 'C';
    do {
        *--q = static_cast<char>('0' + columns % 10);
        columns /= 10;
    } while (columns > 0);
    *--q = '[';
    *--q = '\x1b';
    forward(q, static_cast<std::size_t>(end - q), false);
}

// libvterm keeps scroll margins set for the old size and scrolls with them (out of its buffers) when
// the screen shrank. As xterm does, a resize resets them; the cursor stays where it is. Programs that
// use margins set them again when they redraw for the new size.
void TerminalEmulator::Impl::resetMargins() {
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    const std::string_view seq = scanner.leftRightMarginMode() ? "\x1b[r\x1b[s" : "\x1b[r";
    forward(seq.data(), seq.size(), false);
    forwardCursorTo(pos);
}

// Moves libvterm's cursor to `pos`, clamped to the screen.
void TerminalEmulator::Impl::forwardCursorTo(VTermPos pos) {
    char move[32];
    const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", std::clamp(pos.row, 0, rows - 1) + 1,
                                std::clamp(pos.col, 0, cols - 1) + 1);
    forward(move, static_cast<std::size_t>(n), false);
}

void TerminalEmulator::Impl::printableRun(const char *p, std::size_t n) {
    // Most output is plain ASCII text, and libvterm's glyph-by-glyph path is slow. The middle of a run
    // is placed here and libvterm's cursor is moved over it; the first character of each stretch goes
    // through libvterm (it resolves a pending wrap) and so does the last (libvterm remembers it for
    // combining marks and REP), as does anything that reaches the last column.
    while (n > 0) {
        if (n < kMinDirectRun) {
            forward(p, n, true);
            return;
        }
        forward(p, 1, true);
        ++p;
        --n;
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        if (pos.row < 0 || pos.row >= rows || pos.col < 0 || pos.col >= cols) {
            forward(p, n, true);
            return;
        }
        const std::size_t room = static_cast<std::size_t>(cols - 1 - pos.col);
        const std::size_t k = std::min(room, n - 1);
        if (k >= kMinDirectCells) {
            writeAsciiCells(pos.row, pos.col, p, k);
            forwardCursorForward(k);
            p += k;
            n -= k;
        } else {
            const std::size_t m = std::min(n, room + 1);
            forward(p, m, true);
            p += m;
            n -= m;
        }
    }
}

void TerminalEmulator::Impl::osc(std::string_view payload) {
    const QString text = QString::fromUtf8(payload.data(), static_cast<qsizetype>(payload.size()));
    const qsizetype semicolon = text.indexOf(QLatin1Char(';'));
    const QString code = semicolon < 0 ? text : text.left(semicolon);
    const QStringList args = semicolon < 0 ? QStringList() : text.mid(semicolon + 1).split(QLatin1Char(';'));
    if (code == QLatin1String("0") || code == QLatin1String("2")) {
        titleText = semicolon < 0 ? QString() : text.mid(semicolon + 1);
        titleDirty = true;
    } else if (code == QLatin1String("1")) {
        // The icon name: nothing shows it.
    } else {
        oscEvents.emplace_back(code, args);
    }
}

void TerminalEmulator::Impl::special(TerminalOutputScanner::Special kind, bool dimOn, const char *data,
                                     std::size_t len) {
    using Special = TerminalOutputScanner::Special;
    switch (kind) {
    case Special::repeat:
        // libvterm loops forever repeating a glyph of width 0, or when it has printed none yet.
        if (lastGlyphWidth > 0) forward(data, len, false);
        break;
    case Special::restoreCursor: {
        forward(data, len, false);
        // The saved position may lie outside a screen that shrank since.
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        if (pos.row >= rows || pos.col >= cols || pos.row < 0 || pos.col < 0) forwardCursorTo(pos);
        break;
    }
    case Special::clearScrollback:
        forward(data, len, false);
        if (scrollback.size() > 0) {
            scrollback.clear();
            markAll();
        }
        break;
    case Special::sgrFaint:
        forward(data, len, false);
        setBit(pen.attrs, cellattr::kDim, dimOn);
        break;
    case Special::hardReset:
        forward(data, len, false);
        if (altActive) {
            altActive = false;
            last.valid = false;
        }
        reverse = false;
        markAll();
        break;
    }
}

void TerminalEmulator::Impl::flushOutputTo(TerminalEmulator *q) {
    if (output.isEmpty()) return;
    const QString text = QString::fromUtf8(output);
    output.clear();
    q->sendInput(text);
}

void TerminalEmulator::Impl::deliver(TerminalEmulator *q) {
    syncCursor();
    TerminalDamage damage;
    damage.full = fullDirty;
    damage.firstRow = fullDirty ? 0 : dirtyFirst;
    damage.lastRow = fullDirty ? rows - 1 : dirtyLast;
    damage.scrolledLines = scrolled;
    damage.firstWrittenRow = fullDirty ? 0 : writtenFirst;
    damage.lastWrittenRow = fullDirty ? rows - 1 : writtenLast;
    damage.cursor = cursorDirty;
    const bool changed = fullDirty || dirtyFirst >= 0 || scrolled > 0 || cursorDirty;
    dirtyFirst = dirtyLast = -1;
    writtenFirst = writtenLast = -1;
    scrolled = 0;
    cursorDirty = fullDirty = false;
    const bool titleChanged = std::exchange(titleDirty, false);
    const int bellCount = std::exchange(bells, 0);
    const auto oscs = std::exchange(oscEvents, {});

    // Anything a receiver does from here on (even writing to this terminal) starts afresh.
    flushOutputTo(q);
    if (changed) Q_EMIT q->updated(damage);
    if (titleChanged) Q_EMIT q->titleChanged(titleText);
    for (int i = 0; i < bellCount; ++i) Q_EMIT q->bell();
    for (const auto &[code, args] : oscs) {
        if (q->onPrivateOsc) q->onPrivateOsc(code, args);
    }
}

TerminalEmulator::TerminalEmulator(int maxLines, int columns, int rows, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>(maxLines, columns, rows)) {}

TerminalEmulator::~TerminalEmulator() = default;

void TerminalEmulator::write(const char *data, std::size_t len) {
    if (len == 0) return;
    d->scanner.feed(data, len, *d);
    d->deliver(this);
}

void TerminalEmulator::write(const QString &text) { write(text.toUtf8()); }

int TerminalEmulator::maxLines() const { return d->maxLines; }
int TerminalEmulator::columns() const { return d->cols; }
int TerminalEmulator::rows() const { return d->rows; }

void TerminalEmulator::resize(int columns, int rows, int pixelWidth, int pixelHeight) {
    columns = std::clamp(columns, 1, kMaxColumns);
    rows = std::clamp(rows, 1, kMaxRows);
    if (columns != d->cols || rows != d->rows) {
        vterm_set_size(d->vt, rows, columns);
        d->resetMargins();
    }
    d->deliver(this);
    if (onResize) onResize(columns, rows, pixelWidth, pixelHeight);
}

void TerminalEmulator::keyInput(TerminalKey key, KeyModifiers modifiers) {
    vterm_keyboard_key(d->vt, toVTermKey(key), toVTermModifier(modifiers));
    d->flushOutputTo(this);
}

void TerminalEmulator::charInput(char32_t ch, KeyModifiers modifiers) {
    vterm_keyboard_unichar(d->vt, ch, toVTermModifier(modifiers));
    d->flushOutputTo(this);
}

void TerminalEmulator::textInput(const QString &text) { sendInput(text); }

QString TerminalEmulator::withoutPasteMarkers(const QString &text) {
    // Taking one marker out may join the text around it into another ("ESC[20" + marker + "1~"):
    // again until nothing changes.
    QString body = text;
    qsizetype before = -1;
    while (before != body.size()) {
        before = body.size();
        body.remove(QStringLiteral("\x1b[200~"));
        body.remove(QStringLiteral("\x1b[201~"));
    }
    return body;
}

bool TerminalEmulator::isBracketedPaste() const {
    // libvterm writes the start marker only in that mode; look without sending anything.
    const QByteArray pending = d->output;
    vterm_keyboard_start_paste(d->vt);
    const bool bracketed = d->output.size() > pending.size();
    d->output = pending;
    return bracketed;
}

QString TerminalEmulator::pasteBody(const QString &text) const {
    return isBracketedPaste() ? withoutPasteMarkers(text) : text;
}

void TerminalEmulator::paste(const QString &text) {
    vterm_keyboard_start_paste(d->vt);
    const bool bracketed = !d->output.isEmpty();
    const QString body = bracketed ? withoutPasteMarkers(text) : text;
    d->output.append(body.toUtf8());
    vterm_keyboard_end_paste(d->vt);
    d->flushOutputTo(this);
}

bool TerminalEmulator::mouseInput(MouseButton button, MouseButtonState state, CellOffset position) {
    const MouseMode mode = mouseMode();
    if (mode == MouseMode::off) return false;
    int code = 0;
    switch (button) {
    case MouseButton::left: code = 0; break;
    case MouseButton::middle: code = 1; break;
    case MouseButton::right: code = 2; break;
    case MouseButton::wheelUp: code = 64; break;
    case MouseButton::wheelDown: code = 65; break;
    case MouseButton::wheelLeft: code = 66; break;
    case MouseButton::wheelRight: code = 67; break;
    }
    const bool wheel = code >= 64;
    const bool release = state == MouseButtonState::up;
    if (mode == MouseMode::clickOnly) {
        // X10 mode reports presses of the three buttons only.
        if (!wheel && !release) sendInput(mouseReport(mouseReportMode(), code, position));
        return true;
    }
    if (wheel) {
        if (!release) sendInput(mouseReport(mouseReportMode(), code, position));
        return true;
    }
    sendInput(mouseReport(mouseReportMode(), code, position, release));
    return true;
}

bool TerminalEmulator::mouseMotion(CellOffset position, std::optional<MouseButton> heldButton) {
    const MouseMode mode = mouseMode();
    int code = 0;
    if (heldButton && (mode == MouseMode::upDownScrollDrag || mode == MouseMode::upDownScrollMove)) {
        code = *heldButton == MouseButton::middle ? 1 : *heldButton == MouseButton::right ? 2 : 0;
    } else if (!heldButton && mode == MouseMode::upDownScrollMove) {
        code = 3;
    } else {
        return false;
    }
    sendInput(mouseReport(mouseReportMode(), code + 32, position));
    return true;
}

MouseMode TerminalEmulator::mouseMode() const { return d->scanner.mouseMode(); }
MouseReportMode TerminalEmulator::mouseReportMode() const { return d->scanner.mouseReportMode(); }
bool TerminalEmulator::isUsingAltBuffer() const { return d->altActive; }
bool TerminalEmulator::reverseVideo() const { return d->reverse; }
QString TerminalEmulator::title() const { return d->titleText; }
CursorState TerminalEmulator::cursor() const { return d->cursorState; }

int TerminalEmulator::scrollbackLineCount() const {
    return d->altActive ? 0 : static_cast<int>(d->scrollback.size());
}

int TerminalEmulator::lineCount() const { return scrollbackLineCount() + d->rows; }

void TerminalEmulator::readLine(int index, std::vector<TerminalCell> &out) const {
    const int history = scrollbackLineCount();
    if (index < 0 || index >= history + d->rows) {
        out.clear();
        return;
    }
    if (index < history) {
        d->scrollback.read(static_cast<std::size_t>(index), out, d->clusters);
        return;
    }
    out = d->active()[index - history].cells;
}

bool TerminalEmulator::isLineWrapped(int index) const {
    const int history = scrollbackLineCount();
    if (index < 0 || index >= history + d->rows) return false;
    if (index < history) return d->scrollback.isWrapped(static_cast<std::size_t>(index));
    return d->active()[index - history].wrapped;
}

QString TerminalEmulator::lineText(int index) const {
    const int history = scrollbackLineCount();
    if (index < 0 || index >= history + d->rows) return {};
    if (index < history) return d->scrollback.text(static_cast<std::size_t>(index));
    const std::vector<TerminalCell> &cells = d->active()[index - history].cells;
    int end = static_cast<int>(cells.size());
    while (end > 0 && cells[end - 1].ch == 0) --end;
    QString text;
    text.reserve(end);
    for (int c = 0; c < end; ++c) {
        const TerminalCell &cell = cells[c];
        if (cell.width() == 0) continue;
        if (cell.ch == 0) {
            text.append(QLatin1Char(' '));
        } else {
            text.append(cellText(cell));
        }
    }
    return text;
}

QString TerminalEmulator::bufferText() const {
    QString text;
    const int count = lineCount();
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !isLineWrapped(i)) text.append(QLatin1Char('\n'));
        text.append(lineText(i));
    }
    return text;
}

QString TerminalEmulator::cellText(const TerminalCell &cell) const {
    if (cell.ch == 0) return {};
    QString text = QString::fromUcs4(&cell.ch, 1);
    const std::u32string_view marks = d->clusters.marks(cell.cluster());
    if (!marks.empty()) text.append(QString::fromUcs4(marks.data(), static_cast<qsizetype>(marks.size())));
    return text;
}

std::size_t TerminalEmulator::scrollbackMemoryBytes() const { return d->scrollback.memoryBytes(); }

void TerminalEmulator::sendInput(const QString &text) {
    if (onInput && !text.isEmpty()) onInput(text);
}

QString mouseReport(MouseReportMode mode, int code, CellOffset cell, bool release) {
    const int x = std::max(cell.x, 0) + 1;
    const int y = std::max(cell.y, 0) + 1;
    switch (mode) {
    case MouseReportMode::sgr:
        return QStringLiteral("\x1b[<%1;%2;%3%4").arg(code).arg(x).arg(y).arg(release ? QLatin1Char('m') : QLatin1Char('M'));
    case MouseReportMode::urxvt:
        return QStringLiteral("\x1b[%1;%2;%3M").arg((release ? 3 : code) + 32).arg(x).arg(y);
    case MouseReportMode::normal:
    case MouseReportMode::utf8: {
        // A coordinate beyond what the encoding can carry is sent as NUL.
        const int limit = mode == MouseReportMode::normal ? 223 : 2015;
        const auto coordinate = [limit](int v) { return v > limit ? QChar(0) : QChar(static_cast<char16_t>(v + 32)); };
        QString report = QStringLiteral("\x1b[M");
        report.append(QChar(static_cast<char16_t>((release ? 3 : code) + 32)));
        report.append(coordinate(x));
        report.append(coordinate(y));
        return report;
    }
    }
    return {};
}

}  // namespace qo
