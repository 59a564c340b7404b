#include "platform/terminal/scrollback_buffer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qo {

namespace {

// Line layout: u16 cell count, u16 run count, u8 flags, u8 spare, u32 text bytes, then the runs, then
// the text.
constexpr std::size_t kHeaderBytes = 10;
// A run: u16 end column (exclusive), u16 attributes, foreground, background.
constexpr std::size_t kRunBytes = 12;
constexpr std::uint8_t kFlagWrapped = 1;
// Text markers, never part of UTF-8: a blank cell, a wide character follows, a combining mark follows.
constexpr std::uint8_t kBlank = 0x00;
constexpr std::uint8_t kWide = 0xFE;
constexpr std::uint8_t kMark = 0xFF;
constexpr std::size_t kBlockBytes = 128 * 1024;
// Bytes a cell can take at most: wide marker, a code point, and five marks with their markers.
constexpr std::size_t kMaxCellBytes = 1 + 4 + 5 * 5;

std::uint32_t readU32(const std::uint8_t *p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint16_t readU16(const std::uint8_t *p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void writeU16(std::uint8_t *p, std::uint16_t v) { std::memcpy(p, &v, 2); }

std::uint8_t *putUtf8(std::uint8_t *p, char32_t c) {
    if (c < 0x80) {
        *p++ = static_cast<std::uint8_t>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        *p++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        *p++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<std::uint8_t>(0xF0 | ((c >> 18) & 0x07));
        *p++ = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    }
    return p;
}

// Our own encoder wrote the text, so it is well-formed.
char32_t takeUtf8(const std::uint8_t *&p) {
    const std::uint8_t b = *p++;
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t c = b & (0x3F >> extra);
    while (extra-- > 0) c = (c << 6) | (*p++ & 0x3F);
    return c;
}

// Colours and attributes as one comparable value.
std::uint64_t colours(const TerminalCell &c) {
    std::uint64_t v;
    std::memcpy(&v, &c.fg, 8);
    return v;
}

bool hasDefaultLook(const TerminalCell &c) { return colours(c) == 0 && c.attrs == 0; }

bool isDefaultBlank(const TerminalCell &c) { return c.ch == 0 && c.widthAndCluster == 1 && hasDefaultLook(c); }

// The cells up to the last one that is not a default blank. Most lines end in a long stretch of
// blanks (a short line on a wide screen), so this is checked a whole cell at a time.
int trimmedCount(const TerminalCell *cells, int count) {
#if defined(__SSE2__)
    // A default blank: no character, width 1, default colours and attributes.
    const __m128i blank = _mm_set_epi32(1 << 16, 0, 0, 0);
    while (count >= 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cells + count - 1));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cells + count - 2));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(a, blank), _mm_cmpeq_epi8(b, blank));
        if (_mm_movemask_epi8(same) != 0xFFFF) break;
        count -= 2;
    }
#endif
    while (count > 0 && isDefaultBlank(cells[count - 1])) --count;
    return count;
}

bool sameLook(const TerminalCell &a, const TerminalCell &b) { return colours(a) == colours(b) && a.attrs == b.attrs; }

struct LineHeader {
    std::uint16_t cells;
    std::uint16_t runs;
    std::uint8_t flags;
    std::uint32_t textBytes;
};

LineHeader header(const std::uint8_t *line) { return {readU16(line), readU16(line + 2), line[4], readU32(line + 6)}; }

}  // namespace

std::uint16_t ClusterTable::intern(std::u32string_view marks) {
    if (marks.empty()) return 0;
    std::u32string key(marks);
    if (auto it = m_index.find(key); it != m_index.end()) return it->second;
    if (m_items.size() >= kMaxEntries) return 0;
    m_items.push_back(key);
    const auto handle = static_cast<std::uint16_t>(m_items.size());
    m_index.emplace(std::move(key), handle);
    return handle;
}

std::u32string_view ClusterTable::marks(std::uint16_t handle) const {
    if (handle == 0 || handle > m_items.size()) return {};
    return m_items[handle - 1];
}

ScrollbackBuffer::ScrollbackBuffer(std::size_t capacity) : m_capacity(capacity) {}

ScrollbackBuffer::~ScrollbackBuffer() = default;

void ScrollbackBuffer::setCapacity(std::size_t lines) {
    m_capacity = lines;
    while (m_count > m_capacity) dropOldest();
    if (m_count == 0) clear();
}

void ScrollbackBuffer::clear() {
    m_ring.clear();
    m_ring.shrink_to_fit();
    m_head = 0;
    m_count = 0;
    m_blocks.clear();
}

const std::uint8_t *ScrollbackBuffer::lineAt(std::size_t index) const {
    return m_ring[(m_head + index) % m_ring.size()];
}

void ScrollbackBuffer::dropOldest() {
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
    Block &front = m_blocks.front();
    if (--front.lines == 0) {
        if (m_blocks.size() > 1) {
            m_blocks.pop_front();
        } else {
            front.used = 0;
        }
    }
}

std::uint8_t *ScrollbackBuffer::reserve(std::size_t bytes) {
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < bytes) {
        Block block;
        block.size = std::max(kBlockBytes, bytes);
        block.data = std::make_unique<std::uint8_t[]>(block.size);
        m_blocks.push_back(std::move(block));
    }
    Block &back = m_blocks.back();
    return back.data.get() + back.used;
}

void ScrollbackBuffer::push(const TerminalCell *cells, int count, bool wrapped, const ClusterTable &clusters) {
    if (m_capacity == 0) return;
    if (m_count == m_capacity) dropOldest();
    count = std::min(trimmedCount(cells, count), 0xFFFF);

    std::uint8_t *const start = reserve(kHeaderBytes + static_cast<std::size_t>(count) * (kRunBytes + kMaxCellBytes));
    std::uint8_t *p = start + kHeaderBytes;
    std::size_t runCount = 0;

    // Most lines are plain ASCII in the default look: one byte per cell and no runs.
    int col = 0;
#if defined(__SSE2__)
    {
        // A plain cell is its character below 0x80 followed by twelve bytes of the default look.
        const __m128i plain = _mm_set_epi32(1 << 16, 0, 0, 0);
        const __m128i ignoreAscii = _mm_set_epi32(-1, -1, -1, ~0x7F);
        for (; col < count; ++col) {
            const __m128i cell = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cells + col));
            const __m128i diff = _mm_and_si128(_mm_xor_si128(cell, plain), ignoreAscii);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) != 0xFFFF) break;
            p[col] = static_cast<std::uint8_t>(cells[col].ch);
        }
    }
#else
    for (; col < count; ++col) {
        const TerminalCell &c = cells[col];
        if (!hasDefaultLook(c) || c.widthAndCluster != 1 || c.ch >= 0x80) break;
        p[col] = static_cast<std::uint8_t>(c.ch);
    }
#endif
    if (col == count) {
        p += count;
    } else {
        // Runs come first; the text goes to a scratch buffer and follows them.
        std::uint8_t *runs = p;
        m_scratch.resize(static_cast<std::size_t>(count) * kMaxCellBytes);
        std::uint8_t *const text = m_scratch.data();
        std::uint8_t *t = text;
        bool allDefault = true;
        for (col = 0; col < count; ++col) {
            const TerminalCell &c = cells[col];
            if (col == 0 || !sameLook(c, cells[col - 1])) {
                if (runCount > 0) writeU16(runs + (runCount - 1) * kRunBytes, static_cast<std::uint16_t>(col));
                std::uint8_t *r = runs + runCount * kRunBytes;
                writeU16(r + 2, c.attrs);
                std::memcpy(r + 4, &c.fg, 4);
                std::memcpy(r + 8, &c.bg, 4);
                if (!hasDefaultLook(c)) allDefault = false;
                ++runCount;
            }
            const int width = c.width();
            if (width == 0) continue;
            if (c.ch == 0) {
                *t++ = kBlank;
                continue;
            }
            if (width == 2) *t++ = kWide;
            t = putUtf8(t, c.ch);
            if (c.cluster() != 0) {
                for (char32_t mark : clusters.marks(c.cluster())) {
                    *t++ = kMark;
                    t = putUtf8(t, mark);
                }
            }
        }
        writeU16(runs + (runCount - 1) * kRunBytes, static_cast<std::uint16_t>(count));
        if (allDefault) runCount = 0;
        p = runs + runCount * kRunBytes;
        std::memcpy(p, text, static_cast<std::size_t>(t - text));
        p += t - text;
    }

    const std::uint8_t *const textStart = start + kHeaderBytes + runCount * kRunBytes;
    writeU16(start, static_cast<std::uint16_t>(count));
    writeU16(start + 2, static_cast<std::uint16_t>(runCount));
    start[4] = wrapped ? kFlagWrapped : 0;
    start[5] = 0;
    const auto textBytes = static_cast<std::uint32_t>(p - textStart);
    std::memcpy(start + 6, &textBytes, 4);

    Block &back = m_blocks.back();
    back.used = static_cast<std::size_t>(p - back.data.get());
    ++back.lines;

    if (m_ring.size() < std::min<std::size_t>(m_capacity, m_count + 1)) {
        // Grow the index, keeping the order.
        std::vector<const std::uint8_t *> grown;
        const std::size_t size = std::min(m_capacity, std::max<std::size_t>(1024, m_ring.size() * 2));
        grown.reserve(size);
        for (std::size_t i = 0; i < m_count; ++i) grown.push_back(lineAt(i));
        grown.resize(size, nullptr);
        m_ring.swap(grown);
        m_head = 0;
    }
    m_ring[(m_head + m_count) % m_ring.size()] = start;
    ++m_count;
}

bool ScrollbackBuffer::popNewest(std::vector<TerminalCell> &out, bool &wrapped, ClusterTable &clusters) {
    if (m_count == 0) return false;
    read(m_count - 1, out, clusters);
    wrapped = isWrapped(m_count - 1);
    const std::uint8_t *line = lineAt(m_count - 1);
    --m_count;
    Block &back = m_blocks.back();
    back.used = static_cast<std::size_t>(line - back.data.get());
    if (--back.lines == 0 && m_blocks.size() > 1) m_blocks.pop_back();
    if (m_count == 0) clear();
    return true;
}

bool ScrollbackBuffer::isWrapped(std::size_t index) const {
    return index < m_count && (header(lineAt(index)).flags & kFlagWrapped);
}

void ScrollbackBuffer::read(std::size_t index, std::vector<TerminalCell> &out, ClusterTable &clusters) const {
    out.clear();
    if (index >= m_count) return;
    const std::uint8_t *line = lineAt(index);
    const LineHeader h = header(line);
    const std::uint8_t *runs = line + kHeaderBytes;
    const std::uint8_t *p = runs + h.runs * kRunBytes;
    const std::uint8_t *const end = p + h.textBytes;
    out.resize(h.cells);
    std::size_t run = 0;
    TerminalCell look;
    int runEnd = h.runs == 0 ? h.cells : 0;
    std::u32string marks;
    for (int col = 0; col < h.cells && p < end;) {
        if (col >= runEnd && run < h.runs) {
            const std::uint8_t *r = runs + run * kRunBytes;
            runEnd = readU16(r);
            look.attrs = readU16(r + 2);
            std::memcpy(&look.fg, r + 4, 4);
            std::memcpy(&look.bg, r + 8, 4);
            ++run;
        }
        TerminalCell &cell = out[col];
        cell.attrs = look.attrs;
        cell.fg = look.fg;
        cell.bg = look.bg;
        if (*p == kBlank) {
            ++p;
            ++col;
            continue;
        }
        const bool wide = *p == kWide;
        if (wide) ++p;
        cell.ch = takeUtf8(p);
        marks.clear();
        while (p < end && *p == kMark) {
            ++p;
            marks.push_back(takeUtf8(p));
        }
        cell.setCluster(clusters.intern(marks));
        if (wide && col + 1 < h.cells) {
            cell.setWidth(2);
            TerminalCell &right = out[col + 1];
            right.widthAndCluster = 0;
            right.attrs = look.attrs;
            right.fg = look.fg;
            right.bg = look.bg;
            col += 2;
        } else {
            ++col;
        }
    }
}

QString ScrollbackBuffer::text(std::size_t index) const {
    if (index >= m_count) return {};
    const std::uint8_t *line = lineAt(index);
    const LineHeader h = header(line);
    const std::uint8_t *p = line + kHeaderBytes + h.runs * kRunBytes;
    const std::uint8_t *const end = p + h.textBytes;
    // Most lines hold plain characters only: their stored text is already the line's UTF-8.
    if (std::none_of(p, end, [](std::uint8_t b) { return b == kBlank || b == kWide || b == kMark; })) {
        return QString::fromUtf8(reinterpret_cast<const char *>(p), static_cast<qsizetype>(h.textBytes));
    }
    std::string bytes;
    bytes.reserve(h.textBytes);
    // Blank cells at the end (kept for their colour) are no text.
    std::size_t lastText = 0;
    for (int col = 0; col < h.cells && p < end;) {
        if (*p == kBlank) {
            bytes.push_back(' ');
            ++p;
            ++col;
            continue;
        }
        const bool wide = *p == kWide;
        if (wide) ++p;
        const std::uint8_t *begin = p;
        takeUtf8(p);
        while (p < end && *p == kMark) {
            ++p;
            takeUtf8(p);
        }
        for (const std::uint8_t *q = begin; q < p; ++q) {
            if (*q != kMark) bytes.push_back(static_cast<char>(*q));
        }
        lastText = bytes.size();
        col += wide ? 2 : 1;
    }
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(lastText));
}

std::size_t ScrollbackBuffer::memoryBytes() const {
    std::size_t bytes = m_ring.capacity() * sizeof(const std::uint8_t *);
    for (const Block &b : m_blocks) bytes += b.size;
    return bytes;
}

}  // namespace qo
